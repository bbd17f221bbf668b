#include "game_context.h"

#include "gl.h"

#include <framework/game.h>

#include <stdexcept>

namespace fw {
namespace {

// The largest scale power, at most `scale_power`, at which the window fits
// the primary monitor's work area (1024 x 1024 does not fit a 1024 x 768
// screen: the bottom rows, the menu among them, would be off it). Never
// below what the size checks allow; `scale_power` itself when the monitor
// cannot be asked.
int monitor_scale_power(int width, int height, int scale_power) noexcept {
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
    return detail::fitting_scale_power(width, height, scale_power, area_width, area_height);
}

}  // namespace

GameContext::GameContext(const char* title, int width, int height, int scale_power)
    : surface(width, height, Color()), scale_power(scale_power) {
    detail::check_size(width, height, scale_power);

    detail::initialize_glfw();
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

        this->scale_power = monitor_scale_power(width, height, scale_power);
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
    detail::check_size(width, height, scale_power);
    Surface resized(width, height, Color());
    this->scale_power = scale_power;
    surface = std::move(resized);
    glfwSetWindowSize(window, width << scale_power, height << scale_power);
}

void GameContext::set_vsync(bool on) {
    vsync_ = on;
    glfwSwapInterval(on ? 1 : 0);
}

void GameContext::framebuffer_size_callback(GLFWwindow* window, int width, int height) {
    const GameContext& context = context_of(window);
    // The window follows the surface, whatever size the window system asked for.
    glfwSetWindowSize(window, context.surface.width() << context.scale_power,
                      context.surface.height() << context.scale_power);
    glViewport(0, 0, width, height);
}

}  // namespace fw
