// A client built apart from the library: it does not include the library's
// header or the framework's, but declares the interface and the surface
// layout itself, as a program compiled against an older copy of the headers
// would. It links only the shared library's two entry points; everything else
// goes through the virtual table, every slot of which it calls: a slot that
// moved calls the wrong operation, which the checks below see.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <span>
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

struct LiveParticle {
    float x;
    float y;
    float age;
    std::uint32_t effect;
    std::uint32_t instance;
};

class ParticleReader {
public:
    virtual void read(std::span<const LiveParticle> particles) = 0;

protected:
    ~ParticleReader() = default;
};

// As the library declares it, slot by slot: 0 to 4, the destructor's two
// (5 and 6), then every operation added since, in the order added. Its copy
// operations are the library's.
class ParticleSimulation {  // NOLINT(cppcoreguidelines-special-member-functions)
public:
    virtual const std::vector<std::string_view>& system_names() const = 0;  // 0
    virtual void spawn(std::string_view name, float x, float y) = 0;        // 1
    virtual void reset() = 0;                                               // 2
    virtual void update(std::chrono::duration<float> dt) = 0;               // 3
    virtual void draw(fw::Surface& surface) const = 0;                      // 4

protected:
    // Defined in the library, which holds the class's virtual table.
    virtual ~ParticleSimulation();  // 5 and 6

public:
    virtual void set_thread_count(int count) = 0;                   // 7
    virtual void read_particles(ParticleReader& reader) const = 0;  // 8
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

    // Slot 8: the same 20 drops, read rather than drawn.
    struct Reader final : particles::ParticleReader {
        void read(std::span<const particles::LiveParticle> particles) override {
            for (const particles::LiveParticle& p : particles) {
                seen.emplace(static_cast<int>(p.x), static_cast<int>(p.y));
                EXPECT_EQ(p.effect, 4u);
                EXPECT_EQ(p.instance, 0u);
            }
        }
        std::set<std::pair<int, int>> seen;
    } reader;
    simulation->read_particles(reader);
    EXPECT_EQ(reader.seen, expected);

    // Slot 7: the thread count, its refusal and a count that takes.
    try {
        simulation->set_thread_count(0);
        ADD_FAILURE();
    } catch (const std::out_of_range& error) {
        EXPECT_EQ(std::string(error.what()), "thread count must be between 1 and 256");
    }
    simulation->set_thread_count(2);
    simulation->update(std::chrono::duration<float>{0.0f});

    simulation->reset();
    fw::Surface after_reset = make_surface(256, 256);
    simulation->draw(after_reset);
    EXPECT_TRUE(lit(after_reset).empty());

    destroy_simulation(simulation);
    destroy_simulation(nullptr);
}

}  // namespace
