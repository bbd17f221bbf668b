// Laptop drivers with a second, discrete GPU look these up in the program's
// dynamic symbol table and, when they are 1, run the program on that GPU.
// The link exports them (see CMakeLists.txt); they are never read here.

#include <cstdint>

extern "C" {
__attribute__((visibility("default"))) std::int32_t NvOptimusEnablement = 1;
__attribute__((visibility("default"))) std::int32_t AmdPowerXpressRequestHighPerformance = 1;
}
