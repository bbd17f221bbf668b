#include "workers.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace particles::detail {

namespace {

// How long a member spins on the team's counters before it sleeps: a worker
// after a batch (the next one of the frame follows within the caller's
// serial part, a few hundred microseconds from 65 thousand records on), the
// caller while the workers finish their tasks. Measured by
// bench/team_bench.cpp: a hand-off to spinning workers takes 0.25 to 2.2
// us, one to workers asleep 10 to 75 us; with a spin of 100 us the split
// frame of 65 thousand records woke a sleeping team and lost (1.14 to 1.28
// times the frame on one thread, on a busy machine), with 300 us it did
// not. An idle team costs nothing: after the spin every worker sleeps.
constexpr std::chrono::microseconds spin_time{300};

// A hint to the core that this thread spins on a load.
inline void relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#endif
}

// Spins until done() or the spin time is over; whether done() held.
template <class Done>
bool spin_until(std::chrono::microseconds budget, Done done) {
    if (done()) {
        return true;
    }
    if (budget.count() == 0) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + budget;
    for (;;) {
        // The clock is read every 64 relaxes (a few hundred ns).
        for (int k = 0; k < 64; ++k) {
            relax();
            if (done()) {
                return true;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return done();
        }
    }
}

// The CPUs this thread may run on.
int usable_cpus() noexcept {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) {
        return 1;
    }
    return CPU_COUNT(&set);
}

}  // namespace

// The hand-off, without locks while the members spin. `current` holds the
// current batch's number (48 bits) and its task count (16 bits), and every
// task has a word, `taken`, that holds the last batch it was taken in. A
// member takes a task by compare-and-swap on its word, its own tasks first
// (task i is member i % size's, the same every batch, so that a member goes
// on with the records it had in its cache), then any other left untaken: a
// member slow to wake (asleep, or off its CPU on a busy machine) holds
// nothing up, the others run its tasks. Which member runs a task never
// matters: a task is given its index alone.
//
// - The caller writes the batch's fields (task, context, first) and sets
//   `finished` to 0, then stores the new `current` (seq_cst, a release of
//   the fields).
// - A member that has read batch b takes task i by raising taken[i] from
//   below b to b, then reads `current` again (both seq_cst): only if it is
//   still batch b is the task its to run, and that load (an acquire of the
//   caller's store) shows it the fields. A member that read b long ago and
//   was then held off its CPU may raise a word to b while a later batch is
//   current: it finds the later batch and runs nothing, and the word, below
//   that batch, is still there to take. While batch b is current, raising a
//   word from below b is taking a task nobody has: the batch cannot end
//   without it, so `current` cannot move on in between.
// - The caller rewrites the fields only once every task of the batch is
//   finished, so they stay as they are while any member runs a task.
// - A member that ran a task increments `finished` (seq_cst, a release of
//   the task's writes); the caller's load of the full count (acquire) sees
//   every write of the batch before it returns.
// - A member with no task left waits for the next batch: it spins for
//   spin_time, then sleeps on a condition variable under `mutex`. The
//   sleeping worker adds itself to `sleepers` and then tests `current`,
//   both seq_cst and under the mutex; the caller stores `current` and then
//   reads `sleepers`, both seq_cst: in their single total order one of the
//   two sees the other, so either the worker sees the new batch and does
//   not sleep, or the caller sees a sleeper, takes the mutex (which the
//   worker holds from its test until it waits) and notifies it. The caller
//   and the member that finishes the last task do the same with
//   `caller_sleeps` and `finished`.
struct Workers::Team {
    explicit Team(int size)
        : size(size),
          owner(static_cast<long>(::getpid())),
          spin(size <= usable_cpus() ? spin_time : std::chrono::microseconds{0}),
          taken(std::make_unique<std::atomic<std::uint64_t>[]>(max_tasks)) {}

    // The fields of `current`.
    static constexpr int count_bits = 16;
    // The most tasks of one batch; a run of more is cut into batches.
    static constexpr std::size_t max_tasks = 1024;
    static std::uint64_t batch_of(std::uint64_t word) noexcept { return word >> count_bits; }
    static std::size_t tasks_of(std::uint64_t word) noexcept {
        return static_cast<std::size_t>(word & ((std::uint64_t{1} << count_bits) - 1));
    }

    // Whether this is the process that started the threads.
    bool in_owner() const noexcept { return static_cast<long>(::getpid()) == owner; }

    // Takes task i of batch `batch`: whether it is this member's to run.
    bool take(std::size_t i, std::uint64_t batch) {
        std::uint64_t last = taken[i].load(std::memory_order_relaxed);
        while (last < batch) {
            if (taken[i].compare_exchange_weak(last, batch, std::memory_order_seq_cst, std::memory_order_relaxed)) {
                return batch_of(current.load(std::memory_order_seq_cst)) == batch;
            }
        }
        return false;
    }

    // Runs task i of a batch of `tasks`, taken.
    void run_task(std::size_t i, std::size_t tasks) {
        task(context, first + i);
        if (finished.fetch_add(1, std::memory_order_seq_cst) + 1 == tasks &&
            caller_sleeps.load(std::memory_order_seq_cst)) {
            const std::lock_guard lock(mutex);
            done.notify_one();
        }
    }

