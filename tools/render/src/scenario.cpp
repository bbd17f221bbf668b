/*
 * Plays timed spawns on a simulation, one fixed-step update at a time, while a Camera turns the
 * run into pictures for a sink. run_scenario does the work: it rejects unknown effect names before
 * the first update, then for each frame makes the spawns, updates, and tells the camera. render
 * wraps it with a sink that has no output, so the finished surface is taken back from the sink
 * instead of being written.
 */
#include <render/scenario.h>

#include <render/frame_sink.h>
#include <render/picture_sink.h>
#include <render/progress.h>
#include <render/sheet.h>
#include <render/sheet_sink.h>

#include <text/quote.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace render {

SimulationPtr make_simulation() {
    SimulationPtr simulation(create_simulation());
    if (!simulation) {
        throw std::runtime_error("the particle library made no simulation");
    }
    return simulation;
}

std::string unknown_effect_message(std::string_view name, std::span<const std::string_view> effects) {
    return "no such ParticleSystem: " + text::excerpt(name) + " (the effects are " + text::listed(effects) +
           "; see --list)";
}

void check_spawn_names(const particles::ParticleSimulation& simulation, const Options& options) {
    const std::vector<std::string_view>& names = simulation.system_names();
    for (const Spawn& spawn : options.spawns) {
        if (std::find(names.begin(), names.end(), spawn.name) == names.end()) {
            throw std::invalid_argument(unknown_effect_message(spawn.name, names));
        }
    }
}

std::vector<std::string> spawns_outside(const Options& options) {
    std::vector<std::string> warnings;
    const auto width = static_cast<float>(options.width);
    const auto height = static_cast<float>(options.height);
    // With a width of 256, x = -0.5 truncates to column 0 and x = 255.9 to column 255, so both are
    // inside; -1 and 256 are not. The range test is negated as a whole so that a NaN, which fails
    // each comparison, is reported too.
    for (const Spawn& spawn : options.spawns) {
        // The pixel the point truncates to, as the particles' are.
        if (!(spawn.x > -1.0f && spawn.x < width && spawn.y > -1.0f && spawn.y < height)) {
            std::ostringstream text;
            text << "spawn " << printable(spawn.name) << '@' << spawn.x << ',' << spawn.y << " is outside the "
                 << options.width << 'x' << options.height << " surface";
            warnings.push_back(text.str());
        }
    }
    return warnings;
}

void run_scenario(particles::ParticleSimulation& simulation, const Options& options, FrameSink& sink,
                  Progress* progress) {
    check_spawn_names(simulation, options);

    // The spawns in frame order, command-line order kept within a frame.
    std::vector<Spawn> spawns = options.spawns;
    std::stable_sort(spawns.begin(), spawns.end(), [](const Spawn& a, const Spawn& b) { return a.frame < b.frame; });
    auto next_spawn = spawns.begin();

    Camera camera(sink, options.width, options.height, options.scale_power, options.every);
    const particles::Seconds dt(options.dt);
    for (int frame = 0; frame < options.frames; ++frame) {
        // The cursor only moves forward, which relies on the sort above: with spawns at frames 0,
        // 0 and 5 it makes two before the first update, then waits for frame 5.
        for (; next_spawn != spawns.end() && next_spawn->frame == frame; ++next_spawn) {
            simulation.spawn(next_spawn->name, next_spawn->x, next_spawn->y);
        }
        simulation.update(dt);
        camera.updated(simulation, options.dt);
        if (progress != nullptr) {
            progress->frame(frame + 1, options.frames);
        }
    }
    if (progress != nullptr) {
        progress->finish();
    }
    camera.finish(simulation);
}

fw::Surface render(particles::ParticleSimulation& simulation, const Options& options, Progress* progress) {
    if (options.every > 0) {
        const int scale = 1 << options.scale_power;
        // The camera hands over enlarged pictures, so tiles are laid out at the scaled size. The
        // division drops a partial interval: 120 frames with every 50 make 2 tiles.
        SheetSink sheet(sheet_layout(options.width * scale, options.height * scale, options.frames / options.every));
        run_scenario(simulation, options, sheet, progress);
        return sheet.take_sheet();
    }
    PictureSink picture;
    run_scenario(simulation, options, picture, progress);
    return picture.take_picture();
}

}  // namespace render
