// The team of a build without threads (the web page; Emscripten's C++
// library of this Debian release has no std::jthread or std::stop_token
// either): every task runs on the caller's thread, in index order, whatever
// the team's size.

#include "workers.h"

namespace particles::detail {

struct Workers::Team {};

Workers::Workers(int size) : size_(size) {}

Workers::~Workers() = default;

void Workers::run_erased(std::size_t tasks, Task task, void* context) {
    for (std::size_t i = 0; i < tasks; ++i) {
        task(context, i);
    }
}

}  // namespace particles::detail
