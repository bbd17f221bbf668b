#pragma once
// The "sparks" effect written out by hand, the way one would write it without
// the library: one plain record, one loop that advances and removes, one loop
// that emits, one loop that plots. It does the same float operations in the
// same order as the composed engine (the record's steps in the order
// lifetime, velocity, acceleration, drag; the back-to-front pass with
// swap-and-pop removal; emission up to the whole part of elapsed x rate; the
// same five engine outputs per new spark), so with the same engine it paints
// exactly the same pixels. The benchmarks time it next to the library's
// "sparks" to show what the composition costs.

#include <framework/surface.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace bench {

// One spark: the same ten floats, in the same order, as the library's record.
struct Spark {
    float age;
    float inv_lifetime;
    float x;
    float y;
    float vx;
    float vy;
    float ax;
    float ay;
    float drag_x;
    float drag_y;
};

// One live "sparks" instance at a fixed origin.
class SparksByHand {
public:
    SparksByHand(float x, float y) : origin_x_(x), origin_y_(y) {}

    void update(float dt, std::mt19937& engine) {
        elapsed_ += dt;
        for (std::size_t i = sparks_.size(); i-- > 0;) {
            Spark& s = sparks_[i];
            s.age = s.age + s.inv_lifetime * dt;
            s.x = s.x + s.vx * dt;
            s.y = s.y + s.vy * dt;
            s.vx = s.vx + s.ax * dt;
            s.vy = s.vy + s.ay * dt;
            float factor = 1.0f - dt * s.drag_x;
            if (!(factor > 0.0f)) {
                factor = 0.0f;
            }
            s.vx = s.vx * factor;
            factor = 1.0f - dt * s.drag_y;
            if (!(factor > 0.0f)) {
                factor = 0.0f;
            }
            s.vy = s.vy * factor;
            if (s.age < 1.0f) {
                continue;
            }
            s = sparks_.back();
            sparks_.pop_back();
        }
        const int target = static_cast<int>(elapsed_ * rate);
        while (emitted_ < target) {
            ++emitted_;
            sparks_.push_back(make_spark(engine));
        }
    }

    void draw(fw::Surface& surface) const {
        const int width = surface.width();
        const int height = surface.height();
        if (width <= 0 || height <= 0) {
            return;
        }
        // trunc(x) lies in [0, width) exactly when x lies in (-1, width);
        // comparing the floats first also rejects NaN and huge values.
        const float fw = static_cast<float>(width);
        const float fh = static_cast<float>(height);
        fw::Color* pixels = surface.data();
        for (const Spark& s : sparks_) {
            if (s.x > -1.0f && s.x < fw && s.y > -1.0f && s.y < fh) {
                const int ix = static_cast<int>(s.x);
                const int iy = static_cast<int>(s.y);
                pixels[static_cast<std::ptrdiff_t>(iy) * width + ix] = white;
            }
        }
    }

    std::size_t size() const noexcept { return sparks_.size(); }

private:
    static constexpr float rate = 120.0f;
    static constexpr fw::Color white{0xFFFFFFFFu};

    // A uniform float in [min, max] from one engine output.
    static float draw(std::mt19937& engine, float min, float max) {
        const auto n = static_cast<std::uint32_t>(engine());
        const float u = static_cast<float>(n) / 4294967296.0f;
        return u * (max - min) + min;
    }

    Spark make_spark(std::mt19937& engine) const {
        Spark s{};
        // The lifetime range lies above 0, so no check for a bad lifetime.
        s.inv_lifetime = 1.0f / draw(engine, 0.2f, 0.4f);
        s.x = draw(engine, -4.0f, 4.0f);
        s.y = draw(engine, -4.0f, 4.0f);
        s.vx = draw(engine, -200.0f, 200.0f);
        s.vy = draw(engine, -200.0f, 200.0f);
        s.ax = 0.5f;
        s.ay = -1500.0f;
        s.drag_x = 3.0f;
        s.drag_y = 3.0f;
        s.x = s.x + origin_x_;
        s.y = s.y + origin_y_;
        return s;
    }

    std::vector<Spark> sparks_;
    float origin_x_;
    float origin_y_;
    float elapsed_ = 0.0f;
    int emitted_ = 0;
};

}  // namespace bench
