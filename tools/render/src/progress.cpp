/*
 * Shows a frame count on one terminal line that it keeps overwriting, first after a delay and then
 * at most once per interval. The destructor erases the line, also when an exception ends the
 * render.
 */
#include <render/progress.h>

namespace render {

Progress::Progress(std::ostream& out, bool enabled, Clock::duration delay, Clock::duration interval)
    : out_(out), enabled_(enabled), start_(Clock::now()), next_(start_ + delay), interval_(interval) {}

Progress::~Progress() {
    finish();
}

void Progress::frame(int done, int total) {
    if (!enabled_) {
        return;
    }
    const Clock::time_point now = Clock::now();
    if (now < next_) {
        return;
    }
    // Counted from now rather than from the missed deadline, so a slow frame is not followed by a
    // burst of redraws.
    next_ = now + interval_;
    // Carriage return, the text, then erase whatever a longer line left.
    out_ << "\remberfx-render: frame " << done << " of " << total << "\x1b[K" << std::flush;
    shown_ = true;
}

void Progress::finish() {
    // Nothing is erased unless a line was drawn, and a second call does nothing.
    if (shown_) {
        out_ << "\r\x1b[K" << std::flush;
        shown_ = false;
    }
}

}  // namespace render
