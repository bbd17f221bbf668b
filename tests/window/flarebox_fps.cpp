// Prints flarebox's own frame-rate line, read off the screen, with vertical
// sync on and then off (F9), on a private X server with Mesa's software
// renderer. A measuring program, not a test: it asserts nothing.
//
//   flarebox_fps [seconds per phase, default 10]

#include "screen_helpers.h"
#include "x_session.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Reads the number after "FPS: " at pen (10, 20), glyph by glyph.
std::optional<double> read_fps(const test::Image& shot) {
    if (shot.width != 1024 || shot.height != 1024) {
        return std::nullopt;
    }
    std::string text;
    int x = 10 + 24;
    for (;;) {
        bool found = false;
        for (const char c : std::string_view("0123456789.")) {
            fw::Surface glyph(256, 256, fw::Color());
            glyph.draw_text(std::string(1, c), x, 20, test::overlay_red);
            const int advance = c == '.' ? 2 : 6;
            if (test::shows(shot, glyph, x, 20, x + advance, 30)) {
                text += c;
                x += advance;
                found = true;
                break;
            }
        }
        if (!found) {
            break;
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    return std::strtod(text.c_str(), nullptr);
}

void report(const char* phase, std::vector<double> samples) {
    if (samples.empty()) {
        std::printf("%-10s no readings\n", phase);
        return;
    }
    std::sort(samples.begin(), samples.end());
    std::printf("%-10s %3zu readings  median %8.1f  min %8.1f  max %8.1f frames per second\n", phase, samples.size(),
                samples[samples.size() / 2], samples.front(), samples.back());
}

std::vector<double> sample(const test::XServer& x, test::XWindow window, int seconds) {
    std::vector<double> samples;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (const auto fps = read_fps(x.capture(window))) {
            samples.push_back(*fps);
        }
        // Reading the window back costs the server time; leave it some.
        std::this_thread::sleep_for(100ms);
    }
    return samples;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    test::XServer x;
    x.move_pointer_to_root(1279, 1279);
    test::Process program(FLAREBOX_PATH, {{"DISPLAY", x.name()}, {"LIBGL_ALWAYS_SOFTWARE", "1"}});
    const test::XWindow window = x.wait_for_window("Flarebox");
    x.move_pointer(window, 900, 100);
    sample(x, window, 2);  // start-up
    report("vsync on", sample(x, window, seconds));
    x.tap(XK_F9);
    sample(x, window, 1);
    report("vsync off", sample(x, window, seconds));
    x.tap(XK_Escape);
    return program.wait_exit() == 0 ? 0 : 1;
}