    // The tasks of the batch in `word` that `member` takes: its own, then
    // those of the others that are left.
    void take_tasks(int member, std::uint64_t word) {
        const std::uint64_t batch = batch_of(word);
        const std::size_t tasks = tasks_of(word);
        const auto step = static_cast<std::size_t>(size);
        const auto own = static_cast<std::size_t>(member);
        for (std::size_t i = own; i < tasks; i += step) {
            if (take(i, batch)) {
                run_task(i, tasks);
            }
        }
        for (std::size_t i = 0; i < tasks; ++i) {
            if (i % step != own && take(i, batch)) {
                run_task(i, tasks);
            }
        }
    }

    // Waits for a batch after `seen` and sets `seen` to it: false when
    // stopped.
    bool next_batch(const std::stop_token& stop, std::uint64_t& seen) {
        const auto started = [&] { return current.load(std::memory_order_acquire) != seen || stop.stop_requested(); };
        if (!spin_until(spin, started)) {
            std::unique_lock lock(mutex);
            sleepers.fetch_add(1, std::memory_order_seq_cst);
            wake.wait(lock, stop, [&] { return current.load(std::memory_order_seq_cst) != seen; });
            sleepers.fetch_sub(1, std::memory_order_relaxed);
        }
        if (stop.stop_requested()) {
            return false;
        }
        seen = current.load(std::memory_order_acquire);
        return true;
    }

    // A worker thread's loop: tasks of every batch it sees until stopped.
    void work(const std::stop_token& stop, int member) {
        std::uint64_t seen = 0;
        while (next_batch(stop, seen)) {
            take_tasks(member, seen);
        }
    }

    // The caller's side of a batch of `count` tasks (1 to max_tasks), the
    // first of them `from`.
    void run(std::size_t from, std::size_t count, Task run_task, void* run_context) {
        task = run_task;
        context = run_context;
        first = from;
        finished.store(0, std::memory_order_relaxed);
        const std::uint64_t word = ((batch_of(current.load(std::memory_order_relaxed)) + 1) << count_bits) | count;
        current.store(word, std::memory_order_seq_cst);
        if (sleepers.load(std::memory_order_seq_cst) > 0) {
            const std::lock_guard lock(mutex);
            wake.notify_all();
        }
        take_tasks(0, word);
        const auto all_done = [&] { return finished.load(std::memory_order_acquire) == count; };
        if (!spin_until(spin, all_done)) {
            std::unique_lock lock(mutex);
            caller_sleeps.store(true, std::memory_order_seq_cst);
            done.wait(lock, [&] { return finished.load(std::memory_order_seq_cst) == count; });
            caller_sleeps.store(false, std::memory_order_relaxed);
        }
    }

    const int size;
    const long owner;  // the process id of the team's threads
    // No spinning when the team has more members than the CPUs it may run
    // on: a spinning member would then keep a working one off its CPU.
    const std::chrono::microseconds spin;

    // Each counter on a cache line of its own: the members spin on `current`
    // while they write `finished`.
    alignas(64) std::atomic<std::uint64_t> current{0};  // the batch and its task count
    alignas(64) std::atomic<std::size_t> finished{0};   // tasks of the batch finished
    alignas(64) std::atomic<int> sleepers{0};           // workers asleep on `wake`
    std::atomic<bool> caller_sleeps{false};             // the caller is asleep on `done`
    // Per task, the last batch that took it (max_tasks of them, 0 at first).
    const std::unique_ptr<std::atomic<std::uint64_t>[]> taken;
    // The current batch, written by the caller before it starts the batch.
    Task task = nullptr;
    void* context = nullptr;
    std::size_t first = 0;  // the index of the batch's first task

    std::mutex mutex;
    std::condition_variable_any wake;   // a new batch, or stop
    std::condition_variable done;       // the last task of the batch is finished
    std::vector<std::jthread> threads;  // last: they stop before the rest goes
};

Workers::Workers(int size) : size_(size), team_(std::make_unique<Team>(size)) {
    Team& team = *team_;
    team.threads.reserve(static_cast<std::size_t>(size - 1));
    for (int member = 1; member < size; ++member) {
        team.threads.emplace_back([&team, member](const std::stop_token& stop) { team.work(stop, member); });
    }
}

Workers::~Workers() {
    if (!team_->in_owner()) {
        // A child of fork(): the threads are the parent's, and the team is
        // let go of whole, never to be touched again.
        static_cast<void>(team_.release());
        return;
    }
    for (std::jthread& thread : team_->threads) {
        thread.request_stop();
    }
    // The stop requests wake the waits through their stop tokens, and end
    // the spins, which test them; joining is the jthreads' own destruction.
    team_->threads.clear();
}

void Workers::run_erased(std::size_t tasks, Task task, void* context) {
    Team& team = *team_;
    if (size_ == 1 || tasks <= 1 || !team.in_owner()) {
        for (std::size_t i = 0; i < tasks; ++i) {
            task(context, i);
        }
        return;
    }
    for (std::size_t from = 0; from < tasks; from += Team::max_tasks) {
        team.run(from, std::min(tasks - from, Team::max_tasks), task, context);
    }
}

}  // namespace particles::detail
