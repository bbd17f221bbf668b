#include "session_recorder.h"

#include <session/call.h>
#include <session/text.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <system_error>
#include <utility>

namespace {

// Held lines beyond this are written out at once, whatever the clock says.
constexpr std::size_t most_held = std::size_t{64} * 1024;

}  // namespace

void SessionRecorder::FileCloser::operator()(std::FILE* file) const noexcept {
    // The stream is unbuffered and flushed before, so closing has nothing
    // left to write.
    std::fclose(file);  // NOLINT(cppcoreguidelines-owning-memory): the deleter of the owning pointer
}

SessionRecorder::SessionRecorder(const std::string& path, std::ostream& errors, Clock clock,
                                 std::chrono::milliseconds interval)
    : file_(std::fopen(path.c_str(), "wb")),
      shown_path_(session::printable(path)),
      errors_(errors),
      clock_(std::move(clock)),
      interval_(interval) {
    if (!file_) {
        throw std::system_error(errno, std::generic_category(), "cannot record to " + shown_path_);
    }
    // The lines are gathered in held_ and handed over whole, so the stream
    // needs no buffer of its own and never writes a part of a line.
    std::setvbuf(file_.get(), nullptr, _IONBF, 0);
    last_flush_ = clock_();
    held_ = session::header;
}

SessionRecorder::~SessionRecorder() {
    flush();
}

void SessionRecorder::spawn(std::string_view name, float x, float y) {
    if (!failed_) {
        session::append_spawn(held_, name, x, y);
        added();
    }
}

void SessionRecorder::reset() {
    if (!failed_) {
        session::append_reset(held_);
        added();
    }
}

void SessionRecorder::update(float dt) {
    if (!failed_) {
        session::append_update(held_, dt);
        added();
    }
}

void SessionRecorder::added() {
    const auto now = clock_();
    if (now - last_flush_ >= interval_ || held_.size() >= most_held) {
        flush();
    }
}

void SessionRecorder::flush() {
    if (failed_) {
        return;
    }
    last_flush_ = clock_();
    if (held_.empty()) {
        return;
    }
    errno = 0;
    const std::size_t written = std::fwrite(held_.data(), 1, held_.size(), file_.get());
    if (written != held_.size() || std::fflush(file_.get()) != 0) {
        fail(errno != 0 ? errno : EIO);
        return;
    }
    held_.clear();
}

void SessionRecorder::fail(int error) {
    failed_ = true;
    held_.clear();
    held_.shrink_to_fit();
    errors_ << "flarebox: cannot write the session to " << shown_path_ << ": " << std::strerror(error) << "\n";
    errors_.flush();
}
