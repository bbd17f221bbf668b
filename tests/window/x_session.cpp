/*
 * Starts a virtual X server for window tests, acts on it as a user would, and runs programs as
 * child processes with a chosen environment. The XServer constructor exports DISPLAY, which
 * programs started later inherit through environment_with, so a server has to exist before a
 * Process that opens windows. Both classes build argument and environment arrays before they fork
 * and then hand the child to exec_child. Requests that change something end in XSync, so the
 * server has handled them on return, while the tested program may react later; wait_until bridges
 * that gap.
 */
#include "x_session.h"

#include <X11/Xlib.h>

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace test {
namespace {

// Call it directly after the system call it judges, since the message is built from the current
// errno.
void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
    }
}

// Windows come and go while a test looks at them; a request on one that is
// gone must fail quietly instead of ending the test program.
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

// The child side of fork: only async-signal-safe calls from here on.
[[noreturn]] void exec_child(const char* path, char* const argv[], char* const envp[], int error_fd) {
    if (error_fd >= 0) {
        dup2(error_fd, STDERR_FILENO);
    }
    // Standard input and output go to /dev/null, so a child neither reads the test's input nor
    // mixes its output into the test's.
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
        dup2(null_fd, STDIN_FILENO);
        dup2(null_fd, STDOUT_FILENO);
    }
    execve(path, argv, envp);
    // Reached only when execve fails. _exit skips the exit handlers and stream buffers copied from
    // the parent; the parent then sees exit code 127.
    _exit(127);
}

// Copies this process's environment without the names in either list, then appends set_env as
// NAME=value. A name in both lists therefore ends up set. An entry without '=' counts as all name,
// because find returns npos and substr takes the whole text.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& set_env,
                                          const std::vector<std::string>& unset_env) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string key(text.substr(0, text.find('=')));
        bool replaced = false;
        for (const auto& [name, value] : set_env) {
            replaced = replaced || name == key;
        }
        for (const auto& name : unset_env) {
            replaced = replaced || name == key;
        }
        if (!replaced) {
            result.emplace_back(text);
        }
    }
    for (const auto& [name, value] : set_env) {
        result.push_back(name);
        result.back() += '=';
        result.back() += value;
    }
    return result;
}

// Builds the null-terminated array execve expects. The pointers lead into the strings themselves,
// so the vector must outlive the result and stay unchanged until the exec.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    result.reserve(strings.size() + 1);
    for (auto& text : strings) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

}  // namespace

#if defined(EMBERFX_GL_DRIVER)
// Mesa's driver keeps allocations in its globals for the life of the
// process, and GLFW unloads it when it terminates; the leak checker then
// finds that memory without a reference and cannot even name the module. A
// driver that stays loaded keeps its memory reachable.
void keep_gl_driver_loaded() {
    // The static makes the load happen once per process, however many servers are created.
    static void* const driver = dlopen(EMBERFX_GL_DRIVER, RTLD_NOW | RTLD_NODELETE);
    (void)driver;
}
std::vector<std::pair<std::string, std::string>> program_environment() {
    return {{"LD_PRELOAD", EMBERFX_GL_DRIVER}};
}
#else
void keep_gl_driver_loaded() {}
std::vector<std::pair<std::string, std::string>> program_environment() {
    return {};
}
#endif

// Asks before looking at the clock, so the condition is tested at least once even with a zero
// timeout. Each sleep is followed by another test, so the call can outlast the timeout by about
// one 20 ms step plus the time done() takes.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// ---- the server -------------------------------------------------------------

