#include "workers.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace particles::detail {

struct Workers::Team {
    explicit Team(int size) : size(size), owner(static_cast<long>(::getpid())) {}

    // Whether this is the process that started the threads.
    bool in_owner() const noexcept { return static_cast<long>(::getpid()) == owner; }

    // The tasks of the current batch that fall to `member`.
    void run_member(int member) const {
        for (std::size_t i = static_cast<std::size_t>(member); i < tasks; i += static_cast<std::size_t>(size)) {
            task(context, i);
        }
    }

    // A worker thread's loop: a share of every batch until stopped.
    void work(const std::stop_token& stop, int member) {
        std::uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock lock(mutex);
                if (!wake.wait(lock, stop, [&] { return batch != seen; })) {
                    return;  // stop requested
                }
                seen = batch;
            }
            // The batch's fields stay as they are until every member is done.
            run_member(member);
            bool last = false;
            {
                const std::lock_guard lock(mutex);
                last = --busy == 0;
            }
            if (last) {
                done.notify_one();
            }
        }
    }

    const int size;
    const long owner;  // the process id of the team's threads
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
    // The stop requests wake the waits through their stop tokens; joining is
    // the jthreads' own destruction.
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
    {
        const std::lock_guard lock(team.mutex);
        team.tasks = tasks;
        team.task = task;
        team.context = context;
        team.busy = size_ - 1;
        ++team.batch;
    }
    team.wake.notify_all();
    team.run_member(0);
    std::unique_lock lock(team.mutex);
    team.done.wait(lock, [&team] { return team.busy == 0; });
}

}  // namespace particles::detail
