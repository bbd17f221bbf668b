/*
 * Cuts a file or a text into lines through a window, begin_ to end_, over the bytes at hand.
 * next() looks for the end of the line in the window and calls fill() when it is not there yet;
 * checked_ remembers how far it looked, so no byte is scanned twice for a line in progress.
 */
#include <session/call.h>
#include <session/line_reader.h>
#include <text/quote.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <unistd.h>

namespace session {

LineReader::LineReader(int fd, std::uint64_t limit)
    : fd_(fd), left_(limit), storage_(std::make_unique<char[]>(buffer_bytes)), data_(storage_.get()) {}

// Being at the end from the start keeps fill() from touching the descriptor or the buffer, which
// this reader does not have.
LineReader::LineReader(std::string_view text) : data_(text.data()), end_(text.size()), at_end_(true) {}

bool LineReader::fill() {
    if (at_end_) {
        return false;
    }
    // The unfinished line, at most max_line_bytes long, moves to the front.
    char* const buffer = storage_.get();
    // Overwrites the bytes behind the view returned last. checked_ counts from begin_, so it stays
    // right after the move.
    std::memmove(buffer, buffer + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    const auto room = static_cast<std::uint64_t>(buffer_bytes - end_);
    const std::size_t wanted = static_cast<std::size_t>(std::min(room, left_));
    // The unfinished line leaves room in the buffer, so this means that the limit is used up.
    if (wanted == 0) {
        at_end_ = true;
        return false;
    }
    for (;;) {
        const ssize_t n = ::read(fd_, buffer + end_, wanted);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw std::system_error(errno, std::generic_category(), "read");
        }
        if (n == 0) {
            at_end_ = true;
            return false;
        }
        end_ += static_cast<std::size_t>(n);
        left_ -= static_cast<std::uint64_t>(n);
        return true;
    }
}

std::optional<std::string_view> LineReader::next() {
    for (;;) {
        // Scan only what is new since the last look at this line.
        const char* const from = data_ + begin_ + checked_;
        const std::size_t unseen = end_ - begin_ - checked_;
        const char* const newline = static_cast<const char*>(std::memchr(from, '\n', unseen));
        const std::size_t scan = newline != nullptr ? static_cast<std::size_t>(newline - from) : unseen;
        // Looks no further than the newline: a NUL in a later line is reported under that line's
        // number.
        const char* const nul = static_cast<const char*>(std::memchr(from, '\0', scan));
        const std::size_t length = checked_ + (nul != nullptr ? static_cast<std::size_t>(nul - from) : scan);
        // Tested even without a newline, so an endless line is refused early.
        if (nul != nullptr || length > max_line_bytes) {
            ++line_number_;
            const char* const line = data_ + begin_;
            // A NUL after exactly max_line_bytes bytes is reported as a line too long.
            if (nul != nullptr && length < max_line_bytes) {
                throw FormatError("a NUL byte at byte " + std::to_string(length + 1) + " of " +
                                  text::quoted(std::string_view(line, length + 1)) + ": sessions are text");
            }
            throw FormatError("a line longer than " + std::to_string(max_line_bytes) + " bytes, starting " +
                              text::quoted(std::string_view(line, text::max_quoted_bytes)));
        }
        checked_ = length;
        if (newline == nullptr) {
            if (fill()) {
                continue;
            }
            // Input ending in '\n' gives no empty line after it, while leftover bytes are returned
            // as the last line.
            if (begin_ == end_) {
                return std::nullopt;
            }
        }
        const std::string_view line(data_ + begin_, length);
        const std::size_t consumed = length + (newline != nullptr ? 1 : 0);
        begin_ += consumed;
        bytes_ += consumed;
        checked_ = 0;
        ++line_number_;
        return line;
    }
}

}  // namespace session
