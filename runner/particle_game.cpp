/*
 * Runs the sandbox frame by frame: takes live input or the calls of a replayed session, advances
 * the particle simulation and draws it with a menu, the frame rate and a pointer marker. Clicks
 * and keys act on the simulation at once, while a right-button drag is only noted and carried out
 * by drag_instance once a frame. While a player is set, its calls replace the mouse and all keys
 * but Escape and F9, until end_replay hands control back. The calls made on the simulation are
 * passed to the recorder too, when there is one, which numbers the instances in its own way.
 */
#include "particle_game.h"

#include "session_player.h"
#include "session_recorder.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <text/quote.h>

#include <algorithm>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

constexpr fw::Color overlay_color{0x0000FFFFu};  // red
constexpr fw::Color marker_color{0xFFFF00FFu};   // cyan

}  // namespace

namespace detail {

// Wraps a selection that may have run past either end. With 5 effects, -1 gives (-1 + 5) % 5 = 4,
// the last one, and 7 gives 2; the added n is needed because % keeps the sign of a negative
// selection.
std::int32_t menu_index(std::int32_t selection, std::uint64_t count) {
    if (count == 0) {
        throw std::logic_error("no particle systems registered");
    }
    const auto n = static_cast<std::int32_t>(count);
    return ((selection % n) + n) % n;
}

// A frame that took longer than this (the program was stopped, the machine
// suspended, the window dragged) advances the effects by this much only, as
// games do after a stall. Frames at 4 frames a second and faster are not
// touched; the frame rate shown is still the one measured.
fw::Seconds simulation_step(fw::Seconds measured) noexcept {
    constexpr fw::Seconds longest_step{0.25f};
    return std::min(measured, longest_step);
}

}  // namespace detail

ParticleGame::ParticleGame() : ParticleGame(nullptr) {}

// Neither pointer is owned, so both targets have to outlive the game. A null recorder records
// nothing, and a null stop flag is not tested.
ParticleGame::ParticleGame(SessionRecorder* session, const std::atomic<int>* stop)
    : fw::Game("Flarebox", 256, 256, 2), messages(&std::cerr), recorder(session), stop(stop) {}

ParticleGame::~ParticleGame() = default;

MenuEntry ParticleGame::current_entry() const {
    const auto& names = effects.simulation().system_names();
    const std::int32_t index = detail::menu_index(selection, names.size());
    return {index, names[static_cast<std::size_t>(index)], names.size()};
}

void ParticleGame::update(fw::Surface& surface, fw::Seconds delta_time) {
    // Tested before anything else in the frame, so no further call is made or recorded once a stop
    // was asked for.
    if (stop != nullptr && stop->load() != 0) {
        quit();
        return;
    }
    surface.fill(fw::Color());
    check_plugins();
    // Each call is recorded before it is made, so that a session ended by an
    // error of the library ends with the call that raised it; but a call on
    // an instance (a move, a stop) once the simulation has taken it, as the
    // session format asks.
    fw::Seconds step = detail::simulation_step(delta_time);
    // Two durations are kept: a frame of 2 seconds advances the effects by 0.25 but shows its true
    // rate, 0.5.
    fw::Seconds shown = delta_time;
    if (player) {
        // The recorded step replaces the measured one, so that the effects advance as they did in
        // the recording. A replayed frame without an update keeps the measured step.
        if (const std::optional<float> recorded = replay_frame(surface)) {
            step = shown = fw::Seconds(*recorded);
        }
    } else {
        drag_instance();
    }
    advance(step);
    effects.simulation().draw(surface);

    const MenuEntry entry = current_entry();
    std::ostringstream menu;
    menu << "F5: reset LMB: spawn <" << entry.index + 1 << "/" << entry.count << "> " << entry.name;
    surface.draw_text(menu.str(), 10, 10, overlay_color);

    // The first frame lasts 0 seconds and shows "inf".
    surface.draw_text("FPS: " + std::to_string(1.0f / shown.count()), 10, 20, overlay_color);

    surface[mouse_x][mouse_y] = marker_color;
}

void ParticleGame::replay(std::unique_ptr<SessionPlayer> session, ReplayEnd end) {
    // Starts with an empty list of starts, since the session's instance numbers count from its
    // first start. A drag under way is dropped, because live input no longer steers the
    // simulation.
    player = std::move(session);
    replay_end = end;
    replayed_starts.clear();
    moved_during.reset();
    dragging = false;
}

std::optional<float> ParticleGame::replay_frame(const fw::Surface& surface) {
    std::optional<float> step;
    player->next_frame([&](const session::Call& call) {
        // The update is not made here: its step goes back to update, which has advance record and
        // make it after the frame's other calls.
        if (call.kind == session::Call::Kind::update) {
            step = call.dt;
        } else {
            replay_call(call, surface);
        }
    });
    // Asked after the frame's calls have been made, as end_replay destroys the player. The step of
    // this last frame is still returned.
    if (player->at_end()) {
        end_replay(surface);
    }
    return step;
}

