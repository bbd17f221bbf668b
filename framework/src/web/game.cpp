// fw::Game in a web page: Emscripten's GLFW opens the page's canvas with a
// WebGL 2 context, the surface is drawn by the desktop's presenter (in its
// WebGL form, presenter.h), and the browser's animation frames run the
// frames in place of the blocking loop. Built instead of game.cpp,
// game_context.cpp and gl_debug.cpp, beside game_routing.cpp and the
// presenter; what a game sees (the constructor's checks, the handlers, the
// cursor pixel, the frame times) is the same.

#include <framework/game.h>

#include "../game_context.h"
#include "../gl.h"
#include "../presenter.h"

#include <emscripten.h>
#include <emscripten/eventloop.h>
#include <emscripten/html5.h>

#include <chrono>
#include <exception>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// The room the page gives the canvas, in CSS pixels; the window when the page
// says nothing.
// clang-format off
EM_JS(int, fw_page_room_width, (), {
    return Module['canvasRoom'] ? Module['canvasRoom']()[0] : window.innerWidth;
});
EM_JS(int, fw_page_room_height, (), {
    return Module['canvasRoom'] ? Module['canvasRoom']()[1] : window.innerHeight;
});
// Tells the page that the loop has ended: `error` is empty after quit.
EM_JS(void, fw_page_loop_ended, (const char* error), {
    if (Module['onLoopEnded']) Module['onLoopEnded'](UTF8ToString(error));
});
// clang-format on

// The frame's own work, its update and presentation, in milliseconds.
// clang-format off
EM_JS(void, fw_page_frame_work, (double ms), {
    if (Module['onFrameWork']) Module['onFrameWork'](ms);
});
// clang-format on

using Clock = std::chrono::steady_clock;

// What the frames keep between two animation frames. One per page: the
// browser runs one main loop. The presenter belongs to one life of the WebGL
// context: it is null while the context is lost, when the frames go on
// without showing the surface, and is made anew when the browser restores
// the context.
std::unique_ptr<fw::detail::Presenter> presenter;
Clock::time_point frame_end;
fw::Seconds delta_time{0.f};
bool loop_running = false;

// The surface over the whole drawing buffer, whatever size the page gave it.
void present(GLFWwindow* window, const fw::Surface& surface) {
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    glViewport(0, 0, width, height);
    presenter->present(surface);
}

// The largest scale power, at most `scale_power`, at which the canvas fits
// the room the page gives it; never below what the size checks allow.
int page_scale_power(int width, int height, int scale_power) noexcept {
    const int room_width = fw_page_room_width();
    const int room_height = fw_page_room_height();
    if (room_width <= 0 || room_height <= 0) {
        return scale_power;
    }
    return fw::detail::fitting_scale_power(width, height, scale_power, room_width, room_height);
}

// The browser has taken the context away: the presenter's objects are gone
// with it (deleting them now does nothing but forget their names). Keeping
// the default from happening lets the browser restore the context.
EM_BOOL context_lost(int /*event_type*/, const void* /*reserved*/, void* /*user_data*/) {
    presenter.reset();
    return EM_TRUE;
}

void end_loop(const std::string& error) {
    emscripten_cancel_main_loop();
    loop_running = false;
    presenter.reset();
    fw_page_loop_ended(error.c_str());
}

}  // namespace

namespace fw {

namespace detail {

void install_gl_error_report() noexcept {}

}  // namespace detail

GameContext::GameContext(const char* title, int width, int height, int scale_power)
    : surface(width, height, Color()), scale_power(scale_power) {
    detail::check_size(width, height, scale_power);
    detail::initialize_glfw();
    try {
        glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_ES_API);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
        glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
        glfwWindowHint(GLFW_DEPTH_BITS, 0);
        glfwWindowHint(GLFW_STENCIL_BITS, 0);

        this->scale_power = page_scale_power(width, height, scale_power);
        window = glfwCreateWindow(width << this->scale_power, height << this->scale_power, title, nullptr, nullptr);
        if (window == nullptr) {
            throw std::runtime_error("could not create glfw window");
        }
        glfwMakeContextCurrent(window);

        glfwSetFramebufferSizeCallback(window, framebuffer_size_callback);
        glfwSetMouseButtonCallback(window, mouse_button_callback);
        glfwSetCursorPosCallback(window, cursor_position_callback);
        glfwSetCharCallback(window, char_callback);
        glfwSetKeyCallback(window, key_callback);
    } catch (...) {
        if (window != nullptr) {
            glfwDestroyWindow(window);
        }
        glfwTerminate();
        throw;
    }
}

