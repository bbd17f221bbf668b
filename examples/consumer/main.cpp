// A client of the installed emberfx library: spawns "rain" in the middle of a
// 256 x 256 surface, runs two frames, draws them and prints every lit pixel
// as "x y", bottom row first. Exits with 1 if the library misbehaves in a way
// the program can see on its own.

#include <framework/surface.h>
#include <particles/simulation.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string_view>

namespace {

int run() {
    const particles::SimulationHandle simulation(create_simulation());
    if (!simulation) {
        std::fputs("create_simulation returned no simulation\n", stderr);
        return 1;
    }
    const auto& names = simulation->system_names();
    if (std::find(names.begin(), names.end(), std::string_view("rain")) == names.end()) {
        std::fputs("the library has no \"rain\" effect\n", stderr);
        return 1;
    }

    constexpr fw::Color background{};
    constexpr fw::Color white{0xFFFFFFFFu};
    fw::Surface surface(256, 256, background);

    simulation->spawn("rain", 128.0f, 128.0f);
    simulation->update(particles::Seconds{0.5f});  // 20 drops appear
    simulation->update(particles::Seconds{0.1f});  // they fall, 4 more appear
    simulation->draw(surface);

    int lit = 0;
    for (int y = 0; y < surface.height(); ++y) {
        for (int x = 0; x < surface.width(); ++x) {
            const fw::Color pixel = surface[x][y];
            if (pixel == background) {
                continue;
            }
            if (pixel != white) {
                std::fprintf(stderr, "pixel %d %d is 0x%08x, not white\n", x, y, static_cast<unsigned>(pixel.packed()));
                return 1;
            }
            std::printf("%d %d\n", x, y);
            ++lit;
        }
    }
    std::printf("lit %d\n", lit);
    if (lit == 0) {
        std::fputs("nothing was drawn\n", stderr);
        return 1;
    }
    return 0;
}

}  // namespace

int main() {
    try {
        return run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
        return 1;
    }
}
