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

// A file written through a temporary beside it: the constructor creates
// "<path>.XXXXXX", commit() writes the bytes, flushes them to disk and
// renames the temporary to `path`. If commit() is not reached or fails, the
// temporary is removed and `path` is left as it was. Errors throw
// std::runtime_error "<path>: <the system's reason>".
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
    std::string temporary_;
    int fd_ = -1;
};

}  // namespace render
