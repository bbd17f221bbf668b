#pragma once
// Where the pictures of a run go, and the camera that takes them.
//
// A run (a scenario of spawns or a replayed session) tells its Camera after
// every update; the camera takes the pictures asked for and hands each to a
// FrameSink, which builds the file (one PNG picture, a PNG contact sheet or
// a GIF animation) and writes it to a ByteOutput.

#include <render/byte_output.h>
#include <render/options.h>

#include <framework/surface.h>
#include <particles/simulation.h>

#include <memory>

namespace render {

class FrameSink {
public:
    FrameSink() = default;
    FrameSink(const FrameSink&) = delete;
    FrameSink& operator=(const FrameSink&) = delete;
    virtual ~FrameSink() = default;

    // The picture after `frame` updates, when `time` seconds of simulated
    // time have passed since the start (the sum of the updates' steps). The
    // sink may keep or change it.
    virtual void add(fw::Surface picture, int frame, double time) = 0;

    // Writes what is left of the file once every picture has been added.
    // Throws std::runtime_error if it cannot be encoded, and what the
    // output throws.
    virtual void finish() = 0;
};

// Takes a run's pictures: with `every` 0 one at the end, otherwise one after
// every every-th update. A picture is a black width x height surface with
// the simulation's draw over it, enlarged by scale_power.
class Camera {
public:
    Camera(FrameSink& sink, int width, int height, int scale_power, int every);

    // After each update, of `dt` seconds.
    void updated(const particles::ParticleSimulation& simulation, float dt);
    // After the run's last call.
    void finish(const particles::ParticleSimulation& simulation);

    int updates() const noexcept { return updates_; }

private:
    void take(const particles::ParticleSimulation& simulation);

    FrameSink& sink_;
    fw::Surface surface_;
    int scale_power_;
    int every_;
    int updates_ = 0;
    double time_ = 0.0;  // the float steps summed in double: exact for fewer than 2^29 of them
};

// The sink for the file options.out names, writing to `out`: a GifSink for
// a GIF, animated with options.every; otherwise with options.every a
// SheetSink for the pictures of `updates` updates, without it a
// PictureSink.
std::unique_ptr<FrameSink> make_sink(const Options& options, int updates, ByteOutput& out);

}  // namespace render
