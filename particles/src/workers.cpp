#include "workers.h"

namespace particles::detail {

Workers::Workers(int size) : size_(size) {
    threads_.reserve(static_cast<std::size_t>(size - 1));
    for (int member = 1; member < size; ++member) {
        threads_.emplace_back([this, member](const std::stop_token& stop) { work(stop, member); });
    }
}

Workers::~Workers() {
    for (std::jthread& thread : threads_) {
        thread.request_stop();
    }
    // The stop requests wake the waits through their stop tokens; joining is
    // the jthreads' own destruction.
    threads_.clear();
}

void Workers::run_member(int member) const {
    for (std::size_t i = static_cast<std::size_t>(member); i < tasks_; i += static_cast<std::size_t>(size_)) {
        task_(context_, i);
    }
}

void Workers::run_erased(std::size_t tasks, Task task, void* context) {
    if (size_ == 1 || tasks <= 1) {
        for (std::size_t i = 0; i < tasks; ++i) {
            task(context, i);
        }
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        tasks_ = tasks;
        task_ = task;
        context_ = context;
        busy_ = size_ - 1;
        ++batch_;
    }
    wake_.notify_all();
    run_member(0);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
}

void Workers::work(const std::stop_token& stop, int member) {
    std::uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [&] { return batch_ != seen; })) {
                return;  // stop requested
            }
            seen = batch_;
        }
        // The batch's fields stay as they are until every member is done.
        run_member(member);
        bool last = false;
        {
            const std::lock_guard lock(mutex_);
            last = --busy_ == 0;
        }
        if (last) {
            done_.notify_one();
        }
    }
}

}  // namespace particles::detail