XServer::XServer(const std::string& screen) {
    int ready[2];
    check(pipe(ready) == 0, "pipe");
    // The child inherits the pipe's write end across the exec under the same descriptor number,
    // which is why that number can be passed as text.
    std::vector<std::string> args = {"/usr/bin/Xvfb", "-displayfd", std::to_string(ready[1]),
                                     "-screen",       "0",          screen,
                                     "-nolisten",     "tcp",        "-noreset"};
    std::vector<std::string> env = environment_with({}, {});
    auto argv = pointers(args);
    auto envp = pointers(env);
    const int null_fd = open("/dev/null", O_WRONLY);
    pid_ = fork();  // NOLINT(cppcoreguidelines-prefer-member-initializer): after the set-up above
    check(pid_ >= 0, "fork");
    if (pid_ == 0) {
        close(ready[0]);
        exec_child(argv[0], argv.data(), envp.data(), null_fd);
    }
    close(null_fd);
    // The parent must drop its copy of the write end. Otherwise the read below would never see end
    // of file, and would hang if Xvfb exits without writing a number.
    close(ready[1]);

    // Xvfb writes the display number it chose once it accepts clients.
    std::string number;
    char c = 0;
    // Reads up to the newline or end of file: "99\n" gives the name ":99", and a server that died
    // leaves the number empty.
    while (read(ready[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(ready[0]);
    if (number.empty()) {
        throw std::runtime_error("Xvfb did not start");
    }
    name_ = ":" + number;

    XSetErrorHandler(ignore_x_error);
    display_ = XOpenDisplay(name_.c_str());
    if (display_ == nullptr) {
        throw std::runtime_error("cannot connect to Xvfb on " + name_);
    }
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display_, &event_base, &error_base, &major, &minor)) {
        throw std::runtime_error("Xvfb has no XTest");
    }
    setenv("DISPLAY", name_.c_str(), 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    keep_gl_driver_loaded();
}

XServer::~XServer() {
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
    // The guard matters: after end_by the pid is -1, and kill(-1) would signal every process this
    // user may signal.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

// Ends the server early with a chosen signal. The connection is closed first because Xlib ends the
// whole program when a server vanishes under an open one. Afterwards display_ is null, so the
// methods that make requests must not be called; the destructor then has nothing left to do.
void XServer::end_by(int signal_number) {
    if (display_ != nullptr) {
        XCloseDisplay(display_);
        display_ = nullptr;
    }
    if (pid_ > 0) {
        kill(pid_, signal_number);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}

XWindow XServer::root() const noexcept {
    return DefaultRootWindow(display_);
}

// Looks only at direct children of the root, for an exact title on a window that is viewable. A
// window that exists but is not yet mapped is passed over, which lets wait_for_window poll until
// it is really up.
std::optional<::Window> XServer::find_window(std::string_view title) const {
    ::Window root_window = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    std::optional<::Window> found;
    if (XQueryTree(display_, root(), &root_window, &parent, &children, &count) == 0) {
        return found;
    }
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display_, children[i], &name) != 0 && name != nullptr) {
            XWindowAttributes attributes;
            if (title == name && XGetWindowAttributes(display_, children[i], &attributes) != 0 &&
                attributes.map_state == IsViewable) {
                found = children[i];
            }
            XFree(name);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

XWindow XServer::wait_for_window(std::string_view title, std::chrono::milliseconds timeout) const {
    std::optional<::Window> window;
    wait_until([&] { return (window = find_window(title)).has_value(); }, timeout);
    if (!window) {
        throw std::runtime_error("no window titled \"" + std::string(title) + "\" appeared");
    }
    return *window;
}

// Counts the root's children whether mapped or not; a failed query leaves the count at 0.
int XServer::top_level_count() const {
    ::Window root_window = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    XQueryTree(display_, root(), &root_window, &parent, &children, &count);
    if (children != nullptr) {
        XFree(children);
    }
    return static_cast<int>(count);
}

std::optional<std::pair<int, int>> XServer::window_size(XWindow window) const {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, window, &attributes) == 0) {
        return std::nullopt;
    }
    return std::pair{attributes.width, attributes.height};
}

// Returns the image as constructed when the window is gone or the server refuses the picture, so a
// caller polling with wait_until just tries again.
Image XServer::capture(XWindow window) const {
    Image image;
    const auto size = window_size(window);
    if (!size) {
        return image;
    }
    XImage* shot = XGetImage(display_, window, 0, 0, static_cast<unsigned>(size->first),
                             static_cast<unsigned>(size->second), AllPlanes, ZPixmap);
    // The window can vanish or change between the size query and this request, so a known size
    // does not guarantee a picture.
    if (shot == nullptr) {
        return image;
    }
    image.width = size->first;
    image.height = size->second;
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Rows are stored top first: in a 256-wide image, pixel (3, 2) is at 2 * 256 + 3 =
            // 515. The mask keeps the low 24 bits, the form the colour comparisons use.
            image.pixels[static_cast<std::size_t>(y) * image.width + x] = static_cast<std::uint32_t>(
                                                                              XGetPixel(shot, x, y)) &
                                                                          0xFFFFFFu;
        }
    }
    XDestroyImage(shot);
    return image;
}

void XServer::resize_window(XWindow window, int width, int height) const {
    XResizeWindow(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display_, False);
}

