#include "session_recorder.h"

#include <cerrno>
#include <cstring>
#include <ostream>
#include <system_error>
#include <utility>

namespace detail {

namespace {

// A float as "%.9g" writes it: nine significant digits read back as the
// same float, denormals included.
void append_float(std::string& line, float value) {
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    line.append(text, static_cast<std::size_t>(length));
}

}  // namespace

std::string printable(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '\\') {
            shown += "\\x";
            shown += hex[byte >> 4];
            shown += hex[byte & 0xf];
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string spawn_line(std::string_view name, float x, float y) {
    std::string line = "spawn ";
    line += name;
    line += ' ';
    append_float(line, x);
    line += ' ';
    append_float(line, y);
    line += '\n';
    return line;
}

std::string reset_line() {
    return "reset\n";
}

std::string update_line(float dt) {
    std::string line = "update ";
    append_float(line, dt);
    line += '\n';
    return line;
}

}  // namespace detail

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
      shown_path_(detail::printable(path)),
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
    held_ = header;
}

SessionRecorder::~SessionRecorder() {
    flush();
}

void SessionRecorder::spawn(std::string_view name, float x, float y) {
    add(detail::spawn_line(name, x, y));
}

void SessionRecorder::reset() {
    add(detail::reset_line());
}

void SessionRecorder::update(float dt) {
    add(detail::update_line(dt));
}

void SessionRecorder::comment(std::string_view text) {
    add("# " + detail::printable(text) + "\n");
}

void SessionRecorder::add(const std::string& line) {
    if (failed_) {
        return;
    }
    held_ += line;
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
