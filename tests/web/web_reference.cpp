// The desktop side of the browser test: replays a session that flarebox's web
// page recorded through the native library, with the catalogue and the
// page's showcase effects (showcase.h), and draws what the page's frame
// after it shows, with the desktop's surface and font: the particles, and on
// request the menu line, the frame-rate line of the last step and the cursor
// marker, as ParticleGame draws them. Writes the 256 x 256 surface to
// standard output as packed 32-bit pixels (little endian), row 0 first, the
// bottom row.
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

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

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

    std::ifstream session(args[1]);
    if (!session) {
        fail("cannot read " + std::string(args[1]));
    }
    const particles::SimulationHandle simulation = page_simulation();
    float last_step = 0.f;
    int updates = 0;
    std::string line;
    while (std::getline(session, line)) {
        if (line.empty() || line.front() == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string call;
        fields >> call;
        if (call == "spawn") {
            std::string name;
            std::string x;
            std::string y;
            fields >> name >> x >> y;
            simulation->spawn(name, number(x), number(y));
        } else if (call == "reset") {
            simulation->reset();
        } else if (call == "update") {
            std::string dt;
            fields >> dt;
            last_step = number(dt);
            simulation->update(particles::Seconds(last_step));
            ++updates;
            if (positions) {
                particles::for_each_particle(*simulation, [&](const particles::LiveParticle& particle) {
                    std::printf("%d %a %a\n", updates, static_cast<double>(particle.x),
                                static_cast<double>(particle.y));
                });
            }
        } else {
            fail("unknown call in the session: " + line);
        }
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
