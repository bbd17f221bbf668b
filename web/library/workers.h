#pragma once
// Workers in the web build, which has no threads (Emscripten's C++ library
// of this Debian release has no std::jthread or std::stop_token either): the
// interface of particles/src/workers.h, every task run on the caller's
// thread in index order. The split of the work is fixed by the task count
// alone, so every particle, random draw and pixel is the one of any team
// size. The web build compiles the library's sources with this header in
// place of the threaded one.

#include <cstddef>
#include <utility>

namespace particles::detail {

class Workers {
public:
    explicit Workers(int size) : size_(size) {}
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers() = default;

    int size() const noexcept { return size_; }

    // fn(i) for every i in [0, tasks), in order, on this thread.
    template <class F>
    void run(std::size_t tasks, F&& fn) {
        for (std::size_t i = 0; i < tasks; ++i) {
            fn(i);
        }
    }

private:
    int size_;
};

}  // namespace particles::detail
