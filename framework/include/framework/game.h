#pragma once
// The base class of an application: a window showing one software surface,
// and the frame loop that feeds it input and asks it to draw.
//
// Derive from Game, pass the title, surface size and scale to the
// constructor, override update and any input handler, then call run. All of
// it happens on the thread that constructed the object.

#include <framework/surface.h>

#include <chrono>
#include <cstdint>
#include <memory>

namespace fw {

// A duration in seconds with a single-precision count.
using Seconds = std::chrono::duration<float>;

class GameContext;

class Game {
public:
    // Opens a hidden window of (width << scale_power) x (height << scale_power)
    // pixels showing a width x height surface. Throws std::out_of_range
    // "scale_power must be in range [0, 3]" or "scaled width and height must
    // be at least 128" before the window system is touched, and
    // std::runtime_error "could not load glfw: " and GLFW's reason ("X11: The
    // DISPLAY environment variable is missing"), "could not create glfw
    // window" or "failed to initialize glad" when the window system fails.
    Game(const char* title, int width, int height, int scale_power);

    // The window's user pointer holds this object's address.
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    // Builds the GPU objects, shows the window and runs frames until the
    // window is asked to close. Each frame polls input (the handlers run
    // then), calls update with the previous frame's duration (0 on the
    // first frame) and presents the surface. Exceptions pass through; the
    // window stays open until the object is destroyed.
    void run();

    // Asks the loop to end after the frame in progress.
    void quit();

    // Whether buffer swaps wait for the vertical retrace; on from the start.
    void set_vsync(bool on);
    bool vsync() const noexcept;

    // A new width x height surface, all pixels 0, shown at scale_power.
    // Throws the constructor's std::out_of_range errors and then changes
    // nothing.
    void resize(int width, int height, int scale_power);

protected:
    // The virtual slots in this order: update, the six handlers, the
    // destructor.

    // Draws one frame into the surface. delta_time is the previous frame's
    // duration.
    virtual void update(Surface& surface, Seconds delta_time) = 0;
    // GLFW's button and modifier values.
    virtual void on_mouse_down(int button, int mods);
    virtual void on_mouse_up(int button, int mods);
    // A surface pixel, row 0 at the bottom; only called inside the surface
    // and when the pixel changes.
    virtual void on_mouse_move(int x, int y);
    virtual void on_char(std::uint32_t codepoint);
    // GLFW's key codes and modifier bits; repeat is true for auto-repeats.
    virtual void on_key_down(int key, int mods, bool repeat);
    virtual void on_key_up(int key, int mods);

public:
    // Closes the window.
    virtual ~Game();

private:
    friend class GameContext;  // routes the window's events to the handlers

    std::unique_ptr<GameContext> context_;
};

}  // namespace fw