void ParticleGame::replay_call(const session::Call& call, const fw::Surface& surface) {
    using Kind = session::Call::Kind;
    // The marker shows where the recording's pointer was for each call
    // that has a point on the surface.
    const auto mark = [&] {
        // A point off the surface leaves the marker where it was, since update uses the position
        // to index the surface. Fractions are cut off: 99.7 marks pixel 99.
        if (call.x >= 0.0f && call.y >= 0.0f && call.x < static_cast<float>(surface.width()) &&
            call.y < static_cast<float>(surface.height())) {
            mouse_x = static_cast<std::int32_t>(call.x);
            mouse_y = static_cast<std::int32_t>(call.y);
        }
    };
    const auto select = [&] {
        const std::vector<std::string_view>& names = effects.simulation().system_names();
        // A name that is not listed gives names.size(), which menu_index wraps to the first entry.
        selection = static_cast<std::int32_t>(std::find(names.begin(), names.end(), call.name) - names.begin());
    };
    particles::ParticleSimulation& simulation = effects.simulation();
    switch (call.kind) {
    case Kind::spawn:
        if (recorder != nullptr) {
            recorder->spawn(call.name, call.x, call.y);
        }
        simulation.spawn(call.name, call.x, call.y);
        select();
        mark();
        break;
    case Kind::reset:
        if (recorder != nullptr) {
            recorder->reset();
        }
        simulation.reset();
        // The list of replayed starts is kept, because the session's numbers run on after a reset;
        // replayed_instance reports the removed ones as ended.
        last_instance.reset();
        break;
    case Kind::start: {
        // The number in the new recording, which may differ from the one in the session being
        // replayed. Without a recorder the 0 is not used.
        const std::uint64_t number = recorder != nullptr ? recorder->start(call.name, call.x, call.y) : 0;
        const particles::InstanceHandle handle = simulation.spawn_instance(call.name, call.x, call.y);
        // The place in this list is the replayed session's number less one: its instance 3 is at
        // index 2. Skipping a start would shift all later ones.
        replayed_starts.push_back({handle, number});
        last_instance = handle;
        last_start = number;
        select();
        mark();
        // Notes where the instance now is, so that a drag after the replay makes no move until the
        // pointer leaves this point.
        placed_x = mouse_x;
        placed_y = mouse_y;
        break;
    }
    case Kind::move:
        if (const std::optional<particles::InstanceHandle> handle = replayed_instance(call, "move")) {
            simulation.move_instance(*handle, call.x, call.y);
            if (recorder != nullptr) {
                recorder->move(replayed_starts[call.instance - 1].number, call.x, call.y);
            }
            mark();
            placed_x = mouse_x;
            placed_y = mouse_y;
        }
        break;
    case Kind::stop:
        if (const std::optional<particles::InstanceHandle> handle = replayed_instance(call, "stop")) {
            simulation.stop_instance(*handle);
            if (recorder != nullptr) {
                recorder->stop(replayed_starts[call.instance - 1].number);
            }
        }
        break;
    case Kind::remove:
        if (const std::optional<particles::InstanceHandle> handle = replayed_instance(call, "remove")) {
            simulation.remove_instance(*handle);
            if (recorder != nullptr) {
                recorder->remove(replayed_starts[call.instance - 1].number);
            }
        }
        break;
    // Taken care of in replay_frame, which does not pass updates on to here.
    case Kind::update:
        break;
    }
}

std::optional<particles::InstanceHandle> ParticleGame::replayed_instance(const session::Call& call,
                                                                         std::string_view word) {
    // call.instance counts from 1 and has to name a start that has already been replayed.
    const particles::InstanceHandle handle = replayed_starts[call.instance - 1].handle;
    if (effects.simulation().instance_alive(handle)) {
        return handle;
    }
    *messages << "flarebox: the replay's " << word << " " << call.instance
              << ": the instance of that start has ended, so the call is left out\n";
    messages->flush();
    return std::nullopt;
}

void ParticleGame::end_replay(const fw::Surface& surface) {
    player.reset();
    replayed_starts.clear();
    selection = replay_end.selection;
    // The pointer goes to where the user last moved it during the replay, or else to the position
    // given to replay if it lies on the surface. Failing both, it stays at the last replayed
    // point.
    if (moved_during) {
        mouse_x = moved_during->first;
        mouse_y = moved_during->second;
    } else if (replay_end.cursor_x >= 0 && replay_end.cursor_x < surface.width() && replay_end.cursor_y >= 0 &&
               replay_end.cursor_y < surface.height()) {
        mouse_x = replay_end.cursor_x;
        mouse_y = replay_end.cursor_y;
    }
}

