#include <render/options.h>
#include <render/png_file.h>

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace render {

// ---- encoding --------------------------------------------------------------

std::vector<unsigned char> encode_png(const fw::Surface& surface) {
    const int width = surface.width();
    const int height = surface.height();
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    auto out = rgb.begin();
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const fw::Color color = surface[x][y];
            *out++ = color.red();
            *out++ = color.green();
            *out++ = color.blue();
        }
    }

    // libpng's simplified interface keeps its setjmp/longjmp error handling
    // inside the library and reports failure by its return value.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    std::vector<unsigned char> png(size);
    const int written = png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), 0, nullptr);
    if (written == 0) {
        const std::string message = image.message;
        png_image_free(&image);
        throw std::runtime_error("cannot encode the picture: " + message);
    }
    png.resize(size);
    return png;
}

// ---- writing ---------------------------------------------------------------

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

}  // namespace

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
    if (path_ == "-") {
        fd_ = STDOUT_FILENO;
        owns_fd_ = false;
        return;
    }
    // The final target of any symbolic links; the path itself when nothing
    // is there yet (or a link leads nowhere).
    std::error_code error_code;
    const std::filesystem::path resolved = std::filesystem::canonical(path_, error_code);
    target_ = error_code ? path_ : resolved.string();
    struct stat existing {};
    const bool exists = ::stat(target_.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT) {
        throw std::runtime_error(printable(path_) + ": " + std::strerror(errno));
    }
    if (exists && S_ISDIR(existing.st_mode)) {
        throw std::runtime_error(printable(path_) + ": " + std::strerror(EISDIR));
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) {
            throw std::runtime_error(printable(path_) + ": " + std::strerror(errno));
        }
        return;
    }
    temporary_ = temporary_pattern(target_);
    fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        const int error = errno;
        temporary_.clear();
        throw std::runtime_error(printable(path_) + ": " + std::strerror(error));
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

void AtomicFile::commit(std::span<const unsigned char> bytes) {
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
    temporary_.clear();
}

void AtomicFile::fail(int error) {
    discard();
    throw std::runtime_error(printable(path_) + ": " + std::strerror(error));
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
}

}  // namespace render
