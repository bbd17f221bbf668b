/*
 * Counts simulation updates and passes drawn, scaled pictures to a sink, either at a regular
 * interval or once at the end, and chooses the sink that fits the options.
 */
#include <render/frame_sink.h>
#include <render/gif_file.h>
#include <render/picture_sink.h>
#include <render/sheet.h>
#include <render/sheet_sink.h>

namespace render {

Camera::Camera(FrameSink& sink, int width, int height, int scale_power, int every)
    : sink_(sink), surface_(width, height, fw::Color{}), scale_power_(scale_power), every_(every) {}

void Camera::updated(const particles::ParticleSimulation& simulation, float dt) {
    ++updates_;
    time_ += static_cast<double>(dt);
    // The test for > 0 comes first because a remainder by zero is undefined.
    if (every_ > 0 && updates_ % every_ == 0) {
        take(simulation);
    }
}

void Camera::finish(const particles::ParticleSimulation& simulation) {
    if (every_ == 0) {
        take(simulation);
    }
}

void Camera::take(const particles::ParticleSimulation& simulation) {
    // The surface is reused, so the previous picture is cleared first.
    surface_.fill(fw::Color{});
    simulation.draw(surface_);
    sink_.add(scaled(surface_, scale_power_), updates_, time_);
}

std::unique_ptr<FrameSink> make_sink(const Options& options, int updates, ByteOutput& out) {
    if (output_format(options.out) == Format::gif) {
        return std::make_unique<GifSink>(out, options.every > 0);
    }
    if (options.every > 0) {
        const int scale = 1 << options.scale_power;
        // The division rounds down, as Camera counts: 100 updates with every 30 give 3 pictures,
        // at 30, 60 and 90.
        return std::make_unique<SheetSink>(
            sheet_layout(options.width * scale, options.height * scale, updates / options.every), out);
    }
    return std::make_unique<PictureSink>(out);
}

}  // namespace render