void ParticleGame::advance(fw::Seconds step) {
    if (recorder != nullptr) {
        recorder->update(step.count());
    }
    try {
        // Only the failure of single instances is survived; any other exception passes through and
        // ends the game.
        effects.simulation().update(step);
    } catch (const particles::InstanceFailure& failure) {
        // The library has removed the instance that failed and advanced the
        // others: the game goes on without it.
        const plugins::Plugin* plugin = plugin_of(failure.effect());
        *messages << "flarebox: the effect " << text::quoted(failure.effect());
        if (plugin != nullptr) {
            *messages << " of the effects plugin " << text::quoted(plugin->path());
        }
        *messages << " failed: " << text::quoted(failure.failure()) << "; its instance";
        // failed() includes the instance already named: 3 gives "and 2 more".
        if (failure.failed() > 1) {
            *messages << " and " << failure.failed() - 1 << " more that failed in the same frame were";
        } else {
            *messages << " was";
        }
        *messages << " removed, the other effects run on\n";
        messages->flush();
    }
}

const plugins::Plugin* ParticleGame::plugin_of(std::string_view name) const {
    // Null means that no loaded plugin has the name, and the message then leaves the plugin out.
    for (const plugins::PluginPtr& plugin : effects.plugins()) {
        const std::vector<std::string>& names = plugin->names();
        if (std::find(names.begin(), names.end(), name) != names.end()) {
            return plugin.get();
        }
    }
    return nullptr;
}

std::optional<particles::InstanceHandle> ParticleGame::live_instance() {
    // Forgets an instance that has ended, so that S and the drag do nothing until the next one is
    // started.
    if (last_instance && !effects.simulation().instance_alive(*last_instance)) {
        last_instance.reset();
    }
    return last_instance;
}

void ParticleGame::drag_instance() {
    // Makes at most one move a frame, and none while the pointer rests, so a held button does not
    // fill the session with equal moves.
    if (!dragging || (mouse_x == placed_x && mouse_y == placed_y)) {
        return;
    }
    const std::optional<particles::InstanceHandle> instance = live_instance();
    if (!instance) {
        return;
    }
    const auto x = static_cast<float>(mouse_x);
    const auto y = static_cast<float>(mouse_y);
    effects.simulation().move_instance(*instance, x, y);
    if (recorder != nullptr) {
        recorder->move(last_start, x, y);
    }
    placed_x = mouse_x;
    placed_y = mouse_y;
}

void ParticleGame::on_mouse_down(int button, int /*mods*/) {
    if (player) {
        return;
    }
    if (button == GLFW_MOUSE_BUTTON_LEFT) {
        const std::string_view name = current_entry().name;
        const auto x = static_cast<float>(mouse_x);
        const auto y = static_cast<float>(mouse_y);
        // A plain spawn keeps no handle, so there is nothing for a later move or stop to act on.
        if (!moves_instances) {
            if (recorder != nullptr) {
                recorder->spawn(name, x, y);
            }
            effects.simulation().spawn(name, x, y);
            return;
        }
        // The start's number in the session names the instance there.
        if (recorder != nullptr) {
            last_start = recorder->start(name, x, y);
        }
        // Replaces the earlier handle: the previous effect runs on but can no longer be dragged or
        // stopped.
        last_instance = effects.simulation().spawn_instance(name, x, y);
        placed_x = mouse_x;
        placed_y = mouse_y;
    } else if (button == GLFW_MOUSE_BUTTON_RIGHT && moves_instances) {
        dragging = true;
    }
}

void ParticleGame::on_mouse_up(int button, int /*mods*/) {
    if (button == GLFW_MOUSE_BUTTON_RIGHT) {
        dragging = false;
    }
}

void ParticleGame::on_mouse_move(int x, int y) {
    if (player) {
        // Kept aside, since the marker follows the recorded pointer for now; end_replay puts the
        // last of these positions back.
        moved_during = {x, y};
        return;
    }
    mouse_x = x;
    mouse_y = y;
}

void ParticleGame::on_key_down(int key, int /*mods*/, bool repeat) {
    // Key repeat is dropped, so a held arrow moves by one entry. During a replay only Escape and
    // F9 pass, as other keys would change the effects or the selection being replayed.
    if (repeat || (player && key != GLFW_KEY_ESCAPE && key != GLFW_KEY_F9)) {
        return;
    }
    switch (key) {
    case GLFW_KEY_A:
    case GLFW_KEY_LEFT:
        // May go below zero; menu_index wraps it when the entry is looked up.
        selection -= 1;
        break;
    case GLFW_KEY_D:
    case GLFW_KEY_RIGHT:
        selection += 1;
        break;
    case GLFW_KEY_ESCAPE:
        quit();
        break;
    case GLFW_KEY_F5:
        if (recorder != nullptr) {
            recorder->reset();
        }
        effects.simulation().reset();
        last_instance.reset();
        break;
    case GLFW_KEY_S:
        if (const std::optional<particles::InstanceHandle> instance = live_instance()) {
            effects.simulation().stop_instance(*instance);
            if (recorder != nullptr) {
                recorder->stop(last_start);
            }
        }
        break;
    case GLFW_KEY_F9:
        set_vsync(!vsync());
        break;
    default:
        break;
    }
}
