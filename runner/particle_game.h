#pragma once
// The particle sandbox: a menu of the library's effects, chosen with the
// keyboard and spawned at the cursor with the left mouse button.

#include <framework/game.h>
#include <particles/simulation.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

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
    ParticleGame(const ParticleGame&) = delete;
    ParticleGame& operator=(const ParticleGame&) = delete;
    ~ParticleGame() override;

    MenuEntry current_entry() const;

protected:
    // From the bottom layer up: black, the particles, the menu line and the
    // frame rate in red, the cyan cursor marker.
    void update(fw::Surface& surface, fw::Seconds delta_time) override;
    // The left button spawns the selected effect at the cursor pixel.
    void on_mouse_down(int button, int mods) override;
    void on_mouse_move(int x, int y) override;
    // A or left and D or right step the menu, F5 removes all effects, F9
    // toggles vertical sync, Escape quits. Repeats are ignored.
    void on_key_down(int key, int mods, bool repeat) override;

private:
    particles::SimulationHandle simulation;
    std::int32_t selection = 0;
    std::int32_t mouse_x = 0;
    std::int32_t mouse_y = 0;
    SessionRecorder* recorder = nullptr;  // not owned; null when not recording
    const std::atomic<int>* stop = nullptr;
};
