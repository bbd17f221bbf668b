// What fw::Game is the same for in every window build (the desktop's
// game_context.cpp and game.cpp, and the web page's web/game.cpp): the
// checks of the sizes, the cursor's pixel, the routing of GLFW's input
// events to the game's handlers, and the game's members that only forward.

#include "game_context.h"

#include "gl.h"

#include <framework/game.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace fw {
namespace {

// GLFW's reports while glfwInit runs, when initialize_glfw holds them. GLFW
// is used from the main thread only.
std::vector<std::pair<int, std::string>>* held_reports = nullptr;

// Every double that truncates to a value inside the 32-bit range; NaN is not.
bool fits_int(double value) noexcept {
    return value > -2147483649.0 && value < 2147483648.0;
}

}  // namespace

namespace detail {

void initialize_glfw() {
    std::vector<std::pair<int, std::string>> reports;
    held_reports = &reports;
    glfwSetErrorCallback(GameContext::error_callback);
    const bool started = glfwInit() == GLFW_TRUE;
    held_reports = nullptr;
    if (started) {
        // Reports of a start that worked are printed as any other.
        for (const auto& [code, description] : reports) {
            GameContext::error_callback(code, description.c_str());
        }
        return;
    }
    std::string reason;
    for (const auto& report : reports) {
        reason += (reason.empty() ? ": " : "; ") + report.second;
    }
    throw std::runtime_error("could not load glfw" + reason);
}

void check_size(int width, int height, int scale_power) {
    if (scale_power < 0 || scale_power > 3) {
        throw std::out_of_range("scale_power must be in range [0, 3]");
    }
    if ((width << scale_power) < 128 || (height << scale_power) < 128) {
        throw std::out_of_range("scaled width and height must be at least 128");
    }
}

int fitting_scale_power(int width, int height, int scale_power, int room_width, int room_height) noexcept {
    int power = scale_power;
    while (power > 0 && ((width << power) > room_width || (height << power) > room_height) &&
           (width << (power - 1)) >= 128 && (height << (power - 1)) >= 128) {
        --power;
    }
    return power;
}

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

Game& GameContext::game_of(GLFWwindow* window) noexcept {
    return *static_cast<Game*>(glfwGetWindowUserPointer(window));
}

GameContext& GameContext::context_of(GLFWwindow* window) noexcept {
    return *game_of(window).context_;
}

void GameContext::error_callback(int code, const char* description) {
    if (held_reports != nullptr) {
        held_reports->emplace_back(code, description != nullptr ? description : "");
        return;
    }
    std::cerr << "GLFW error: " << code << '\n' << description << '\n';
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

Game::Game(const char* title, int width, int height, int scale_power)
    : context_(std::make_unique<GameContext>(title, width, height, scale_power)) {
    glfwSetWindowUserPointer(context_->window, this);
}

Game::~Game() = default;

void Game::quit() {
    glfwSetWindowShouldClose(context_->window, GLFW_TRUE);
}

void Game::set_vsync(bool on) {
    context_->set_vsync(on);
}

bool Game::vsync() const noexcept {
    return context_->vsync();
}

void Game::resize(int width, int height, int scale_power) {
    context_->resize(width, height, scale_power);
}

void Game::on_mouse_down(int, int) {}
void Game::on_mouse_up(int, int) {}
void Game::on_mouse_move(int, int) {}
void Game::on_char(std::uint32_t) {}
void Game::on_key_down(int, int, bool) {}
void Game::on_key_up(int, int) {}

}  // namespace fw
