#include "scene.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace bench {

namespace {

constexpr fw::Color black{};

std::size_t instances_for(double target_live, double live_per_instance) {
    const double n = std::round(target_live / live_per_instance);
    return n < 1.0 ? 1 : static_cast<std::size_t>(n);
}

}  // namespace

const std::vector<SceneKind>& scene_kinds() {
    // Live particles per instance at a steady state, from the rates and mean
    // lifetimes of the definitions (a firework averages its bursts).
    static const std::vector<SceneKind> kinds{
        {"example", {"example"}, 42.0},
        {"fire", {"fire"}, 10.0},
        {"sparks", {"sparks"}, 36.0},
        {"swarm", {"swarm"}, 20.0},
        {"rain", {"rain"}, 40.0},
        {"firework", {"firework"}, 56.0},
        {"mixed", {"example", "fire", "sparks", "swarm", "rain", "firework"}, 34.0},
    };
    return kinds;
}

void spawn_point(std::size_t k, float& x, float& y) {
    // The plastic-number sequence: well spread in two dimensions.
    constexpr double a1 = 0.7548776662466927;
    constexpr double a2 = 0.5698402909980532;
    const double u = std::fmod(0.5 + a1 * static_cast<double>(k), 1.0);
    const double v = std::fmod(0.5 + a2 * static_cast<double>(k), 1.0);
    x = std::floor(static_cast<float>(u * surface_size));
    y = std::floor(static_cast<float>(v * surface_size));
}

Scene::Scene(const SceneKind& kind, std::size_t target_live)
    : simulation_(create_simulation()), surface_(surface_size, surface_size, black) {
    const Schedule schedule{instances_for(static_cast<double>(target_live), kind.live_per_instance)};
    std::size_t next = 0;
    for (int frame = 0; frame < Schedule::spawn_frames + Schedule::settle_frames; ++frame) {
        const std::size_t end = frame < Schedule::spawn_frames ? schedule.first(frame + 1) : next;
        for (; next < end; ++next) {
            float x = 0.0f;
            float y = 0.0f;
            spawn_point(next, x, y);
            const std::string_view name = kind.names[next % kind.names.size()];
            simulation_->spawn(name, x, y);
            census_.spawn(name, x, y);
        }
        simulation_->update(frame_step);
        census_.update(frame_step);
    }
    fw::Surface twin(surface_size, surface_size, black);
    simulation_->draw(surface_);
    census_.draw(twin);
    require_same_picture(surface_, twin, "the census of " + kind.label);
}

SparksByHandScene::SparksByHandScene(std::size_t instances) : surface_(surface_size, surface_size, black) {
    const Schedule schedule{instances};
    sparks_.reserve(instances);
    for (int frame = 0; frame < Schedule::spawn_frames + Schedule::settle_frames; ++frame) {
        const std::size_t end = frame < Schedule::spawn_frames ? schedule.first(frame + 1) : sparks_.size();
        while (sparks_.size() < end) {
            float x = 0.0f;
            float y = 0.0f;
            spawn_point(sparks_.size(), x, y);
            sparks_.emplace_back(x, y);
        }
        update(frame_step.count());
    }
    draw(surface_);
}

std::size_t SparksByHandScene::live() const noexcept {
    std::size_t total = 0;
    for (const SparksByHand& sparks : sparks_) {
        total += sparks.size();
    }
    return total;
}

void require_same_picture(const fw::Surface& a, const fw::Surface& b, const std::string& what) {
    const std::size_t n = static_cast<std::size_t>(a.width()) * static_cast<std::size_t>(a.height());
    bool same = a.width() == b.width() && a.height() == b.height();
    for (std::size_t i = 0; same && i < n; ++i) {
        same = a.data()[i] == b.data()[i];
    }
    if (!same) {
        std::fprintf(stderr, "benchmark set-up: %s paints different pixels\n", what.c_str());
        std::exit(2);
    }
}

}  // namespace bench
