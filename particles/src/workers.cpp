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
// after its share of a batch (the next one of the frame usually follows
// within the caller's serial part), the caller while the workers finish
// theirs. Long enough to cover the hand-offs inside a frame of a few hundred
// thousand records, short enough that an idle team costs nothing measurable
// a few frames later (bench/team_bench.cpp measures both).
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

// The hand-off, without locks while the members spin. One word, `claim`,
// holds the current batch's number (40 bits), its task count (12 bits) and
// the next task to be taken (12 bits); every member, the caller too, takes
// tasks by compare-and-swap on it until none is left, so a member that is
// slow to wake (asleep, or off its CPU on a busy machine) holds nothing up:
// the others take its tasks. Which member runs a task never matters: a task
// is given its index alone.
//
// - The caller writes the batch's fields (task, context, first) and sets
//   `finished` to 0, then stores the new `claim` (seq_cst, a release of the
//   fields). A member whose compare-and-swap takes a task from that value
//   or a later one (acq_rel) reads the fields the caller wrote. The caller
//   rewrites them only once every task of the batch is finished, so they
//   stay as they are while any member that took a task reads them.
// - A member that took a task runs it, then increments `finished` (seq_cst,
//   a release of the task's writes); the caller's load of the full count
//   (acquire) sees every write of the batch before it returns.
// - A member that finds no task to take waits for the next batch: it spins
//   for spin_time, then sleeps on a condition variable under `mutex`. The
//   sleeping worker adds itself to `sleepers` and then tests `claim`, both
//   seq_cst and under the mutex; the caller stores `claim` and then reads
//   `sleepers`, both seq_cst: in their single total order one of the two
//   sees the other, so either the worker sees the new batch and does not
//   sleep, or the caller sees a sleeper, takes the mutex (which the worker
//   holds from its test until it waits) and notifies it. The caller and the
//   member that finishes the last task do the same with `caller_sleeps` and
//   `finished`.
// - A member that read `claim` long ago and is then held off its CPU cannot
//   take a task of a later batch by mistake: its compare-and-swap fails
//   unless the word is unchanged, batch number and all, which would take
//   2^40 batches in between.
struct Workers::Team {
    explicit Team(int size)
        : size(size),
          owner(static_cast<long>(::getpid())),
          spin(size <= usable_cpus() ? spin_time : std::chrono::microseconds{0}) {}

    // The fields of `claim`.
    static constexpr int index_bits = 12;
    static constexpr std::uint64_t index_mask = (std::uint64_t{1} << index_bits) - 1;
    // The most tasks of one batch; a run of more is cut into batches.
    static constexpr std::size_t max_tasks = index_mask;
    static std::uint64_t batch_of(std::uint64_t word) noexcept { return word >> (2 * index_bits); }
    static std::size_t tasks_of(std::uint64_t word) noexcept { return (word >> index_bits) & index_mask; }
    static std::size_t next_of(std::uint64_t word) noexcept { return word & index_mask; }

    // Whether this is the process that started the threads.
    bool in_owner() const noexcept { return static_cast<long>(::getpid()) == owner; }

    // Takes and runs the tasks of batch `batch` that are left, and returns
    // when none is.
    void take_tasks(std::uint64_t batch) {
        std::uint64_t word = claim.load(std::memory_order_acquire);
        while (batch_of(word) == batch && next_of(word) < tasks_of(word)) {
            if (!claim.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
                continue;  // `word` is the new value
            }
            task(context, first + next_of(word));
            if (finished.fetch_add(1, std::memory_order_seq_cst) + 1 == tasks_of(word) &&
                caller_sleeps.load(std::memory_order_seq_cst)) {
                const std::lock_guard lock(mutex);
                done.notify_one();
            }
            word = claim.load(std::memory_order_acquire);
        }
    }

    // Waits for a batch after `seen` and sets `seen` to it: false when
    // stopped.
    bool next_batch(const std::stop_token& stop, std::uint64_t& seen) {
        const auto started = [&] {
            return batch_of(claim.load(std::memory_order_acquire)) != seen || stop.stop_requested();
        };
        if (!spin_until(spin, started)) {
            std::unique_lock lock(mutex);
            sleepers.fetch_add(1, std::memory_order_seq_cst);
            wake.wait(lock, stop, [&] { return batch_of(claim.load(std::memory_order_seq_cst)) != seen; });
            sleepers.fetch_sub(1, std::memory_order_relaxed);
        }
        if (stop.stop_requested()) {
            return false;
        }
        seen = batch_of(claim.load(std::memory_order_acquire));
        return true;
    }

    // A worker thread's loop: tasks of every batch it sees until stopped.
    void work(const std::stop_token& stop) {
        std::uint64_t seen = 0;
        while (next_batch(stop, seen)) {
            take_tasks(seen);
        }
    }

    // The caller's side of a batch of `count` tasks (1 to max_tasks), the
    // first of them `from`.
    void run(std::size_t from, std::size_t count, Task run_task, void* run_context) {
        task = run_task;
        context = run_context;
        first = from;
        finished.store(0, std::memory_order_relaxed);
        const std::uint64_t batch = batch_of(claim.load(std::memory_order_relaxed)) + 1;
        claim.store((batch << (2 * index_bits)) | (std::uint64_t{count} << index_bits), std::memory_order_seq_cst);
        if (sleepers.load(std::memory_order_seq_cst) > 0) {
            const std::lock_guard lock(mutex);
            wake.notify_all();
        }
        take_tasks(batch);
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

    // Each counter on a cache line of its own: the members spin on `claim`
    // while they write `finished`.
    alignas(64) std::atomic<std::uint64_t> claim{0};   // batch, task count, next task
    alignas(64) std::atomic<std::size_t> finished{0};  // tasks of the batch finished
    alignas(64) std::atomic<int> sleepers{0};          // workers asleep on `wake`
    std::atomic<bool> caller_sleeps{false};            // the caller is asleep on `done`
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
    for (int k = 1; k < size; ++k) {
        team.threads.emplace_back([&team](const std::stop_token& stop) { team.work(stop); });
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
