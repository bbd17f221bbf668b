// fw::Game in a web page: Emscripten's GLFW opens the page's canvas with a
// WebGL 2 context, the surface is drawn with GLSL ES 3.00 shaders, and the
// browser's animation frames run the frames in place of the blocking loop.
// Built instead of game.cpp, game_context.cpp, gl_debug.cpp and texture.cpp,
// beside game_routing.cpp;
// what a game sees (the constructor's checks, the handlers, the cursor pixel,
// the frame times) is the same.

#include <framework/game.h>

#include "../game_context.h"
#include "../gl.h"
#include "../shader.h"

#include <emscripten.h>
#include <emscripten/eventloop.h>
#include <emscripten/html5.h>

#include <array>
#include <chrono>
#include <exception>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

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

// The surface's bytes are alpha, red, green, blue (Color's packing, little
// endian); uploaded as RGBA, red arrives in g, green in b and blue in a.
constexpr std::string_view vertex_source = R"(#version 300 es
layout(location = 0) in vec2 v_pos;
out vec2 f_uv;
void main()
{
    gl_Position = vec4(v_pos, 0.0, 1.0);
    f_uv = v_pos * 0.5 + 0.5;
}
)";

constexpr std::string_view fragment_source = R"(#version 300 es
precision highp float;
in vec2 f_uv;
out vec4 out_color;
uniform sampler2D Tex;
void main()
{
    out_color = vec4(texture(Tex, f_uv).gba, 1.0);
}
)";

constexpr std::array<float, 12> quad_vertices = {
    -1.f, -1.f,  //
    1.f,  -1.f,  //
    -1.f, 1.f,   //
    -1.f, 1.f,   //
    1.f,  -1.f,  //
    1.f,  1.f,
};

using Clock = std::chrono::steady_clock;

// What the frames need between two animation frames. One per page: the
// browser runs one main loop.
struct Presenter {
    fw::ShaderProgram program;
    GLuint texture = 0;
    GLuint buffer = 0;
    GLuint vertex_array = 0;
    Clock::time_point frame_end;
    fw::Seconds delta_time{0.f};

    explicit Presenter(fw::ShaderProgram linked) : program(std::move(linked)) {
        glGenTextures(1, &texture);
        if (texture == 0) {
            throw std::runtime_error("could not create texture");
        }
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);

        glGenBuffers(1, &buffer);
        glGenVertexArrays(1, &vertex_array);
        glBindVertexArray(vertex_array);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
        glEnableVertexAttribArray(0);
        glBufferData(GL_ARRAY_BUFFER, sizeof(quad_vertices), quad_vertices.data(), GL_STATIC_DRAW);
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;
    ~Presenter() {
        glDeleteVertexArrays(1, &vertex_array);
        glDeleteBuffers(1, &buffer);
        glDeleteTextures(1, &texture);
    }

    // Over the whole drawing buffer, the size the page last fitted it to.
    void present(const fw::Surface& surface) const {
        int width = 0;
        int height = 0;
        emscripten_webgl_get_drawing_buffer_size(emscripten_webgl_get_current_context(), &width, &height);
        glViewport(0, 0, width, height);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, surface.width(), surface.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     surface.data());
        glClearColor(0.f, 0.f, 0.f, 0.f);
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(program.name());
        glBindVertexArray(vertex_array);
        glActiveTexture(GL_TEXTURE0);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        glBindVertexArray(0);
        glUseProgram(0);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
};

std::unique_ptr<Presenter> presenter;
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

fw::ShaderProgram make_program() {
    const fw::Shader vertex(GL_VERTEX_SHADER, vertex_source);
    const fw::Shader fragment(GL_FRAGMENT_SHADER, fragment_source);
    return fw::ShaderProgram{vertex, fragment};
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
    presenter = std::make_unique<Presenter>(make_program());
    presenter->frame_end = Clock::now();
    loop_running = true;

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
        try {
            game.update(context.surface, presenter->delta_time);
            presenter->present(context.surface);
        } catch (const std::exception& error) {
            std::cerr << "Error while running game:\n" << error.what() << "\n";
            end_loop(error.what());
            return;
        }
        const Clock::time_point current_time = Clock::now();
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(current_time -
                                                                                      presenter->frame_end);
        presenter->delta_time = Seconds(static_cast<float>(nanoseconds.count()) / 1000000000.f);
        presenter->frame_end = current_time;
    };
    emscripten_set_main_loop_arg(frame, this, 0, 0);
    if (!context_->vsync()) {
        glfwSwapInterval(0);
    }
    emscripten_unwind_to_js_event_loop();
}

}  // namespace fw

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
