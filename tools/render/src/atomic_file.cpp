#include <render/atomic_file.h>
#include <render/options.h>

#include <session/standard_output.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace render {

namespace {

// The temporary's name pattern for `path`: the path with a suffix of seven
// bytes for mkstemp, in the same directory so that the rename stays there.
// A file name that leaves no room for the suffix is shortened in the
// temporary's name only.
std::string temporary_pattern(const std::string& path) {
    constexpr std::string_view suffix = ".XXXXXX";
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    const long name_max = ::pathconf(directory.c_str(), _PC_NAME_MAX);
    const std::size_t longest = name_max > 0 ? static_cast<std::size_t>(name_max) : 255;
    const std::size_t room = longest > suffix.size() ? longest - suffix.size() : 1;
    return path.substr(0, base + std::min(path.size() - base, room)) + std::string(suffix);
}

// Follows the symbolic links that `path` ends in, as open() follows them,
// and leaves in it the name they lead to: one that is no link, or that is
// not there yet (a link that leads nowhere yet leads to the file it would
// make). A link's text is read from the link's own directory. Returns 0, or
// the errno of the failure.
int follow_links(std::string& path) {
    constexpr int most_links = 40;  // as many as the kernel follows
    for (int links = 0; links <= most_links; ++links) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            return errno == ENOENT ? 0 : errno;
        }
        if (!S_ISLNK(info.st_mode)) {
            return 0;
        }
        std::string text(256, '\0');
        for (;;) {
            const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
            if (length < 0) {
                return errno;
            }
            if (static_cast<std::size_t>(length) < text.size()) {
                text.resize(static_cast<std::size_t>(length));
                break;
            }
            text.resize(text.size() * 2);
        }
        if (text.starts_with('/')) {
            path = std::move(text);
        } else {
            path.resize(path.rfind('/') + 1);  // npos + 1 is 0: no directory
            path += text;
        }
    }
    return ELOOP;
}

// How much AtomicFile holds before it writes out.
constexpr std::size_t buffer_size = std::size_t{1} << 16;

// The temporary of the file that remove_on_signals() guards, for the
// handler. A fixed buffer: the handler may only use async-signal-safe
// calls, and it unlinks only while `armed` is set.
char pending_temporary[4096];
volatile std::sig_atomic_t armed = 0;

extern "C" void remove_pending_and_die(int signal_number) {
    if (armed != 0) {
        ::unlink(pending_temporary);
    }
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

constexpr int guarded_signals[] = {SIGINT, SIGTERM, SIGHUP};

// The dispositions found by remove_on_signals(), restored by release_signals().
struct sigaction original_actions[std::size(guarded_signals)];
bool actions_saved[std::size(guarded_signals)] = {};

void release_signals() noexcept {
    for (std::size_t i = 0; i < std::size(guarded_signals); ++i) {
        if (actions_saved[i]) {
            ::sigaction(guarded_signals[i], &original_actions[i], nullptr);
            actions_saved[i] = false;
        }
    }
    armed = 0;
}

}  // namespace

bool is_standard_output(std::string_view path) noexcept {
    return path == "-" || session::names_standard_output(path);
}

AtomicFile::AtomicFile(std::string path) {
    if (is_standard_output(path)) {
        name_ = "standard output";
        fd_ = STDOUT_FILENO;
        owns_fd_ = false;
        return;
    }
    name_ = printable(path);
    target_ = std::move(path);
    if (const int error = follow_links(target_); error != 0) {
        throw std::runtime_error(name_ + ": " + std::strerror(error));
    }
    struct stat existing {};
    const bool exists = ::stat(target_.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT) {
        throw std::runtime_error(name_ + ": " + std::strerror(errno));
    }
    if (exists && S_ISDIR(existing.st_mode)) {
        throw std::runtime_error(name_ + ": " + std::strerror(EISDIR));
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) {
            throw std::runtime_error(name_ + ": " + std::strerror(errno));
        }
        return;
    }
    temporary_ = temporary_pattern(target_);
    fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        const int error = errno;
        temporary_.clear();
        throw std::runtime_error(name_ + ": " + std::strerror(error));
    }
    // mkstemp makes the file private; give it the permissions of the file it
    // replaces, or those an ordinary new file gets under the caller's umask.
    mode_t mode = 0;
    if (exists) {
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd_, mode) != 0) {
        fail(errno);
    }
}

AtomicFile::~AtomicFile() {
    discard();
}

void AtomicFile::remove_on_signals() {
    assert(armed == 0 && "one file at a time");
    if (temporary_.empty() || temporary_.size() >= sizeof pending_temporary) {
        return;  // nothing to remove, or too long to keep: an interruption would leave it behind
    }
    std::memcpy(pending_temporary, temporary_.c_str(), temporary_.size() + 1);
    armed = 1;
    guards_signals_ = true;
    for (std::size_t i = 0; i < std::size(guarded_signals); ++i) {
        if (::sigaction(guarded_signals[i], nullptr, &original_actions[i]) != 0) {
            continue;
        }
        actions_saved[i] = true;
        if (original_actions[i].sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = remove_pending_and_die;
        sigemptyset(&action.sa_mask);
        ::sigaction(guarded_signals[i], &action, nullptr);
    }
}

void AtomicFile::write(std::span<const unsigned char> bytes) {
    if (held_.size() + bytes.size() > buffer_size) {
        flush();
    }
    if (bytes.size() >= buffer_size) {
        write_out(bytes);
    } else {
        held_.insert(held_.end(), bytes.begin(), bytes.end());
    }
}

void AtomicFile::flush() {
    write_out(held_);
    held_.clear();
}

void AtomicFile::write_out(std::span<const unsigned char> bytes) {
    if (fd_ < 0) {
        fail(EBADF);  // written to after a failure, or after commit()
    }
    const unsigned char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd_, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(errno);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

void AtomicFile::commit() {
    flush();
    if (temporary_.empty()) {
        // Standard output, or a device or FIFO written in place.
        const int fd = fd_;
        fd_ = -1;
        if (owns_fd_ && ::close(fd) != 0) {
            fail(errno);
        }
        return;
    }
    if (::fsync(fd_) != 0) {
        fail(errno);
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        fail(errno);
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        fail(errno);
    }
    // A signal after the rename would find the temporary gone and unlink
    // nothing; the handlers go now all the same.
    temporary_.clear();
    if (guards_signals_) {
        release_signals();
        guards_signals_ = false;
    }
}

void AtomicFile::fail(int error) {
    discard();
    throw std::runtime_error(name_ + ": " + std::strerror(error));
}

void AtomicFile::discard() noexcept {
    if (fd_ >= 0 && owns_fd_) {
        ::close(fd_);
    }
    fd_ = -1;
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    if (guards_signals_) {
        release_signals();
        guards_signals_ = false;
    }
}

}  // namespace render
