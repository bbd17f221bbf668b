#include "particle_game.h"

#include <exception>
#include <iostream>

int main() {
    try {
        ParticleGame game;
        game.run();
    } catch (const std::exception& ex) {
        std::cerr << "Error while running game:\n" << ex.what() << "\n";
        return -1;
    }
    return 0;
}
