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

// The size the page shows the canvas at, in device pixels (its CSS size
// times the device pixel ratio); 0 while it is not shown. The page's
// stylesheet sizes the canvas, so this is known before the window is made.
// clang-format off
EM_JS(int, fw_page_shown_width, (), {
    return Math.round(Module['canvas'].getBoundingClientRect().width * (window.devicePixelRatio || 1));
});
EM_JS(int, fw_page_shown_height, (), {
    return Math.round(Module['canvas'].getBoundingClientRect().height * (window.devicePixelRatio || 1));
});
// The canvas's drawing buffer, set on the element itself: Emscripten's
// window size would also rewrite the canvas's style, and in fullscreen
// make the window the screen's size.
EM_JS(void, fw_page_set_buffer_size, (int width, int height), {
    const canvas = Module['canvas'];
    if (canvas.width !== width) canvas.width = width;
    if (canvas.height !== height) canvas.height = height;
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

// The page's one window, and the routing of GLFW's callbacks that the page's
// input goes through. Emscripten's GLFW is given no mouse callbacks: it
// would take a touch for a press at the previous touch's place and then the
// browser's mouse events that follow it for another, so the page hands its
// pointer events to fw_web_pointer instead.
struct PageWindow {
    fw::GameContext* context = nullptr;
    GLFWmousebuttonfun mouse_button = nullptr;
    GLFWcursorposfun cursor_position = nullptr;
    GLFWkeyfun key = nullptr;
};
PageWindow page_window;

// The surface over the whole drawing buffer, the size the page last fitted
// it to (fw_web_fit).
void present(const fw::Surface& surface) {
    int width = 0;
    int height = 0;
    emscripten_webgl_get_drawing_buffer_size(emscripten_webgl_get_current_context(), &width, &height);
    glViewport(0, 0, width, height);
    presenter->present(surface);
}

// The largest scale power of the drawing buffer of a width x height surface
// at which it is at most room_width x room_height device pixels, the
// canvas's shown size: the browser then enlarges it by whole device pixels
// per surface pixel, or shrinks the smallest size, never below what the
// size checks allow. `scale_power` when the page shows no canvas.
int buffer_scale_power(int width, int height, int scale_power, int room_width, int room_height) noexcept {
    constexpr int largest_power = 3;
    if (room_width <= 0 || room_height <= 0) {
        return scale_power;
    }
    return fw::detail::fitting_scale_power(width, height, largest_power, room_width, room_height);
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

        this->scale_power = buffer_scale_power(width, height, scale_power, fw_page_shown_width(),
                                               fw_page_shown_height());
        window = glfwCreateWindow(width << this->scale_power, height << this->scale_power, title, nullptr, nullptr);
        if (window == nullptr) {
            throw std::runtime_error("could not create glfw window");
        }
        glfwMakeContextCurrent(window);

        glfwSetFramebufferSizeCallback(window, framebuffer_size_callback);
        glfwSetCharCallback(window, char_callback);
        glfwSetKeyCallback(window, key_callback);
        page_window = {this, mouse_button_callback, cursor_position_callback, key_callback};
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
    page_window = {};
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
    fw_page_set_buffer_size(width << scale_power, height << scale_power);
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

// The drawing buffer is the page's to fit (fw_web_fit): a size that
// Emscripten's GLFW gives the canvas on its own is put back.
void GameContext::framebuffer_size_callback(GLFWwindow* window, int /*width*/, int /*height*/) {
    const GameContext& context = context_of(window);
    fw_page_set_buffer_size(context.surface.width() << context.scale_power, context.surface.height()
                                                                                << context.scale_power);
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
                present(context.surface);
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

// The page's input and size, handed over as GLFW's callbacks would be: in
// the browser's event handlers, between two frames. Once the loop has ended
// they change nothing, as no event reaches the desktop's game after its
// loop. An error a handler throws ends the loop as one of a frame does.
namespace {

template <typename Call>
void route(Call&& call) noexcept {
    if (!loop_running || page_window.context == nullptr) {
        return;
    }
    try {
        call(page_window.context->window);
    } catch (const std::exception& error) {
        std::cerr << "Error while running game:\n" << error.what() << "\n";
        end_loop(error.what());
    }
}

}  // namespace

extern "C" {

// A pointer event of the page: `kind` 0 a move, 1 a press, 2 a release of
// GLFW's `button` (0 left, 1 right, 2 middle); x, y in the canvas's
// drawing-buffer pixels from its top-left corner. A press or release is
// where it happens, so the cursor goes there first. A press outside the
// surface (a second button of a pointer the canvas holds) is dropped, as a
// window does not see a press outside it; a release never is.
EMSCRIPTEN_KEEPALIVE void fw_web_pointer(int kind, int button, double x, double y) {
    constexpr int move = 0;
    constexpr int press = 1;
    constexpr int release = 2;
    if (kind < move || kind > release || (kind != move && (button < 0 || button > GLFW_MOUSE_BUTTON_LAST))) {
        return;
    }
    route([&](GLFWwindow* window) {
        const fw::GameContext& context = *page_window.context;
        if (kind == press &&
            !fw::detail::cursor_pixel(x, y, context.surface.width(), context.surface.height(), context.scale_power)) {
            return;
        }
        page_window.cursor_position(window, x, y);
        if (kind != move) {
            page_window.mouse_button(window, button, kind == press ? GLFW_PRESS : GLFW_RELEASE, 0);
        }
    });
}

// A press and a release of GLFW's key `key`, as from the keyboard: the
// page's buttons that stand for keys.
EMSCRIPTEN_KEEPALIVE void fw_web_key(int key) {
    if (key < GLFW_KEY_SPACE || key > GLFW_KEY_LAST) {
        return;
    }
    route([&](GLFWwindow* window) {
        page_window.key(window, key, 0, GLFW_PRESS, 0);
        page_window.key(window, key, 0, GLFW_RELEASE, 0);
    });
}

// The canvas is shown at width x height device pixels: its drawing buffer
// takes the largest power-of-two scale of the surface, at most 8, whose size
// is at most that (the smallest when none is). The surface, the game and
// the cursor pixel are untouched; the next frame is drawn at the new size.
EMSCRIPTEN_KEEPALIVE void fw_web_fit(int width, int height) {
    fw::GameContext* context = page_window.context;
    if (context == nullptr || width <= 0 || height <= 0) {
        return;
    }
    const int surface_width = context->surface.width();
    const int surface_height = context->surface.height();
    context->scale_power = buffer_scale_power(surface_width, surface_height, context->scale_power, width, height);
    fw_page_set_buffer_size(surface_width << context->scale_power, surface_height << context->scale_power);
}

}  // extern "C"
