#include <render/options.h>
#include <render/png_file.h>

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)), temporary_(temporary_pattern(path_)) {
    fd_ = ::mkstemp(temporary_.data());
    if (fd_ < 0) {
        const int error = errno;
        temporary_.clear();
        throw std::runtime_error(printable(path_) + ": " + std::strerror(error));
    }
    // mkstemp makes the file private; give it the permissions an ordinary
    // new file would get under the caller's umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd_, 0666 & ~mask) != 0) {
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
    if (::fsync(fd_) != 0) {
        fail(errno);
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        fail(errno);
    }
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
        fail(errno);
    }
    temporary_.clear();
}

void AtomicFile::fail(int error) {
    discard();
    throw std::runtime_error(printable(path_) + ": " + std::strerror(error));
}

void AtomicFile::discard() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

}  // namespace render
