/*
 * Measures how much of an ELF object a file holds, and makes the sealed in-memory copy that a
 * plugin is loaded from. The measuring compares the furthest byte the headers describe with the
 * file's size, in arithmetic that sticks at a maximum, so that huge header values cannot wrap
 * round to a small end. The copying reads the source twice between two fstat calls, and only bytes
 * and stamps that agree go into the memfd, which is sealed after its last write. A failed
 * measurement comes back as a shape, a failed copy as a PluginError.
 */
#include "file_check.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plugins::detail {

// Closes the descriptor held so far before taking the other's. Without the self check, a move onto
// itself would close the descriptor and then keep its dead number.
FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.release();
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// Hands the descriptor to the caller, who must close it from then on; the -1 left behind keeps the
// destructor from closing it too.
int FileDescriptor::release() noexcept {
    return std::exchange(fd_, -1);
}

namespace {

using Header = ElfW(Ehdr);
using ProgramHeader = ElfW(Phdr);

constexpr unsigned char native_class = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char native_data = ELFDATA2LSB;
#else
constexpr unsigned char native_data = ELFDATA2MSB;
#endif

constexpr std::uint64_t unbounded = std::numeric_limits<std::uint64_t>::max();

// a + b, or unbounded when it does not fit.
std::uint64_t sum(std::uint64_t a, std::uint64_t b) {
    // Compares by subtraction, since a + b could itself wrap: with b = 10, every a above the
    // maximum less 10 gives unbounded.
    return a > unbounded - b ? unbounded : a + b;
}

std::uint64_t product(std::uint64_t a, std::uint64_t b) {
    // A zero b is ruled out first because the test divides by it; the product is then plainly 0.
    return b != 0 && a > unbounded / b ? unbounded : a * b;
}

// Reads exactly `size` bytes at `offset`; false when the file has fewer.
bool read_at(int fd, void* data, std::size_t size, std::uint64_t offset) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        // pread takes its own offset and leaves the descriptor's alone, so a copy whose offset
        // stands at its end after writing can still be measured from byte 0.
        const ssize_t got = ::pread(fd, bytes, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

#if !defined(__EMSCRIPTEN__)

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped. On
        // failure errno is left for the caller's message.
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// All of the file at `fd` from its current offset; false with errno set
// when a read fails.
bool read_rest(int fd, std::vector<char>& bytes) {
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        // Appends up to the end of file rather than to an expected size, so a file that grew after
        // its fstat shows up as a size that does not match.
        bytes.insert(bytes.end(), buffer.data(), buffer.data() + got);
    }
}

#endif

}  // namespace

FileStamp stamp_from(const struct stat& status) {
    FileStamp stamp;
    stamp.exists = true;
    stamp.device = static_cast<std::uint64_t>(status.st_dev);
    stamp.inode = static_cast<std::uint64_t>(status.st_ino);
    stamp.size = static_cast<std::int64_t>(status.st_size);
    constexpr std::int64_t ns = 1000000000;
    // Seconds and nanoseconds become one count: 2 s and 5 ns give 2000000005.
    stamp.modified_ns = static_cast<std::int64_t>(status.st_mtim.tv_sec) * ns + status.st_mtim.tv_nsec;
    stamp.changed_ns = static_cast<std::int64_t>(status.st_ctim.tv_sec) * ns + status.st_ctim.tv_nsec;
    return stamp;
}

