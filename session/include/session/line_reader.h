#pragma once
// The lines of a session, read a buffer at a time, in a fixed amount of
// memory whatever the input.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

namespace session {

// The longest line a session may have, '\r' included, '\n' not.
inline constexpr std::size_t max_line_bytes = 4096;

class LineReader {
public:
    // The size of the read buffer, the memory a reader of a file holds.
    static constexpr std::size_t buffer_bytes = 65536;

    // The lines of what is read from `fd` (not owned, left open), from where
    // it stands, up to `limit` bytes of it.
    explicit LineReader(int fd, std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());
    // The lines of a text in memory, which must outlive the reader.
    explicit LineReader(std::string_view text);

    // The next line, without its '\n'; the last line may lack one. Nothing
    // at the end. The view lives until the next call. Throws FormatError
    // for a NUL byte or a line longer than max_line_bytes as soon as the
    // bytes are in, before anything after them is read; std::system_error
    // with errno's reason when reading fails.
    std::optional<std::string_view> next();

    // The number of the line last returned or refused, from 1.
    std::uint64_t line_number() const noexcept { return line_number_; }
    // The bytes of the lines returned so far, their '\n's included.
    std::uint64_t bytes() const noexcept { return bytes_; }

private:
    // Reads more after the unfinished line; false at the end.
    bool fill();

    int fd_ = -1;
    std::uint64_t left_ = 0;  // bytes the limit still lets through
    std::unique_ptr<char[]> storage_;
    const char* data_ = nullptr;  // storage_, or the text
    std::size_t begin_ = 0;       // the unfinished line starts here
    std::size_t end_ = 0;         // and what has been read ends here
    std::size_t checked_ = 0;     // bytes from begin_ on known to hold no '\n' or NUL
    bool at_end_ = false;
    std::uint64_t line_number_ = 0;
    std::uint64_t bytes_ = 0;
};

}  // namespace session