GameContext::~GameContext() {
    if (loop_running) {
        end_loop("");
    }
    if (window != nullptr) {
        glfwDestroyWindow(window);
        glfwTerminate();
    }
}

void GameContext::resize(int width, int height, int scale_power) {
    detail::check_size(width, height, scale_power);
    Surface resized(width, height, Color());
    this->scale_power = scale_power;
    surface = std::move(resized);
    glfwSetWindowSize(window, width << scale_power, height << scale_power);
}

// Vertical sync is the browser's animation frames; without it the frames
// follow one another through the browser's timers, as fast as they allow.
// The timing of the loop can only be set while it runs, so a choice made
// before it starts is applied by run.
void GameContext::set_vsync(bool on) {
    vsync_ = on;
    if (loop_running) {
        glfwSwapInterval(on ? 1 : 0);
    }
}

void GameContext::framebuffer_size_callback(GLFWwindow* window, int /*width*/, int /*height*/) {
    const GameContext& context = context_of(window);
    int width = 0;
    int height = 0;
    glfwGetWindowSize(window, &width, &height);
    const int wanted_width = context.surface.width() << context.scale_power;
    const int wanted_height = context.surface.height() << context.scale_power;
    if (width != wanted_width || height != wanted_height) {
        glfwSetWindowSize(window, wanted_width, wanted_height);
    }
}

// Starts the frames and unwinds the caller to the browser's event loop: the
// code after run() does not run, and what the caller holds on its stack is
// never destroyed, so the game must live elsewhere (the web program keeps it
// in a static).
void Game::run() {
    presenter = std::make_unique<detail::Presenter>();
    frame_end = Clock::now();
    loop_running = true;
    emscripten_set_webglcontextlost_callback("#canvas", nullptr, EM_FALSE, context_lost);

    // One animation frame. The browser has delivered the input events before
    // it, so it updates, presents and measures the frame's time. An exception
    // ends the loop and is shown by the page, as the desktop program prints it
    // and exits.
    const auto frame = [](void* argument) {
        Game& game = *static_cast<Game*>(argument);
        GameContext& context = *game.context_;
        if (glfwWindowShouldClose(context.window) == GLFW_TRUE) {
            end_loop("");
            return;
        }
        const double work_start = emscripten_get_now();
        try {
            game.update(context.surface, delta_time);
            if (presenter) {
                present(context.window, context.surface);
            }
        } catch (const std::exception& error) {
            std::cerr << "Error while running game:\n" << error.what() << "\n";
            end_loop(error.what());
            return;
        }
        fw_page_frame_work(emscripten_get_now() - work_start);
        const Clock::time_point current_time = Clock::now();
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(current_time - frame_end);
        delta_time = Seconds(static_cast<float>(nanoseconds.count()) / 1000000000.f);
        frame_end = current_time;
    };
    emscripten_set_main_loop_arg(frame, this, 0, 0);
    if (!context_->vsync()) {
        glfwSwapInterval(0);
    }
    emscripten_unwind_to_js_event_loop();
}

}  // namespace fw

// The browser has restored the context the page lost: the presenter's
// objects are made anew in it, and the next frame shows the surface again.
// 0 when the loop has ended, the context is still lost, or an object cannot
// be made; the frames then go on unseen.
extern "C" EMSCRIPTEN_KEEPALIVE int fw_web_context_restored() {
    if (!loop_running || emscripten_is_webgl_context_lost(emscripten_webgl_get_current_context()) == EM_TRUE) {
        return 0;
    }
    presenter.reset();
    try {
        presenter = std::make_unique<fw::detail::Presenter>();
    } catch (const std::exception& error) {
        std::cerr << "The WebGL context could not be restored: " << error.what() << "\n";
        return 0;
    }
    return 1;
}
