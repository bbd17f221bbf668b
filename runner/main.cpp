#include "particle_game.h"

#include <exception>
#include <iostream>
#include <string_view>

namespace {

constexpr std::string_view usage =
    "usage: flarebox [--help]\n"
    "An interactive sandbox of the emberfx particle effects, in a window.\n"
    "\n"
    "  A or left arrow    previous effect      D or right arrow   next effect\n"
    "  left mouse button  spawn the effect     F5                 remove all effects\n"
    "  F9                 toggle vertical sync Escape             quit\n"
    "\n"
    "Needs a display (X11 or Wayland) with OpenGL 3.3; EMBERFX_THREADS sets the\n"
    "number of threads of the particle library (default 1).\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const std::string_view option = argv[1];
        if (argc == 2 && option == "--help") {
            std::cout << usage;
            std::cout.flush();
            return std::cout ? 0 : 1;
        }
        std::cerr << "flarebox: unknown option or argument\n\n" << usage;
        return 2;
    }
    try {
        ParticleGame game;
        game.run();
    } catch (const std::exception& ex) {
        std::cerr << "Error while running game:\n" << ex.what() << "\n";
        return -1;
    }
    return 0;
}
