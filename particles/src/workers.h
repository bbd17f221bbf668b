#pragma once
// Workers: a fixed team of threads that runs one batch of tasks at a time.
//
// run(tasks, fn) calls fn(i) once for every i in [0, tasks) and returns when
// all calls have returned. The calling thread takes part: with a team of n
// (n - 1 worker threads and the caller), task i runs on member i % n, so the
// split of the work is fixed by the task count alone. Tasks must not throw.
// The workers wait on a condition variable between batches and stop when the
// team is destroyed. Nothing here allocates after construction.
//
// A child process made by fork() inherits the team but not its threads: in
// the child, run() does every task on the calling thread (the same results,
// since the split is fixed by the task count), and destruction lets go of the
// team's threads and their mutex and condition variables without touching
// them (the threads are not there to join, and the condition variables
// still count them as waiting): a few hundred bytes stay allocated.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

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

    // What the threads share with the caller.
    struct Team {
        std::mutex mutex;
        std::condition_variable_any wake;  // a new batch, or stop
        std::condition_variable done;      // a member finished its share
        std::uint64_t batch = 0;           // counts the batches started
        int busy = 0;                      // workers still on the current batch
        std::size_t tasks = 0;
        Task task = nullptr;
        void* context = nullptr;
        std::vector<std::jthread> threads;  // last: they stop before the rest goes
    };

    void run_erased(std::size_t tasks, Task task, void* context);
    void work(const std::stop_token& stop, int member);
    void run_member(int member) const;

    // Whether this is the process that started the threads.
    bool in_owner() const noexcept;

    int size_;
    long owner_;  // the process id of the team's threads
    std::unique_ptr<Team> team_;
};

}  // namespace particles::detail
