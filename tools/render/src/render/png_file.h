#pragma once
// PNG encoding and writing a file without ever leaving half of it behind.

#include <framework/surface.h>

#include <span>
#include <string>
#include <vector>

namespace render {

// The surface as an 8-bit RGB PNG: the surface's top row (y = height - 1)
// is the image's first row; alpha is dropped. Throws std::runtime_error
// with libpng's message if encoding fails.
std::vector<unsigned char> encode_png(const fw::Surface& surface);

// The output of a render, written so that a file is never left half
// written. What `path` names decides how:
//   - "-": the bytes go to standard output;
//   - a regular file, or nothing yet: a temporary "<name>.XXXXXX" beside it
//     is written, flushed to disk and renamed over it. A file that exists
//     keeps its permission bits. A symbolic link is followed: its final
//     target is replaced and the link stays;
//   - anything else that exists (a device, a FIFO) is opened and written in
//     place, never replaced;
//   - a directory is refused, as is a path through something that is not a
//     directory.
// The constructor opens or creates what it needs, so that an unusable place
// fails before any work. If commit() is not reached or fails, the temporary
// is removed and `path` is left as it was. Errors throw std::runtime_error
// "<path>: <the system's reason>".
class AtomicFile {
public:
    explicit AtomicFile(std::string path);
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    void commit(std::span<const unsigned char> bytes);

    // The temporary's name; empty once committed or removed.
    const std::string& temporary() const noexcept { return temporary_; }

private:
    [[noreturn]] void fail(int error);
    void discard() noexcept;

    std::string path_;
    std::string target_;     // where the temporary is renamed to: the path, its links followed
    std::string temporary_;  // empty when writing in place
    int fd_ = -1;
    bool owns_fd_ = true;  // false for standard output
};

}  // namespace render
