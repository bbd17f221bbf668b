#include <render/scenario.h>

#include <render/progress.h>
#include <render/sheet.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace render {

SimulationPtr make_simulation() {
    SimulationPtr simulation(create_simulation());
    if (!simulation) {
        throw std::runtime_error("the particle library made no simulation");
    }
    return simulation;
}

void check_spawn_names(const particles::ParticleSimulation& simulation, const Options& options) {
    const std::vector<std::string_view>& names = simulation.system_names();
    for (const Spawn& spawn : options.spawns) {
        if (std::find(names.begin(), names.end(), spawn.name) == names.end()) {
            std::string known;
            for (const std::string_view name : names) {
                known += known.empty() ? "" : ", ";
                known += name;
            }
            throw std::invalid_argument("no such ParticleSystem: " + printable(spawn.name) + " (the effects are " +
                                        known + "; see --list)");
        }
    }
}

std::vector<std::string> spawns_outside(const Options& options) {
    std::vector<std::string> warnings;
    const auto width = static_cast<float>(options.width);
    const auto height = static_cast<float>(options.height);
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

namespace {

fw::Surface picture(const particles::ParticleSimulation& simulation, fw::Surface& surface, int scale_power) {
    surface.fill(fw::Color{});
    simulation.draw(surface);
    return scaled(surface, scale_power);
}

}  // namespace

fw::Surface render(particles::ParticleSimulation& simulation, const Options& options, Progress* progress) {
    check_spawn_names(simulation, options);

    // The spawns in frame order, command-line order kept within a frame.
    std::vector<Spawn> spawns = options.spawns;
    std::stable_sort(spawns.begin(), spawns.end(), [](const Spawn& a, const Spawn& b) { return a.frame < b.frame; });
    auto next_spawn = spawns.begin();

    fw::Surface surface(options.width, options.height, fw::Color{});
    const int scale = 1 << options.scale_power;
    SheetLayout layout;
    fw::Surface sheet;
    if (options.every > 0) {
        layout = sheet_layout(options.width * scale, options.height * scale, options.frames / options.every);
        sheet = blank_sheet(layout);
    }

    const particles::Seconds dt(options.dt);
    for (int frame = 0; frame < options.frames; ++frame) {
        for (; next_spawn != spawns.end() && next_spawn->frame == frame; ++next_spawn) {
            simulation.spawn(next_spawn->name, next_spawn->x, next_spawn->y);
        }
        simulation.update(dt);
        const int done = frame + 1;
        if (options.every > 0 && done % options.every == 0) {
            fw::Surface tile = picture(simulation, surface, options.scale_power);
            draw_label(tile, done);
            place_tile(sheet, layout, done / options.every - 1, tile);
        }
        if (progress != nullptr) {
            progress->frame(done, options.frames);
        }
    }
    if (progress != nullptr) {
        progress->finish();
    }
    return options.every > 0 ? std::move(sheet) : picture(simulation, surface, options.scale_power);
}

}  // namespace render
