#pragma once
// Writing the output file without ever leaving half of it behind.

#include <render/byte_output.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace render {

// Whether --out `path` names standard output: "-", or one of the names the
// system gives it (session::names_standard_output).
bool is_standard_output(std::string_view path) noexcept;

// The output of a render, written so that a file is never left half
// written. What `path` names decides how:
//   - standard output (is_standard_output): the bytes go to the program's
//     standard output as it is, so that a shell's '>>' appends;
//   - a regular file, or nothing yet: the bytes go to a temporary
//     "<name>.XXXXXX" beside it, which commit() flushes to disk and renames
//     over it. A file that exists keeps its permission bits. A symbolic
//     link is followed as the shell's '>' follows it: its final target is
//     replaced, or created when the link leads nowhere yet, and the link
//     stays;
//   - anything else that exists (a device, a FIFO) is opened and written in
//     place, never replaced;
//   - a directory is refused, as is a path through something that is not a
//     directory.
// The constructor opens or creates what it needs, so that an unusable place
// fails before any work. If commit() is not reached or fails, the temporary
// is removed and `path` is left as it was; standard output, a device or a
// FIFO keeps what was written to it. Bytes are written out as they come, a
// buffer at a time, so that a file of any size takes no more memory. Errors
// throw std::runtime_error "<path>: <the system's reason>", "standard
// output: <the reason>" for standard output.
class AtomicFile final : public ByteOutput {
public:
    explicit AtomicFile(std::string path);
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    // Until the file is committed or destroyed, SIGINT, SIGTERM and SIGHUP
    // remove the temporary before they end the program as they would have;
    // a signal that was ignored when this is called (nohup, a shell's
    // background job) stays ignored. One file at a time.
    void remove_on_signals();

    void write(std::span<const unsigned char> bytes) override;
    // Writes out what is held and puts the file in place.
    void commit();

    // The temporary's name; empty once committed or removed.
    const std::string& temporary() const noexcept { return temporary_; }

private:
    void flush();
    void write_out(std::span<const unsigned char> bytes);
    [[noreturn]] void fail(int error);
    void discard() noexcept;

    std::string name_;       // the path as messages show it
    std::string target_;     // where the temporary is renamed to: the path, its links followed
    std::string temporary_;  // empty when writing in place
    int fd_ = -1;
    bool owns_fd_ = true;              // false for standard output
    bool guards_signals_ = false;      // remove_on_signals() was called and is in force
    std::vector<unsigned char> held_;  // written, not yet written out
};

}  // namespace render
