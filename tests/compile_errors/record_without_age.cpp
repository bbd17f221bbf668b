// expect: the Particle record of an emitter's particle type must have a float member age
#include "effect_snippet.h"

// A hand-written particle type, like ExampleParticleType.
struct Dot {
#ifdef EMBERFX_MISTAKE
    float life;  // the emitter reads `age`
#else
    float age;
#endif
    float x;
    float y;

    void update(float) {}
    particles::Vec2 position() const {
        return {x, y};
    }
};

struct DotType {
    using Particle = Dot;

    template <class E>
    Dot make_particle(E&, float x, float y) const {
        return Dot{0.0f, x, y};
    }
};

inline constexpr SystemDefinition<EmitterDescrContinuous<DotType>> dots{
    "dots",
    {.type = {}, .rate = 10.0f},
};

void use() {
    register_effect(dots);
}