ShapeFound shape_of(int fd, std::uint64_t size) {
    ShapeFound found;
    found.size = size;
    std::array<unsigned char, EI_NIDENT> ident{};
    const std::size_t start = static_cast<std::size_t>(std::min<std::uint64_t>(size, ident.size()));
    if (!read_at(fd, ident.data(), start, 0)) {
        return found;
    }
    // Only the bytes present are compared with the magic number. An empty file compares zero bytes
    // and so counts as started, as do the first three bytes of an ELF file; two bytes of plain
    // text give other.
    const std::size_t magic = std::min<std::size_t>(start, SELFMAG);
    if (std::memcmp(ident.data(), ELFMAG, magic) != 0) {
        return found;
    }
    if (start < ident.size()) {
        found.shape = Shape::started;
        return found;
    }
    if (ident[EI_CLASS] != native_class || ident[EI_DATA] != native_data) {
        return found;
    }
    Header header{};
    if (size < sizeof header || !read_at(fd, &header, sizeof header, 0)) {
        found.shape = Shape::started;
        return found;
    }
    // The table is read below as an array of ProgramHeader, so an entry size that differs cannot
    // be followed and the shape stays other.
    if (header.e_phnum != 0 && header.e_phentsize != sizeof(ProgramHeader)) {
        return found;
    }
    // The furthest end found so far. In a 64-bit file the header takes 64 bytes; two program
    // headers of 56 bytes at offset 64 raise it to 176, and a loaded segment of 512 bytes at
    // offset 4096 raises it to 4608. A file of 4096 bytes is then cut_short, one of 4608 whole.
    std::uint64_t described = sizeof header;
    const std::uint64_t programs_end = sum(header.e_phoff, product(header.e_phnum, header.e_phentsize));
    described = std::max(described, programs_end);
    if (header.e_shoff != 0) {
        // ELF stores a section count too large for e_shnum in the first section header and leaves
        // e_shnum 0, so at least that one header must be there.
        const std::uint64_t sections = header.e_shnum != 0 ? header.e_shnum : 1;
        described = std::max(described, sum(header.e_shoff, product(sections, header.e_shentsize)));
    }
    // A table that itself ends beyond the file already makes it cut short, so its entries are read
    // only when all of them are there. This also keeps the offsets computed in the loop from
    // overflowing.
    if (programs_end <= size) {
        for (std::uint64_t i = 0; i < header.e_phnum; ++i) {
            ProgramHeader program{};
            if (!read_at(fd, &program, sizeof program, header.e_phoff + i * sizeof program)) {
                return found;
            }
            // Segments of other types are not counted; p_filesz is used, not p_memsz, because
            // memory beyond the file's part (zeroed data) takes no bytes in the file.
            if (program.p_type == PT_LOAD) {
                described = std::max(described, sum(program.p_offset, program.p_filesz));
            }
        }
    }
    found.shape = described <= size ? Shape::whole : Shape::cut_short;
    found.described = described;
    return found;
}

ShapeFound shape_of(const std::string& path) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return {};
    }
    return shape_of(file.get(), static_cast<std::uint64_t>(status.st_size));
}

std::string shape_reason(const ShapeFound& found) {
    if (found.shape != Shape::cut_short) {
        return {};
    }
    return "it is cut short: its ELF headers describe " +
           (found.described == unbounded ? std::string("more bytes than a file can have")
                                         : std::to_string(found.described) + " bytes") +
           " and it has " + std::to_string(found.size);
}

std::string fd_path(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

#if defined(__EMSCRIPTEN__)

SealedCopy copy_sealed(const std::string& path) {
    throw PluginError(path, "effects plugins cannot be loaded here");
}

#else

SealedCopy copy_sealed(const std::string& path) {
    const FileDescriptor source(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (source.get() < 0) {
        throw PluginError(path, "cannot read it: " + std::string(std::strerror(errno)));
    }
    struct stat before {};
    if (::fstat(source.get(), &before) != 0) {
        throw PluginError(path, "cannot read it: " + std::string(std::strerror(errno)));
    }
    if (!S_ISREG(before.st_mode)) {
        throw PluginError(path, "it is not a regular file");
    }
    std::vector<char> bytes;
    // The size only saves reallocations here; whether it was right is checked after both reads.
    bytes.reserve(static_cast<std::size_t>(before.st_size));
    if (!read_rest(source.get(), bytes)) {
        throw PluginError(path, "cannot read it: " + std::string(std::strerror(errno)));
    }
    // A write in the same tick of the file system's clock leaves the times
    // as they were: the file is read a second time, and must read the same.
    std::vector<char> again;
    again.reserve(bytes.size());
    struct stat after {};
    // The order matters: rewind, read again, and only then take the second status, so that the two
    // stamps enclose both reads. The size is compared as well, since a file can be the same twice
    // and still not match its first status.
    if (::lseek(source.get(), 0, SEEK_SET) != 0 || !read_rest(source.get(), again) ||
        ::fstat(source.get(), &after) != 0 || stamp_from(after) != stamp_from(before) ||
        static_cast<std::uint64_t>(bytes.size()) != static_cast<std::uint64_t>(before.st_size) || again != bytes) {
        throw PluginError(path, "it changed while it was read");
    }

    FileDescriptor copy(::memfd_create("emberfx-plugin", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    // Sealing comes last because F_SEAL_WRITE would make the writes fail. F_SEAL_SEAL then fixes
    // the set of seals itself.
    if (copy.get() < 0 || !write_all(copy.get(), bytes.data(), bytes.size()) ||
        ::fcntl(copy.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        throw PluginError(path, "cannot make a private copy of it: " + std::string(std::strerror(errno)));
    }
    return {std::move(copy), stamp_from(before)};
}

#endif

}  // namespace plugins::detail
