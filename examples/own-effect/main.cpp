// own-effect: a simulation with the library's six effects and the two of
// own_effects.h, compiled here. It spawns "geyser" and "cascade", runs 4.3
// seconds of frames at 60 a second, draws them with the library's draw and
// writes the picture, each surface pixel a 2 x 2 block, to own-effect.png in
// the working directory.
//
// emberfx-render draws the same picture, byte for byte, from the plugin of
// the same effects:
//   emberfx-render --effects own_effects.so --frames 258 --scale 1 --out own-effect.png geyser@70,24 cascade@180,30

#include "own_effects.h"

#include <framework/surface.h>
#include <particles/effects.h>

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr int surface_size = 256;
constexpr int scale = 2;
constexpr int frames = 258;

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

}  // namespace

int main() {
    try {
        // The names are the catalogue's six, then "geyser" and "cascade".
        const particles::SimulationHandle simulation = particles::make_simulation(own::geyser, own::cascade);
        simulation->spawn("geyser", 70.0f, 24.0f);
        simulation->spawn("cascade", 180.0f, 30.0f);
        for (int frame = 0; frame < frames; ++frame) {
            simulation->update(particles::Seconds(1.0f / 60.0f));
        }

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
        // Their indices follow the catalogue's six: 6 and 7.
        const std::string geyser(simulation->system_names()[6]);
        const std::string cascade(simulation->system_names()[7]);
        std::printf("own-effect: %d %s and %d %s particles after %d frames, drawn into own-effect.png\n", live[6],
                    geyser.c_str(), live[7], cascade.c_str(), frames);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "own-effect: %s\n", error.what());
        return 1;
    }
    return 0;
}
