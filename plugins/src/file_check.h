#pragma once
// What a plugin's file itself can show before any of its code runs: that it
// is a regular file, read without blocking, and that its ELF headers place
// nothing beyond its end. And the private copy a plugin is loaded from: a
// sealed in-memory file, which nothing can change or cut short once it is
// made and which leaves nothing on disk however the program ends.

#include <plugins/loader.h>

#include <cstdint>
#include <string>

#include <sys/stat.h>

namespace plugins::detail {

// The stamp of a file of that status.
FileStamp stamp_from(const struct stat& status);

// A file descriptor closed when it goes.
class FileDescriptor {
public:
    FileDescriptor() noexcept = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const noexcept { return fd_; }
    int release() noexcept;

private:
    int fd_ = -1;
};

// How much of a file's own description of itself the file holds.
enum class Shape {
    // Not the start of a native ELF object at all (another format, another
    // class or machine): the dynamic loader says what it is.
    other,
    // Nothing yet, or the start of an ELF header and no more.
    started,
    // An ELF object whose headers or loaded segments reach beyond its end.
    cut_short,
    // An ELF object that holds all that its headers describe.
    whole,
};

struct ShapeFound {
    Shape shape = Shape::other;
    std::uint64_t described = 0;  // for cut_short: the bytes its headers describe
    std::uint64_t size = 0;       // the file's size
};

// The shape of the `size` bytes of the file open at `fd`, read with pread.
ShapeFound shape_of(int fd, std::uint64_t size);

// The shape of the file at `path`, opened without blocking; `other` when it
// is not a regular file or cannot be read (the loader says why).
ShapeFound shape_of(const std::string& path);

// The reason a file of that shape cannot be loaded, "it is cut short: ...";
// empty for the other shapes.
std::string shape_reason(const ShapeFound& found);

// A private, sealed copy of a plugin's file and the file's stamp while it
// was read.
struct SealedCopy {
    FileDescriptor fd;
    FileStamp stamp;
};

// Copies the file at `path`, which must be a regular file (opened without
// blocking, so that a FIFO or a device is refused, not waited on), into a
// sealed in-memory file. Throws PluginError: "cannot read it: ...", "it is
// not a regular file", "it changed while it was read", "cannot make a
// private copy of it: ...".
SealedCopy copy_sealed(const std::string& path);

// The name by which the dynamic loader opens the file open at `fd`.
std::string fd_path(int fd);

}  // namespace plugins::detail
