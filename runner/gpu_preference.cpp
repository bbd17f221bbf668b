// Laptop drivers with a second, discrete GPU look these up in the program's
// dynamic symbol table and, when they are 1, run the program on that GPU.
// The link exports them (see CMakeLists.txt); they are never read here.

#include <cstdint>

// AddressSanitizer would pad the two globals with red zones, which changes
// their symbol size; drivers expect 4-byte objects.
#if defined(__clang__)
#    define EMBERFX_DRIVER_HINT __attribute__((visibility("default"), no_sanitize("address")))
#else
#    define EMBERFX_DRIVER_HINT __attribute__((visibility("default")))
#endif

extern "C" {
EMBERFX_DRIVER_HINT std::int32_t NvOptimusEnablement = 1;
EMBERFX_DRIVER_HINT std::int32_t AmdPowerXpressRequestHighPerformance = 1;
}
