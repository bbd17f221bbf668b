// The desktop side of the browser test: replays a session that flarebox's web
// page recorded through the native library, every call of the session format
// (<session/call.h>: spawns, resets and steps, and the starts, moves, stops
// and removes of instances, numbered as the format numbers starts), with the
// catalogue and the page's showcase effects (showcase.h), and draws what the
// page's frame after it shows, with the desktop's surface and font: the
// particles, and on request the menu line, the frame-rate line of the last
// step and the cursor marker, as ParticleGame draws them. Writes the 256 x 256
// surface to standard output as packed 32-bit pixels (little endian), row 0
// first, the bottom row. A line the format does not take, or a move, stop or
// remove of an instance that has ended, ends it with status 2 and the line's
// number.
//
//   web_reference SESSION [--menu TEXT] [--fps] [--marker X Y]
//   web_reference --names      the page's effect names, one a line
//
// With --particles it writes instead, after every update, the position of
// every live particle, one "N x y" line each (N counts the updates, x and y in
// hexadecimal floating point), in draw order: built for
// WebAssembly too (web/CMakeLists.txt), it shows how far the two builds'
// particles differ, bit for bit.

#include "showcase.h"

#include <framework/surface.h>
#include <particles/effects.h>
#include <particles/simulation.h>
#include <session/call.h>
#include <session/line_reader.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr fw::Color overlay_color{0x0000FFFFu};  // ParticleGame's red
constexpr fw::Color marker_color{0xFFFF00FFu};   // and cyan

// The page's effects: the catalogue's, then the showcase.
particles::SimulationHandle page_simulation() {
    const particles::EffectSet* const sets[] = {web::showcase};
    return particles::make_simulation(std::span<const particles::EffectSet* const>(sets));
}

[[noreturn]] void fail(const std::string& message) {
    std::cerr << "web_reference: " << message << "\n";
    std::exit(2);
}

float number(const std::string& text) {
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0') {
        fail("not a number: " + text);
    }
    return value;
}

// Makes every call of the session `text` on `simulation`; with `positions`,
// writes the live particles after each update. Gives back the last update's
// step in seconds (0 without one). Throws std::invalid_argument "line N:
// WHAT" for the first line that the format does not take or whose call the
// simulation refuses, or that names a start there is not or whose instance
// has ended.
float replay(std::string_view text, particles::ParticleSimulation& simulation, bool positions) {
    float last_step = 0.f;
    int updates = 0;
    // The handle of every start so far, by its number less one, through
    // resets too, as the session numbers them.
    std::vector<particles::InstanceHandle> starts;
    const auto instance_of = [&](const session::Call& call) {
        if (call.instance > starts.size()) {
            throw std::invalid_argument("ID " + std::to_string(call.instance) + " names no start: the session has " +
                                        std::to_string(starts.size()) + " before it");
        }
        const particles::InstanceHandle handle = starts[call.instance - 1];
        // A program records a move, stop or remove only once its simulation
        // took it: one of an ended instance is not what the page did.
        if (!simulation.instance_alive(handle)) {
            throw std::invalid_argument("the instance of start " + std::to_string(call.instance) + " has ended");
        }
        return handle;
    };
    session::LineReader lines(text);
    try {
        while (const std::optional<std::string_view> line = lines.next()) {
            const std::optional<session::Call> call = session::read_line(*line);
            if (!call) {
                continue;
            }
            switch (call->kind) {
            case session::Call::Kind::spawn:
                simulation.spawn(call->name, call->x, call->y);
                break;
            case session::Call::Kind::reset:
                simulation.reset();
                break;
            case session::Call::Kind::start:
                starts.push_back(simulation.spawn_instance(call->name, call->x, call->y));
                break;
            case session::Call::Kind::move:
                simulation.move_instance(instance_of(*call), call->x, call->y);
                break;
            case session::Call::Kind::stop:
                simulation.stop_instance(instance_of(*call));
                break;
            case session::Call::Kind::remove:
                simulation.remove_instance(instance_of(*call));
                break;
            case session::Call::Kind::update:
                last_step = call->dt;
                ++updates;
                try {
                    simulation.update(particles::Seconds(last_step));
                } catch (const particles::InstanceFailure& failure) {
                    // The library removed the instance that failed and
                    // advanced the others, as the page's game goes on.
                    std::cerr << "web_reference: update " << updates << ": " << failure.what() << "\n";
                }
                if (positions) {
                    particles::for_each_particle(simulation, [&](const particles::LiveParticle& particle) {
                        std::printf("%d %a %a\n", updates, static_cast<double>(particle.x),
                                    static_cast<double>(particle.y));
                    });
                }
                break;
            }
        }
    } catch (const std::exception& error) {
        throw std::invalid_argument("line " + std::to_string(lines.line_number()) + ": " + error.what());
    }
    return last_step;
}

}  // namespace

int main(int argc, char** argv) {
    const std::span<char* const> args(argv, static_cast<std::size_t>(argc));
    if (args.size() == 2 && std::string_view(args[1]) == "--names") {
        const particles::SimulationHandle simulation = page_simulation();
        for (const std::string_view name : simulation->system_names()) {
            std::cout << name << "\n";
        }
        return std::cout.flush() ? 0 : 1;
    }
    if (args.size() < 2) {
        fail("usage: web_reference SESSION [--menu TEXT] [--fps] [--marker X Y]");
    }
    std::optional<std::string> menu;
    bool fps = false;
    bool positions = false;
    std::optional<std::pair<int, int>> marker;
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--menu" && i + 1 < args.size()) {
            menu = args[++i];
        } else if (arg == "--fps") {
            fps = true;
        } else if (arg == "--particles") {
            positions = true;
        } else if (arg == "--marker" && i + 2 < args.size()) {
            marker = {static_cast<int>(number(args[i + 1])), static_cast<int>(number(args[i + 2]))};
            i += 2;
        } else {
            fail("unknown argument " + std::string(arg));
        }
    }

    std::ifstream file(args[1], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.is_open() || file.bad()) {
        fail("cannot read " + std::string(args[1]));
    }
    const particles::SimulationHandle simulation = page_simulation();
    float last_step = 0.f;
    try {
        last_step = replay(text, *simulation, positions);
    } catch (const std::invalid_argument& error) {
        fail(std::string(args[1]) + ": " + error.what());
    }

    if (positions) {
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    fw::Surface surface(256, 256, fw::Color());
    simulation->draw(surface);
    if (menu) {
        surface.draw_text(*menu, 10, 10, overlay_color);
    }
    if (fps) {
        surface.draw_text("FPS: " + std::to_string(1.0f / last_step), 10, 20, overlay_color);
    }
    if (marker) {
        surface.at(marker->first, marker->second) = marker_color;
    }
    for (int i = 0; i < 256 * 256; ++i) {
        const std::uint32_t packed = surface.data()[i].packed();
        const unsigned char bytes[4] = {static_cast<unsigned char>(packed), static_cast<unsigned char>(packed >> 8),
                                        static_cast<unsigned char>(packed >> 16),
                                        static_cast<unsigned char>(packed >> 24)};
        std::fwrite(bytes, 1, 4, stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
