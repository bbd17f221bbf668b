// expect: the particle type of an emitter descriptor must offer make_particle(engine) or make_particle(engine, x, y) returning its Particle
#include "effect_snippet.h"

struct Dot {
    float age;
    float x;
    float y;

    void update(float) {}
    particles::Vec2 position() const { return {x, y}; }
};

// A hand-written particle type whose maker has the wrong name.
struct DotType {
    using Particle = Dot;

    template <class E>
#ifdef EMBERFX_MISTAKE
    Dot make(E&, float x, float y) const {
#else
    Dot make_particle(E&, float x, float y) const {
#endif
        return Dot{0.0f, x, y};
}
}
;

inline constexpr SystemDefinition<EmitterDescrContinuous<DotType>> dots{
    "dots",
    {.type = {}, .rate = 10.0f},
};

void use() {
    register_effect(dots);
}
