#pragma once
// A private X server for one test, the programs started on it, and the
// client side a test needs: finding a window by title, real input events
// through XTest, and screenshots.

#include <sys/types.h>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct _XDisplay;  // NOLINT(bugprone-reserved-identifier): Xlib's own name for its display

namespace test {

// X11 handles, without the X headers and their macros.
using XWindow = unsigned long;
using XDisplay = _XDisplay;

using namespace std::chrono_literals;

// Generous, for a loaded machine running the software renderer.
inline constexpr std::chrono::milliseconds patience = 60s;

// Calls `done` until it returns true or `timeout` runs out; true if it did.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = patience);

// A screenshot: 0xRRGGBB values, row 0 at the top as on screen.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Xvfb on a free display number, with its own client connection. The
// environment of this process gets DISPLAY and the software renderer, so
// windows opened in-process appear on it too.
class XServer {
public:
    // A screen of `screen` (WxHxDEPTH, as Xvfb takes it).
    explicit XServer(const std::string& screen = "1280x1280x24");
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& name() const noexcept { return name_; }
    XDisplay* display() const noexcept { return display_; }
    XWindow root() const noexcept;

    // The top-level window whose title is `title`, once it is mapped.
    std::optional<XWindow> find_window(std::string_view title) const;
    // Waits for that window; throws std::runtime_error when it never comes.
    XWindow wait_for_window(std::string_view title, std::chrono::milliseconds timeout = patience) const;
    // The number of windows below the root.
    int top_level_count() const;

    // The window's size, or nothing once it is gone.
    std::optional<std::pair<int, int>> window_size(XWindow window) const;
    // The window's content; empty when it cannot be read.
    Image capture(XWindow window) const;

    // What a window manager or another client could do to a window: resize
    // it, ask its program to close it (WM_DELETE_WINDOW, as a close button
    // does), destroy it, or kill its program's connection (as xkill does).
    void resize_window(XWindow window, int width, int height) const;
    void ask_to_close(XWindow window) const;
    void destroy_window(XWindow window) const;
    void kill_client(XWindow window) const;

    // Ends the server by `signal_number`, as a Ctrl-C to its process group
    // would, and waits until it is gone; this process's own connection is
    // closed first. Nothing but the destructor may be called after it.
    void end_by(int signal_number);

    // Real input, as a user would make it. Positions are in window pixels.
    void move_pointer(XWindow window, int x, int y) const;
    void move_pointer_to_root(int x, int y) const;
    void button(unsigned int button, bool press) const;
    void click(unsigned int button) const;
    void key(unsigned long keysym, bool press) const;
    void tap(unsigned long keysym) const;

private:
    pid_t pid_ = -1;
    std::string name_;
    XDisplay* display_ = nullptr;
};

// Called by XServer; a test that opens windows without one calls it first.
void keep_gl_driver_loaded();

// A program started with extra environment, its standard error going to a
// file. Killed when destroyed if it is still running. In sanitizer builds
// it gets Mesa's driver preloaded, for the reason keep_gl_driver_loaded has.
class Process {
public:
    Process(const std::string& program, const std::vector<std::pair<std::string, std::string>>& set_env,
            const std::vector<std::string>& unset_env = {}, const std::vector<std::string>& arguments = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // The exit status (0 to 255) once the program ended by itself, nothing
    // when it is still running after `timeout` or was ended by a signal.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = patience);
    // The signal that ended it, nothing when it is still running after
    // `timeout` or exited by itself.
    std::optional<int> wait_signal(std::chrono::milliseconds timeout = patience);
    bool running();
    // Sends it `signal_number` while it runs.
    void signal(int signal_number);
    // Everything it wrote to its standard error stream so far.
    std::string error_output() const;

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string error_file_;
};

}  // namespace test
