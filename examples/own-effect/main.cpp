// own-effect: a simulation with the library's six effects and the four of
// own_effects.h, compiled here. It starts "fountain", "comet" and "wisp",
// moves the wisp along a zigzag as the frames run, sets off an "explosion"
// near the end, runs 4.3 seconds of frames at 60 a second, draws them with
// the library's draw and writes the picture, each surface pixel a 2 x 2
// block, to own-effect.png in the working directory.
//
// It also writes every call it made to own-effect.session, in the session
// format that flarebox --record writes, so that emberfx-render draws the
// same picture, byte for byte, from the plugin of the same effects:
//   emberfx-render --effects own_effects.so --replay own-effect.session --scale 1 --out own-effect.png

#include "own_effects.h"

#include <framework/surface.h>
#include <particles/effects.h>

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int surface_size = 256;
constexpr int scale = 2;
constexpr int frames = 258;
constexpr int explosion_frame = 234;
constexpr float dt = 1.0f / 60.0f;

// The surface as RGB rows from the top (surface y grows upward), each pixel
// a scale x scale block.
std::vector<std::uint8_t> rgb_rows(const fw::Surface& surface) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(std::size_t{surface_size} * surface_size * scale * scale * 3);
    for (int y = surface_size - 1; y >= 0; --y) {
        for (int repeat = 0; repeat < scale; ++repeat) {
            for (int x = 0; x < surface_size; ++x) {
                const fw::Color colour = surface[x][y];
                for (int column = 0; column < scale; ++column) {
                    bytes.push_back(colour.red());
                    bytes.push_back(colour.green());
                    bytes.push_back(colour.blue());
                }
            }
        }
    }
    return bytes;
}

// A float as a session writes it: nine significant digits read back as the
// same float.
std::string number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

// The simulation's calls, made and written down one by one.
class Recorded {
public:
    Recorded(particles::ParticleSimulation& simulation, const char* file) : simulation_(simulation), out_(file) {
        out_ << "# flarebox session: the calls of own-effect\n";
    }

    void spawn(const char* name, float x, float y) {
        simulation_.spawn(name, x, y);
        out_ << "spawn " << name << ' ' << number(x) << ' ' << number(y) << '\n';
    }
    // Starts an instance the calls below can move; returns its number among
    // the session's starts.
    particles::InstanceHandle start(const char* name, float x, float y) {
        const particles::InstanceHandle handle = simulation_.spawn_instance(name, x, y);
        out_ << "start " << name << ' ' << number(x) << ' ' << number(y) << '\n';
        return handle;
    }
    void move(particles::InstanceHandle handle, int start, float x, float y) {
        simulation_.move_instance(handle, x, y);
        out_ << "move " << start << ' ' << number(x) << ' ' << number(y) << '\n';
    }
    void update(float step) {
        simulation_.update(particles::Seconds(step));
        out_ << "update " << number(step) << '\n';
    }
    void finish() {
        out_.close();
        if (!out_) {
            throw std::runtime_error("cannot write own-effect.session");
        }
    }

private:
    particles::ParticleSimulation& simulation_;
    std::ofstream out_;
};

}  // namespace

int main() {
    try {
        // The names are the catalogue's six, then the four of own_effects.h.
        const particles::SimulationHandle simulation = particles::make_simulation(own::fountain, own::explosion,
                                                                                  own::comet, own::wisp);
        Recorded calls(*simulation, "own-effect.session");
        calls.spawn("fountain", 60.0f, 20.0f);
        calls.spawn("comet", 20.0f, 200.0f);
        const particles::InstanceHandle wisp = calls.start("wisp", 140.0f, 40.0f);
        for (int frame = 0; frame < frames; ++frame) {
            if (frame == explosion_frame) {
                calls.spawn("explosion", 190.0f, 140.0f);
            }
            // The wisp zigzags to the right and up: one pixel a frame right,
            // two up or down in turns of 30 frames.
            if (frame > 0 && frame % 2 == 0) {
                const int turn = (frame / 30) % 2 == 0 ? 1 : -1;
                const float x = 140.0f + static_cast<float>(frame / 4);
                const float y = 40.0f + static_cast<float>(turn * (frame % 30) + (turn < 0 ? 30 : 0));
                calls.move(wisp, 1, x, y);
            }
            calls.update(dt);
        }
        calls.finish();

        fw::Surface surface(surface_size, surface_size, fw::Color());
        simulation->draw(surface);

        // The live particles of each effect, by the effect index they carry.
        std::vector<int> live(simulation->system_names().size(), 0);
        particles::for_each_particle(*simulation, [&](const particles::LiveParticle& p) { ++live[p.effect]; });

        const std::vector<std::uint8_t> bytes = rgb_rows(surface);
        png_image png{};
        png.version = PNG_IMAGE_VERSION;
        png.width = surface_size * scale;
        png.height = surface_size * scale;
        png.format = PNG_FORMAT_RGB;
        if (png_image_write_to_file(&png, "own-effect.png", 0, bytes.data(), 0, nullptr) == 0) {
            std::fprintf(stderr, "own-effect: cannot write own-effect.png: %s\n", png.message);
            return 1;
        }
        // Their indices follow the catalogue's six: 6 to 9.
        std::printf("own-effect: after %d frames,", frames);
        for (std::size_t effect = 6; effect < live.size(); ++effect) {
            const std::string name(simulation->system_names()[effect]);
            std::printf(" %d %s%s", live[effect], name.c_str(), effect + 1 < live.size() ? "," : "");
        }
        std::printf(" particles, drawn into own-effect.png\n");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "own-effect: %s\n", error.what());
        return 1;
    }
    return 0;
}
