// emberfx-render: runs the library's effects without a window and writes
// PNG pictures of them. See usage() for the command line.

#include <render/options.h>
#include <render/png_file.h>
#include <render/progress.h>
#include <render/scenario.h>

#include <exception>
#include <iostream>
#include <string_view>
#include <vector>

#include <unistd.h>

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    render::Options options;
    try {
        options = render::parse_options(args);
    } catch (const render::UsageError& error) {
        std::cerr << "emberfx-render: " << error.what() << "\n\n" << render::usage();
        return 2;
    }
    if (options.help) {
        std::cout << render::usage();
        return 0;
    }
    try {
        render::SimulationPtr simulation = render::make_simulation();
        if (options.list) {
            for (const std::string_view name : simulation->system_names()) {
                std::cout << name << '\n';
            }
            return 0;
        }
        render::check_spawn_names(*simulation, options);
        // Made before rendering, so an unwritable place fails at once.
        render::AtomicFile out(options.out);
        fw::Surface picture;
        {
            render::Progress progress(std::cerr, ::isatty(STDERR_FILENO) == 1);
            picture = render::render(*simulation, options, &progress);
        }
        out.commit(render::encode_png(picture));
    } catch (const std::exception& error) {
        std::cerr << "emberfx-render: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
