#pragma once
// The particle sandbox: a menu of the library's effects, chosen with the
// keyboard and spawned at the cursor with the left mouse button.

#include "session_player.h"

#include <framework/game.h>
#include <particles/simulation.h>
#include <plugins/loader.h>
#include <plugins/watch.h>
#include <session/call.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class SessionRecorder;

// The effect that the menu selects.
struct MenuEntry {
    std::int32_t index;     // position in the library's name list, from 0
    std::string_view name;  // lives as long as the simulation
    std::uint64_t count;    // number of registered effects
};

namespace detail {

// The menu position of a counter that moves by one per key press in either
// direction, wrapping both ways: -1 is the last of count entries. Throws
// std::logic_error "no particle systems registered" when count is 0.
std::int32_t menu_index(std::int32_t selection, std::uint64_t count);

// The step handed to the simulation for a frame that took `measured`: the
// frame's time, but at most a quarter of a second, so that a stall (the
// program stopped, the machine suspended) does not owe the effects the whole
// pause at once.
fw::Seconds simulation_step(fw::Seconds measured) noexcept;

}  // namespace detail

class ParticleGame final : public fw::Game {
public:
    // A 1024 x 1024 window titled "Flarebox" showing a 256 x 256 surface,
    // and a simulation with the library's effects. With a session recorder,
    // every call that changes the simulation is written to it first; the
    // recorder must outlive the game. With `stop`, the game ends at the
    // first frame that finds it not 0 (a signal handler sets it), without
    // making that frame's calls.
    ParticleGame();
    explicit ParticleGame(SessionRecorder* session, const std::atomic<int>* stop = nullptr);
    // With the effects of `plugins` after the catalogue's. Their files are
    // looked at about twice a second, and one that has been rebuilt is loaded
    // again (see check_plugins); what that says goes to `errors`.
    ParticleGame(SessionRecorder* session, std::vector<plugins::PluginPtr> plugins, std::ostream& errors,
                 const std::atomic<int>* stop = nullptr);
    // With the effects of `made`, which may hold sets compiled into the
    // program (the web page's): the menu lists what its simulation lists,
    // and its plugins are watched and reloaded as above.
    ParticleGame(SessionRecorder* session, plugins::Effects made, std::ostream& errors,
                 const std::atomic<int>* stop = nullptr);
    ParticleGame(const ParticleGame&) = delete;
    ParticleGame& operator=(const ParticleGame&) = delete;
    ~ParticleGame() override;

    MenuEntry current_entry() const;
    // The cursor marker's pixel, x then y.
    std::pair<std::int32_t, std::int32_t> cursor() const noexcept { return {mouse_x, mouse_y}; }
    // Selects the menu's entry `index` (wrapping as the keys do), as if the
    // keys had stepped the menu there: a page's list of effects. Ignored
    // while a replay runs, as the keys are (see replay).
    void select_entry(std::int32_t index) noexcept {
        if (!player) {
            selection = index;
        }
    }

    // With `on`, a left click spawns an instance that can be moved and
    // stopped: while the right mouse button is held, the last one spawned
    // is moved to the cursor once a frame whenever the cursor is elsewhere,
    // and S stops it. An instance that has ended is let go, without a word.
    // Off from the start: then the right button and S do nothing.
    void move_instances(bool on) noexcept { moves_instances = on; }

    // What the menu and the cursor marker show once a replay is over: the
    // entry the recording game had selected and its cursor pixel (one off
    // the surface leaves the marker where it is).
    struct ReplayEnd {
        std::int32_t selection = 0;
        std::int32_t cursor_x = 0;
        std::int32_t cursor_y = 0;
    };

