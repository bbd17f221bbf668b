#include <render/frame_sink.h>
#include <render/gif_file.h>
#include <render/png_file.h>

#include <cassert>
#include <utility>

namespace render {

Camera::Camera(FrameSink& sink, int width, int height, int scale_power, int every)
    : sink_(sink), surface_(width, height, fw::Color{}), scale_power_(scale_power), every_(every) {}

void Camera::updated(const particles::ParticleSimulation& simulation, float dt) {
    ++updates_;
    time_ += static_cast<double>(dt);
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
    surface_.fill(fw::Color{});
    simulation.draw(surface_);
    sink_.add(scaled(surface_, scale_power_), updates_, time_);
}

void PictureSink::add(fw::Surface picture, int /*frame*/, double /*time*/) {
    picture_ = std::move(picture);
}

std::vector<unsigned char> PictureSink::file() {
    return encode_png(picture_);
}

SheetSink::SheetSink(const SheetLayout& layout) : layout_(layout), sheet_(blank_sheet(layout)) {}

void SheetSink::add(fw::Surface picture, int frame, double /*time*/) {
    assert(tiles_ < layout_.tiles);
    draw_label(picture, frame);
    place_tile(sheet_, layout_, tiles_++, picture);
}

std::vector<unsigned char> SheetSink::file() {
    return encode_png(sheet_);
}

std::unique_ptr<FrameSink> make_sink(const Options& options, int updates) {
    if (output_format(options.out) == Format::gif) {
        return std::make_unique<GifSink>(options.every > 0);
    }
    if (options.every > 0) {
        const int scale = 1 << options.scale_power;
        return std::make_unique<SheetSink>(
            sheet_layout(options.width * scale, options.height * scale, updates / options.every));
    }
    return std::make_unique<PictureSink>();
}

}  // namespace render
