#include "game_context.h"

#include "gl.h"

#include <framework/game.h>

#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace fw {
namespace {

void check_size(int width, int height, int scale_power) {
    if (scale_power < 0 || scale_power > 3) {
        throw std::out_of_range("scale_power must be in range [0, 3]");
    }
    if ((width << scale_power) < 128 || (height << scale_power) < 128) {
        throw std::out_of_range("scaled width and height must be at least 128");
    }
}

// Every double that truncates to a value inside the 32-bit range; NaN is not.
bool fits_int(double value) noexcept {
    return value > -2147483649.0 && value < 2147483648.0;
}

// The largest scale power, at most `scale_power`, at which the window fits
// the primary monitor's work area (1024 x 1024 does not fit a 1024 x 768
// screen: the bottom rows, the menu among them, would be off it). Never
// below what the size checks allow; `scale_power` itself when the monitor
// cannot be asked.
int fitting_scale_power(int width, int height, int scale_power) noexcept {
    GLFWmonitor* const monitor = glfwGetPrimaryMonitor();
    if (monitor == nullptr) {
        return scale_power;
    }
    int x = 0;
    int y = 0;
    int area_width = 0;
    int area_height = 0;
    glfwGetMonitorWorkarea(monitor, &x, &y, &area_width, &area_height);
    if (area_width <= 0 || area_height <= 0) {
        return scale_power;
    }
    int power = scale_power;
    while (power > 0 && ((width << power) > area_width || (height << power) > area_height) &&
           (width << (power - 1)) >= 128 && (height << (power - 1)) >= 128) {
        --power;
    }
    return power;
}

}  // namespace

namespace detail {

std::optional<Pixel> cursor_pixel(double xpos, double ypos, int width, int height, int scale_power) noexcept {
    // A position beyond the 32-bit range is far outside any surface, and
    // converting it would be undefined.
    if (!fits_int(xpos) || !fits_int(ypos)) {
        return std::nullopt;
    }
    const int x = static_cast<int>(xpos) >> scale_power;
    const int y = (height - 1) - (static_cast<int>(ypos) >> scale_power);
    if (x < 0 || x >= width || y < 0 || y >= height) {
        return std::nullopt;
    }
    return Pixel{x, y};
}

}  // namespace detail

GameContext::GameContext(const char* title, int width, int height, int scale_power)
    : surface(width, height, Color()), scale_power(scale_power) {
    check_size(width, height, scale_power);

    // Installed first, so that a failing glfwInit reports its reason (no
    // display, say) before the error that ends the program.
    glfwSetErrorCallback(error_callback);
    if (glfwInit() != GLFW_TRUE) {
        throw std::runtime_error("could not load glfw ");
    }
    try {
        glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_FALSE);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
        glfwWindowHint(GLFW_RED_BITS, 8);
        glfwWindowHint(GLFW_GREEN_BITS, 8);
        glfwWindowHint(GLFW_BLUE_BITS, 8);
        glfwWindowHint(GLFW_DEPTH_BITS, 0);
        glfwWindowHint(GLFW_STENCIL_BITS, 0);

        this->scale_power = fitting_scale_power(width, height, scale_power);
        window = glfwCreateWindow(width << this->scale_power, height << this->scale_power, title, nullptr, nullptr);
        if (window == nullptr) {
            throw std::runtime_error("could not create glfw window");
        }

        glfwMakeContextCurrent(window);
        glfwSwapInterval(1);

        glfwSetFramebufferSizeCallback(window, framebuffer_size_callback);
        glfwSetMouseButtonCallback(window, mouse_button_callback);
        glfwSetCursorPosCallback(window, cursor_position_callback);
        glfwSetCharCallback(window, char_callback);
        glfwSetKeyCallback(window, key_callback);

        detail::install_gl_error_report();
        if (gladLoadGL(glfwGetProcAddress) == 0) {
            throw std::runtime_error("failed to initialize glad");
        }
    } catch (...) {
        // The destructor does not run for a half-built context.
        if (window != nullptr) {
            glfwDestroyWindow(window);
        }
        glfwTerminate();
        throw;
    }
}

GameContext::~GameContext() {
    if (window != nullptr) {
        glfwDestroyWindow(window);
        glfwTerminate();
    }
}

void GameContext::resize(int width, int height, int scale_power) {
    check_size(width, height, scale_power);
    Surface resized(width, height, Color());
    this->scale_power = scale_power;
    surface = std::move(resized);
    glfwSetWindowSize(window, width << scale_power, height << scale_power);
}

void GameContext::set_vsync(bool on) {
    vsync_ = on;
    glfwSwapInterval(on ? 1 : 0);
}

Game& GameContext::game_of(GLFWwindow* window) noexcept {
    return *static_cast<Game*>(glfwGetWindowUserPointer(window));
}

GameContext& GameContext::context_of(GLFWwindow* window) noexcept {
    return *game_of(window).context_;
}

void GameContext::error_callback(int code, const char* description) {
    std::cerr << "GLFW error: " << code << '\n' << description << '\n';
}

void GameContext::framebuffer_size_callback(GLFWwindow* window, int width, int height) {
    const GameContext& context = context_of(window);
    // The window follows the surface, whatever size the window system asked for.
    glfwSetWindowSize(window, context.surface.width() << context.scale_power,
                      context.surface.height() << context.scale_power);
    glViewport(0, 0, width, height);
}

void GameContext::mouse_button_callback(GLFWwindow* window, int button, int action, int mods) {
    Game& game = game_of(window);
    switch (action) {
    case GLFW_RELEASE:
        game.on_mouse_up(button, mods);
        break;
    case GLFW_PRESS:
        game.on_mouse_down(button, mods);
        break;
    default:
        std::abort();
    }
}

void GameContext::cursor_position_callback(GLFWwindow* window, double xpos, double ypos) {
    Game& game = game_of(window);
    GameContext& context = *game.context_;
    const auto pixel = detail::cursor_pixel(xpos, ypos, context.surface.width(), context.surface.height(),
                                            context.scale_power);
    if (!pixel || (pixel->x == context.mouse_x && pixel->y == context.mouse_y)) {
        return;
    }
    context.mouse_x = pixel->x;
    context.mouse_y = pixel->y;
    game.on_mouse_move(pixel->x, pixel->y);
}

void GameContext::char_callback(GLFWwindow* window, unsigned int codepoint) {
    game_of(window).on_char(codepoint);
}

void GameContext::key_callback(GLFWwindow* window, int key, int /*scancode*/, int action, int mods) {
    Game& game = game_of(window);
    switch (action) {
    case GLFW_RELEASE:
        game.on_key_up(key, mods);
        break;
    case GLFW_PRESS:
        game.on_key_down(key, mods, false);
        break;
    case GLFW_REPEAT:
        game.on_key_down(key, mods, true);
        break;
    default:
        std::abort();
    }
}

}  // namespace fw
