#pragma once
// Helpers for the emberfx-render tests: a scratch directory per test,
// decoding PNG and GIF files, and running the real program as a child process.

#include <framework/surface.h>
#include <render/session.h>

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test {

namespace fs = std::filesystem;

// An empty directory of the running test's own, under the build tree.
inline fs::path scratch_dir() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    fs::path dir = fs::path(EMBERFX_RENDER_SCRATCH) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The names of the entries of `dir`.
inline std::set<std::string> entries(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A decoded 8-bit RGB image, rows top first.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;

    // The colour at column x, row `row` counted from the top, alpha 255.
    fw::Color at(int x, int row) const {
        const std::size_t i = (static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + x) * 3;
        return fw::Color(rgb[i], rgb[i + 1], rgb[i + 2], 255);
    }
    friend bool operator==(const Image&, const Image&) = default;
};

inline Image decode_png(const std::string& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
        throw std::runtime_error(std::string("not a PNG: ") + image.message);
    }
    image.format = PNG_FORMAT_RGB;
    Image result;
    result.width = static_cast<int>(image.width);
    result.height = static_cast<int>(image.height);
    result.rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, result.rgb.data(), 0, nullptr) == 0) {
        throw std::runtime_error(std::string("bad PNG: ") + image.message);
    }
    return result;
}

inline Image decode_png_file(const fs::path& path) {
    return decode_png(read_file(path));
}

// The surface as the image the PNG writer makes of it: top row first,
// alpha forced to 255.
inline Image image_of(const fw::Surface& surface) {
    Image image{surface.width(), surface.height(), {}};
    for (int y = surface.height() - 1; y >= 0; --y) {
        for (int x = 0; x < surface.width(); ++x) {
            image.rgb.push_back(surface[x][y].red());
            image.rgb.push_back(surface[x][y].green());
            image.rgb.push_back(surface[x][y].blue());
        }
    }
    return image;
}

// A decoded GIF of full-screen frames, each frame as the image it shows.
struct Gif {
    int width = 0;
    int height = 0;
    std::vector<fw::Color> colors;  // the global colour table, alpha 255; empty without one
    bool loops_forever = false;     // a NETSCAPE2.0 extension with loop count 0
    struct Frame {
        Image image;
        std::vector<fw::Color> colors;  // the table it is drawn with: its own, or the global one
        int delay = -1;                 // in 1/100 s; -1 without a graphic control extension
    };
    std::vector<Frame> frames;

    // The sum of the frames' delays.
    long long duration() const {
        long long sum = 0;
        for (const Frame& frame : frames) {
            sum += frame.delay;
        }
        return sum;
    }
};

inline std::vector<fw::Color> colors_of(const ColorMapObject& map) {
    std::vector<fw::Color> colors;
    colors.reserve(static_cast<std::size_t>(map.ColorCount));
    for (int i = 0; i < map.ColorCount; ++i) {
        colors.emplace_back(map.Colors[i].Red, map.Colors[i].Green, map.Colors[i].Blue, 255);
    }
    return colors;
}

inline Gif decode_gif(const std::string& bytes) {
    struct Source {
        const std::string& bytes;
        std::size_t at = 0;
    } source{bytes};
    const auto read = [](GifFileType* file, GifByteType* into, int length) {
        auto& from = *static_cast<Source*>(file->UserData);
        const std::size_t n = std::min(static_cast<std::size_t>(length), from.bytes.size() - from.at);
        std::copy_n(from.bytes.data() + from.at, n, into);
        from.at += n;
        return static_cast<int>(n);
    };
    int error = 0;
    const auto close = [](GifFileType* file) { DGifCloseFile(file, nullptr); };
    const std::unique_ptr<GifFileType, decltype(close)> owner(DGifOpen(&source, read, &error), close);
    GifFileType* const file = owner.get();
    if (file == nullptr) {
        throw std::runtime_error(std::string("not a GIF: ") + GifErrorString(error));
    }
    if (DGifSlurp(file) == GIF_ERROR) {
        throw std::runtime_error(std::string("bad GIF: ") + GifErrorString(file->Error));
    }
    Gif gif;
    gif.width = file->SWidth;
    gif.height = file->SHeight;
    if (file->SColorMap != nullptr) {
        gif.colors = colors_of(*file->SColorMap);
    }
    for (int index = 0; index < file->ImageCount; ++index) {
        const SavedImage& saved = file->SavedImages[index];
        const GifImageDesc& desc = saved.ImageDesc;
        if (desc.Left != 0 || desc.Top != 0 || desc.Width != gif.width || desc.Height != gif.height || desc.Interlace) {
            throw std::runtime_error("frame " + std::to_string(index) + " is not a plain full-screen frame");
        }
        Gif::Frame frame;
        frame.colors = desc.ColorMap != nullptr ? colors_of(*desc.ColorMap) : gif.colors;
        frame.image = Image{gif.width, gif.height, {}};
        for (int i = 0; i < gif.width * gif.height; ++i) {
            const fw::Color c = frame.colors.at(saved.RasterBits[i]);
            frame.image.rgb.insert(frame.image.rgb.end(), {c.red(), c.green(), c.blue()});
        }
        for (int e = 0; e < saved.ExtensionBlockCount; ++e) {
            const ExtensionBlock& block = saved.ExtensionBlocks[e];
            if (block.Function == GRAPHICS_EXT_FUNC_CODE) {
                GraphicsControlBlock control{};
                DGifExtensionToGCB(static_cast<std::size_t>(block.ByteCount), block.Bytes, &control);
                frame.delay = control.DelayTime;
            }
            // The application block, then its data sub-block: 1, then the loop count.
            if (block.Function == APPLICATION_EXT_FUNC_CODE && e + 1 < saved.ExtensionBlockCount &&
                std::string(reinterpret_cast<const char*>(block.Bytes), static_cast<std::size_t>(block.ByteCount)) ==
                    "NETSCAPE2.0") {
                const ExtensionBlock& data = saved.ExtensionBlocks[e + 1];
                gif.loops_forever = data.ByteCount == 3 && data.Bytes[0] == 1 && data.Bytes[1] == 0 &&
                                    data.Bytes[2] == 0;
            }
        }
        gif.frames.push_back(std::move(frame));
    }
    return gif;
}

inline Gif decode_gif_file(const fs::path& path) {
    return decode_gif(read_file(path));
}

// Every call of a session, as replay_calls hands them over.
inline std::vector<render::Call> calls_of(render::Session& session) {
    std::vector<render::Call> calls;
    session.replay_calls([&](const render::Call& call) { calls.push_back(call); });
    return calls;
}

// The argv of `args` for exec: pointers into the strings, then a null.
inline std::vector<char*> argv_of(std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    return argv;
}

struct Run {
    int status = -1;  // the exit status, or -1 if the child did not exit normally
    std::string out;
    std::string err;
};

// Runs `program` with `args` in `dir`, with standard input read from `input`
// (empty by default) and the two output streams captured through files in
// `dir`'s parent.
inline Run run(const std::string& program, const std::vector<std::string>& args, const fs::path& dir,
               const fs::path& input = "/dev/null") {
    const fs::path out_path = dir.parent_path() / (dir.filename().string() + ".stdout");
    const fs::path err_path = dir.parent_path() / (dir.filename().string() + ".stderr");
    std::vector<std::string> storage{program};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv = argv_of(storage);

    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int in = ::open(input.c_str(), O_RDONLY);
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
            ::chdir(dir.c_str()) != 0) {
            ::_exit(127);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
        }
    }
    Run result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    fs::remove(out_path);
    fs::remove(err_path);
    return result;
}

}  // namespace test