// Sends the message a window manager sends for the close button. The program decides what to do
// with it, unlike destroy_window and kill_client, which act without its consent.
void XServer::ask_to_close(XWindow window) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XSync(display_, False);
}

void XServer::destroy_window(XWindow window) const {
    XDestroyWindow(display_, window);
    XSync(display_, False);
}

// Makes the server drop the connection of the client that created the window, not just the window.
void XServer::kill_client(XWindow window) const {
    XKillClient(display_, window);
    XSync(display_, False);
}

// XTest moves the pointer in root coordinates, so the point is translated first: (10, 20) in a
// window at (100, 50) becomes (110, 70).
void XServer::move_pointer(XWindow window, int x, int y) const {
    int root_x = 0;
    int root_y = 0;
    ::Window child = 0;
    XTranslateCoordinates(display_, window, root(), x, y, &root_x, &root_y, &child);
    move_pointer_to_root(root_x, root_y);
}

void XServer::move_pointer_to_root(int x, int y) const {
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
    XSync(display_, False);
}

void XServer::button(unsigned int button, bool press) const {
    XTestFakeButtonEvent(display_, button, press ? True : False, CurrentTime);
    XSync(display_, False);
}

void XServer::click(unsigned int button_number) const {
    button(button_number, true);
    button(button_number, false);
}

// Only the physical key is sent: 'A' and 'a' share a key code, so a capital needs Shift pressed
// separately.
void XServer::key(unsigned long keysym, bool press) const {
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    XTestFakeKeyEvent(display_, code, press ? True : False, CurrentTime);
    XSync(display_, False);
    // GLFW drops a key press whose server time equals the previous press of
    // the same key (it takes it for an input-method duplicate). The server
    // clock counts milliseconds; no hand types faster than this anyway.
    std::this_thread::sleep_for(5ms);
}

void XServer::tap(unsigned long keysym) const {
    key(keysym, true);
    key(keysym, false);
}

// ---- programs ---------------------------------------------------------------

Process::Process(const std::string& program, const std::vector<std::pair<std::string, std::string>>& set_env,
                 const std::vector<std::string>& unset_env, const std::vector<std::string>& arguments) {
    // A writable array, because mkstemp replaces the X's in place with the name it chose.
    char error_file[] = "/tmp/emberfx-window-test-XXXXXX";
    const int error_fd = mkstemp(error_file);
    check(error_fd >= 0, "mkstemp");
    error_file_ = error_file;

    std::vector<std::string> args = {program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    auto all_env = program_environment();
    all_env.insert(all_env.end(), set_env.begin(), set_env.end());
    std::vector<std::string> env = environment_with(all_env, unset_env);
    auto argv = pointers(args);
    auto envp = pointers(env);
    pid_ = fork();  // NOLINT(cppcoreguidelines-prefer-member-initializer): after the set-up above
    check(pid_ >= 0, "fork");
    if (pid_ == 0) {
        // Standard error goes to a file, not a pipe, so a talkative program never blocks waiting
        // for the test to read.
        exec_child(argv[0], argv.data(), envp.data(), error_fd);
    }
    close(error_fd);
}

// SIGKILL cannot be caught or ignored, so the wait ends. The file is removed only after the child
// is gone.
Process::~Process() {
    if (running()) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    unlink(error_file_.c_str());
}

// Polls without blocking and reaps the child once it has ended. A child can be reaped only once,
// so its status is kept in status_ and later calls answer from there.
bool Process::running() {
    if (status_ || pid_ <= 0) {
        return false;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        return false;
    }
    return true;
}

// Empty both when the time runs out and when a signal ended the program; wait_signal tells the
// latter apart from the same stored status.
std::optional<int> Process::wait_exit(std::chrono::milliseconds timeout) {
    wait_until([&] { return !running(); }, timeout);
    if (status_ && WIFEXITED(*status_)) {
        return WEXITSTATUS(*status_);
    }
    return std::nullopt;
}

std::optional<int> Process::wait_signal(std::chrono::milliseconds timeout) {
    wait_until([&] { return !running(); }, timeout);
    if (status_ && WIFSIGNALED(*status_)) {
        return WTERMSIG(*status_);
    }
    return std::nullopt;
}

void Process::signal(int signal_number) {
    // Checking first keeps the signal from reaching another process that was given the pid after
    // this child was reaped.
    if (running()) {
        kill(pid_, signal_number);
    }
}

// May be called while the program still runs and returns what it has written so far.
std::string Process::error_output() const {
    std::ifstream file(error_file_);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace test
