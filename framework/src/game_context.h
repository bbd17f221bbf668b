#pragma once
// The window state behind fw::Game: the GLFW window with its OpenGL context,
// the surface it shows, and the routing of GLFW's events to the game.

#include <framework/surface.h>

#include <optional>

struct GLFWwindow;

namespace fw {

class Game;

namespace detail {

struct Pixel {
    int x = 0;
    int y = 0;
    friend bool operator==(Pixel, Pixel) = default;
};

// The surface pixel under a cursor position given in window coordinates
// (origin at the top-left corner of the client area, y downward), for a
// width x height surface shown at scale_power; nothing when the position
// lies outside the surface. Defined for every double, NaN and infinities
// included.
std::optional<Pixel> cursor_pixel(double xpos, double ypos, int width, int height, int scale_power) noexcept;

// Throws std::out_of_range "scale_power must be in range [0, 3]", or
// "scaled width and height must be at least 128", for a size the window
// cannot show.
void check_size(int width, int height, int scale_power);

// The largest scale power, at most `scale_power`, at which a width x height
// surface fits room_width x room_height pixels; never below what
// check_size allows.
int fitting_scale_power(int width, int height, int scale_power, int room_width, int room_height) noexcept;

// Installs GameContext's error report and initialises GLFW. What GLFW
// reports while it fails to start is the reason, kept for the exception
// instead of printed: throws std::runtime_error "could not load glfw: " and
// GLFW's descriptions ("X11: The DISPLAY environment variable is missing"),
// or "could not load glfw" when it gave none.
void initialize_glfw();

}  // namespace detail

class GameContext {
public:
    // Checks the sizes, then initialises GLFW, opens the hidden window,
    // makes its context current and loads OpenGL. A failure after GLFW was
    // initialised releases the window and GLFW before the exception leaves.
    GameContext(const char* title, int width, int height, int scale_power);
    ~GameContext();

    GameContext(const GameContext&) = delete;
    GameContext& operator=(const GameContext&) = delete;

    void resize(int width, int height, int scale_power);
    void set_vsync(bool on);
    bool vsync() const noexcept { return vsync_; }

    GLFWwindow* window = nullptr;
    Surface surface;
    int scale_power = 0;
    // The pixel last passed to on_mouse_move.
    int mouse_x = 0;
    int mouse_y = 0;

    // GLFW's error callback: writes "GLFW error: ", the code, a line break,
    // the description and a line break to the standard error stream.
    static void error_callback(int code, const char* description);

private:
    static void framebuffer_size_callback(GLFWwindow* window, int width, int height);
    static void mouse_button_callback(GLFWwindow* window, int button, int action, int mods);
    static void cursor_position_callback(GLFWwindow* window, double xpos, double ypos);
    static void char_callback(GLFWwindow* window, unsigned int codepoint);
    static void key_callback(GLFWwindow* window, int key, int scancode, int action, int mods);

    static Game& game_of(GLFWwindow* window) noexcept;
    static GameContext& context_of(GLFWwindow* window) noexcept;

    bool vsync_ = true;
};

}  // namespace fw
