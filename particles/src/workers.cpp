#include "workers.h"

#include <unistd.h>

namespace particles::detail {

Workers::Workers(int size) : size_(size), owner_(static_cast<long>(::getpid())), team_(std::make_unique<Team>()) {
    team_->threads.reserve(static_cast<std::size_t>(size - 1));
    for (int member = 1; member < size; ++member) {
        team_->threads.emplace_back([this, member](const std::stop_token& stop) { work(stop, member); });
    }
}

bool Workers::in_owner() const noexcept {
    return static_cast<long>(::getpid()) == owner_;
}

Workers::~Workers() {
    if (!in_owner()) {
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

void Workers::run_member(int member) const {
    for (std::size_t i = static_cast<std::size_t>(member); i < team_->tasks; i += static_cast<std::size_t>(size_)) {
        team_->task(team_->context, i);
    }
}

void Workers::run_erased(std::size_t tasks, Task task, void* context) {
    if (size_ == 1 || tasks <= 1 || !in_owner()) {
        for (std::size_t i = 0; i < tasks; ++i) {
            task(context, i);
        }
        return;
    }
    Team& team = *team_;
    {
        const std::lock_guard lock(team.mutex);
        team.tasks = tasks;
        team.task = task;
        team.context = context;
        team.busy = size_ - 1;
        ++team.batch;
    }
    team.wake.notify_all();
    run_member(0);
    std::unique_lock lock(team.mutex);
    team.done.wait(lock, [&team] { return team.busy == 0; });
}

void Workers::work(const std::stop_token& stop, int member) {
    Team& team = *team_;
    std::uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(team.mutex);
            if (!team.wake.wait(lock, stop, [&] { return team.batch != seen; })) {
                return;  // stop requested
            }
            seen = team.batch;
        }
        // The batch's fields stay as they are until every member is done.
        run_member(member);
        bool last = false;
        {
            const std::lock_guard lock(team.mutex);
            last = --team.busy == 0;
        }
        if (last) {
            team.done.notify_one();
        }
    }
}

}  // namespace particles::detail
