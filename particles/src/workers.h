#pragma once
// Workers: a fixed team of threads that runs one batch of tasks at a time.
//
// run(tasks, fn) calls fn(i) once for every i in [0, tasks) and returns when
// all calls have returned. The calling thread takes part: with a team of n
// (n - 1 worker threads and the caller), member i % n takes task i, then
// any task another member has not taken yet, so a member slow to wake holds
// nothing up. Which member runs a task never matters: fn is given the index
// alone, and the split of the work is fixed by the task count. Tasks must not throw. Between batches a worker
// spins for up to 300 microseconds (not at all when the team has more
// members than the CPUs it may run on), then sleeps on a condition
// variable; the team stops when it is destroyed. Handing a batch to
// spinning workers takes no lock and no system call. Nothing here allocates
// after construction.
//
// A child process made by fork() inherits the team but not its threads: in
// the child, run() does every task on the calling thread (the same results,
// since the split is fixed by the task count), and destruction lets go of the
// team's threads and their mutex and condition variables without touching
// them (the threads are not there to join, and the condition variables
// still count them as waiting): a few hundred bytes stay allocated.
//
// Two sources define the team: workers.cpp with threads, and
// workers_one_thread.cpp, for builds without threads (the web page), where
// every task runs on the caller's thread in index order, whatever the size.
// The split of the work is fixed by the task count alone, so every particle,
// random draw and pixel is the one of any team size in either.

#include <cstddef>
#include <memory>
#include <type_traits>

namespace particles::detail {

class Workers {
public:
    // A team of `size` members, size - 1 of them new threads (size >= 1).
    explicit Workers(int size);
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers();

    int size() const noexcept { return size_; }

    // fn(i) for every i in [0, tasks), spread over the team; returns once all
    // have run. fn must be callable as fn(std::size_t) and must not throw.
    template <class F>
    void run(std::size_t tasks, F&& fn) {
        using Fn = std::remove_reference_t<F>;
        run_erased(
            tasks, [](void* context, std::size_t i) { (*static_cast<Fn*>(context))(i); },
            const_cast<void*>(static_cast<const void*>(&fn)));
    }

private:
    using Task = void (*)(void* context, std::size_t index);

    // The threads and what they share with the caller; none in the team
    // without threads.
    struct Team;

    void run_erased(std::size_t tasks, Task task, void* context);

    int size_;
    std::unique_ptr<Team> team_;
};

}  // namespace particles::detail
