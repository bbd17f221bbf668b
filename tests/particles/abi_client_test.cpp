// A client built apart from the library: it does not include the library's
// header or the framework's, but declares the interface and the surface
// layout itself, as a program compiled against an older copy of the headers
// would. It links only the shared library's two entry points; everything else
// goes through the virtual table.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fw {

// Same layout as the framework's: one packed 32-bit value.
struct Color {
    std::uint32_t packed;
};

// Same layout as the framework's: width, height, owned pixel array.
struct Surface {
    int width;
    int height;
    std::unique_ptr<Color[]> pixels;
};

}  // namespace fw

namespace particles {

// As the library declares it; its copy operations are the library's.
class ParticleSimulation {  // NOLINT(cppcoreguidelines-special-member-functions)
public:
    virtual const std::vector<std::string_view>& system_names() const = 0;
    virtual void spawn(std::string_view name, float x, float y) = 0;
    virtual void reset() = 0;
    virtual void update(std::chrono::duration<float> dt) = 0;
    virtual void draw(fw::Surface& surface) const = 0;

protected:
    // Defined in the library, which holds the class's virtual table.
    virtual ~ParticleSimulation();
};

}  // namespace particles

extern "C" {
particles::ParticleSimulation* create_simulation();
void destroy_simulation(particles::ParticleSimulation* simulation);
}

namespace {

static_assert(sizeof(fw::Color) == 4);
static_assert(sizeof(fw::Surface) == 16);

fw::Surface make_surface(int width, int height) {
    fw::Surface surface{width, height, std::make_unique<fw::Color[]>(static_cast<std::size_t>(width) * height)};
    return surface;
}

std::set<std::pair<int, int>> lit(const fw::Surface& surface) {
    std::set<std::pair<int, int>> result;
    for (int y = 0; y < surface.height; ++y) {
        for (int x = 0; x < surface.width; ++x) {
            const std::uint32_t c = surface.pixels[static_cast<std::size_t>(y) * surface.width + x].packed;
            if (c != 0) {
                EXPECT_EQ(c, 0xFFFFFFFFu);
                result.emplace(x, y);
            }
        }
    }
    return result;
}

float uniform(std::mt19937& engine, float min, float max) {
    const float u = static_cast<float>(static_cast<std::uint32_t>(engine())) / 4294967296.0f;
    return u * (max - min) + min;
}

TEST(SeparateClient, DrivesTheLibraryThroughItsOwnDeclarations) {
    particles::ParticleSimulation* simulation = create_simulation();
    ASSERT_NE(simulation, nullptr);
    EXPECT_EQ(simulation->system_names(),
              (std::vector<std::string_view>{"example", "fire", "sparks", "swarm", "rain", "firework"}));

    try {
        simulation->spawn("snow", 0.0f, 0.0f);
        ADD_FAILURE();
    } catch (const std::invalid_argument& error) {
        EXPECT_EQ(std::string(error.what()), "no such ParticleSystem");
    }

    // 20 "rain" drops, unadvanced, ten pixels above the spawn point; replayed
    // from the engine: offset x, velocity x, velocity y per drop.
    simulation->spawn("rain", 100.0f, 100.0f);
    simulation->update(std::chrono::duration<float>{0.5f});
    fw::Surface surface = make_surface(256, 256);
    simulation->draw(surface);
    std::mt19937 engine;
    std::set<std::pair<int, int>> expected;
    for (int i = 0; i < 20; ++i) {
        const float x = uniform(engine, -20.0f, 0.0f) + 100.0f;
        engine.discard(2);
        expected.emplace(static_cast<int>(x), 110);
    }
    EXPECT_EQ(lit(surface), expected);

    // The pixel array is written through the shared layout only: a narrow
    // surface keeps every drop that falls outside it off its pixels.
    fw::Surface narrow = make_surface(90, 111);
    simulation->draw(narrow);
    for (const auto& [x, y] : lit(narrow)) {
        EXPECT_LT(x, 90);
        EXPECT_EQ(y, 110);
    }

    simulation->reset();
    fw::Surface after_reset = make_surface(256, 256);
    simulation->draw(after_reset);
    EXPECT_TRUE(lit(after_reset).empty());

    destroy_simulation(simulation);
    destroy_simulation(nullptr);
}

}  // namespace