    // Plays the session of `player`, made with this game's effect names
    // (current_entry's), from the next frame on, in place of
    // input: each frame makes the calls of one recorded frame as the game
    // makes its own (recorded too, when recording; a start's ID names the
    // start it made) and advances by the recorded step, whose rate the
    // frame-rate line shows. Meanwhile the menu selects the effect of each
    // spawn and start and the marker stands at its point, and clicks, the
    // menu's keys, F5 and S do nothing (F9 and Escape work). In the frame
    // that makes the last calls the menu selects end.selection and the
    // marker goes to end's pixel, or to the pointer if it moved during the
    // replay, and from the next frame on the game is live. Calls after the
    // session's last update are made in that frame, which advances by its
    // measured step. A move, stop or remove of an instance that has ended
    // (a session no game recorded) is left out, saying so on the game's
    // error stream. A replay given during a replay takes its place.
    void replay(std::unique_ptr<SessionPlayer> player, ReplayEnd end);
    bool replaying() const noexcept { return player != nullptr; }

    // From the bottom layer up: black, the particles, the menu line and the
    // frame rate of delta_time in red, the cyan cursor marker; the simulation
    // advances by detail::simulation_step(delta_time). Public so that a test
    // can run frames of chosen lengths without the frame loop.
    void update(fw::Surface& surface, fw::Seconds delta_time) override;

protected:
    // The left button spawns the selected effect at the cursor pixel; the
    // right one, held, drags the last instance (see move_instances).
    void on_mouse_down(int button, int mods) override;
    void on_mouse_up(int button, int mods) override;
    void on_mouse_move(int x, int y) override;
    // A or left and D or right step the menu, F5 removes all effects, F9
    // toggles vertical sync, S stops the last instance (see move_instances),
    // Escape quits. Repeats are ignored.
    void on_key_down(int key, int mods, bool repeat) override;

private:
    // Every plugin file whose rebuild has settled is loaded anew, checked,
    // and only if it is sound replaces the one in use: a new simulation of
    // the effects (the live instances are gone, as after F5), with the effect
    // selected before still selected where its name is still there. A file
    // that cannot be used is reported and the effects in use keep running.
    void check_plugins();
    // A watch for each plugin's file, in order.
    void watch_plugins();
    void reload(std::size_t index);
    void refuse_reload(plugins::FileWatch& watch, const std::string& reason);

    // The last instance spawned while it lives, or nothing.
    std::optional<particles::InstanceHandle> live_instance();
    // Moves the last instance to the cursor while the right button is held.
    void drag_instance();
    // The simulation's update, an effect that fails in it reported.
    void advance(fw::Seconds step);
    // The plugin whose effect `name` is, or null for the library's.
    const plugins::Plugin* plugin_of(std::string_view name) const;
    // Makes the calls of the replay's next frame, but its update, whose
    // step it gives.
    std::optional<float> replay_frame(const fw::Surface& surface);
    void replay_call(const session::Call& call, const fw::Surface& surface);
    // The handle of the replayed start `id`, or nothing when it has ended.
    std::optional<particles::InstanceHandle> replayed_instance(const session::Call& call, std::string_view word);
    void end_replay(const fw::Surface& surface);

    plugins::Effects effects;                 // the plugins and the simulation made with them
    std::vector<plugins::FileWatch> watches;  // one per plugin, in order
    std::chrono::steady_clock::time_point next_check;
    std::ostream* messages = nullptr;
    std::int32_t selection = 0;
    std::int32_t mouse_x = 0;
    std::int32_t mouse_y = 0;
    SessionRecorder* recorder = nullptr;  // not owned; null when not recording
    bool moves_instances = false;
    bool dragging = false;  // the right button is held
    std::optional<particles::InstanceHandle> last_instance;
    std::uint64_t last_start = 0;  // the number of its start in the session
    std::int32_t placed_x = 0;     // where the last instance was spawned or moved to
    std::int32_t placed_y = 0;
    const std::atomic<int>* stop = nullptr;

    struct ReplayedStart {
        particles::InstanceHandle handle;
        std::uint64_t number = 0;  // its number in this game's recording
    };
    std::unique_ptr<SessionPlayer> player;  // null when not replaying
    ReplayEnd replay_end;
    std::vector<ReplayedStart> replayed_starts;       // by the replayed session's start numbers, less one
    std::optional<std::pair<int, int>> moved_during;  // where the pointer went during the replay
};
