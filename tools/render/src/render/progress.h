#pragma once
// A one-line progress report for long renders.

#include <chrono>
#include <ostream>

namespace render {

// Rewrites one status line ("emberfx-render: frame F of N") on a terminal.
// Nothing is written while the render is younger than `delay`, so short
// renders stay silent, and the line is rewritten at most once per
// `interval`. finish() (or the destructor) erases the line if it was shown.
class Progress {
public:
    using Clock = std::chrono::steady_clock;

    Progress(std::ostream& out, bool enabled, Clock::duration delay = std::chrono::milliseconds(500),
             Clock::duration interval = std::chrono::milliseconds(100));
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    ~Progress();

    // `done` of `total` frames are finished.
    void frame(int done, int total);
    void finish();

private:
    std::ostream& out_;
    bool enabled_;
    Clock::time_point start_;
    Clock::time_point next_;
    Clock::duration interval_;
    bool shown_ = false;
};

}  // namespace render
