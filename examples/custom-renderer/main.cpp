// custom-renderer: runs two seconds of five effects and draws every live
// particle itself, as a 2 x 2 dot in its effect's colour that fades as it
// ages, blended additively into an RGB image twice the surface's size that
// it writes to custom-renderer.png in the working directory.

#include <particles/simulation.h>

#include <png.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string_view>
#include <vector>

namespace {

// The simulation's surface, and the image: each surface pixel a 2 x 2 block.
constexpr int surface_size = 256;
constexpr int scale = 2;
constexpr int width = surface_size * scale;
constexpr int height = surface_size * scale;

struct Rgb {
    float r;
    float g;
    float b;
};

// The colour of each effect by name; anything else is drawn white.
Rgb colour_of(std::string_view effect) {
    if (effect == "fire") {
        return {1.0f, 0.45f, 0.1f};
    }
    if (effect == "sparks") {
        return {1.0f, 0.9f, 0.3f};
    }
    if (effect == "swarm") {
        return {0.3f, 1.0f, 0.4f};
    }
    if (effect == "rain") {
        return {0.35f, 0.55f, 1.0f};
    }
    if (effect == "firework") {
        return {1.0f, 0.35f, 0.9f};
    }
    return {1.0f, 1.0f, 1.0f};
}

}  // namespace

int main() {
    try {
        const particles::SimulationHandle simulation(create_simulation());
        simulation->spawn("fire", 60.0f, 60.0f);
        simulation->spawn("sparks", 200.0f, 190.0f);
        simulation->spawn("swarm", 70.0f, 170.0f);
        simulation->spawn("rain", 150.0f, 250.0f);
        simulation->spawn("firework", 128.0f, 40.0f);
        for (int frame = 0; frame < 120; ++frame) {
            simulation->update(particles::Seconds(1.0f / 60.0f));
        }

        // One colour per effect, looked up once, by the index the particles carry.
        std::vector<Rgb> palette;
        for (const std::string_view name : simulation->system_names()) {
            palette.push_back(colour_of(name));
        }

        std::vector<Rgb> image(std::size_t{width} * height, Rgb{0.0f, 0.0f, 0.0f});
        int drawn = 0;
        particles::for_each_particle(*simulation, [&](const particles::LiveParticle& p) {
            if (!(p.x >= 0.0f && p.x < surface_size && p.y >= 0.0f && p.y < surface_size)) {
                return;  // off the picture (or not a number)
            }
            // Full brightness when emitted, a quarter at the end of its life.
            const float light = 1.0f - 0.75f * p.age;
            const Rgb colour = palette[p.effect];
            // Surface y grows upward; the image's rows go down.
            const int left = static_cast<int>(p.x) * scale;
            const int top = (surface_size - 1 - static_cast<int>(p.y)) * scale;
            for (int row = top; row < top + scale; ++row) {
                for (int column = left; column < left + scale; ++column) {
                    Rgb& pixel = image[static_cast<std::size_t>(row) * width + static_cast<std::size_t>(column)];
                    pixel.r += colour.r * light;
                    pixel.g += colour.g * light;
                    pixel.b += colour.b * light;
                }
            }
            ++drawn;
        });

        std::vector<std::uint8_t> bytes;
        bytes.reserve(image.size() * 3);
        for (const Rgb& pixel : image) {
            for (const float channel : {pixel.r, pixel.g, pixel.b}) {
                bytes.push_back(static_cast<std::uint8_t>(std::min(channel, 1.0f) * 255.0f));
            }
        }
        png_image png{};
        png.version = PNG_IMAGE_VERSION;
        png.width = width;
        png.height = height;
        png.format = PNG_FORMAT_RGB;
        if (png_image_write_to_file(&png, "custom-renderer.png", 0, bytes.data(), 0, nullptr) == 0) {
            std::fprintf(stderr, "custom-renderer: cannot write custom-renderer.png: %s\n", png.message);
            return 1;
        }
        std::printf("custom-renderer: %d particles drawn into custom-renderer.png\n", drawn);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "custom-renderer: %s\n", error.what());
        return 1;
    }
    return 0;
}
