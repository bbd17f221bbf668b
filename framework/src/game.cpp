/*
 * Runs the frame loop: polled events reach the handlers first, then update draws into the
 * context's surface, and the presenter uploads it just before the buffer swap.
 */
#include <framework/game.h>

#include "game_context.h"
#include "gl.h"
#include "presenter.h"

#include <chrono>

namespace fw {

void Game::run() {
    GameContext& context = *context_;

    // Local to the loop, so its OpenGL objects are deleted while the context still exists, also
    // when update throws.
    detail::Presenter presenter;

    glfwShowWindow(context.window);

    using Clock = std::chrono::steady_clock;
    Clock::time_point frame_end = Clock::now();
    Seconds delta_time{0.f};

    while (glfwWindowShouldClose(context.window) == GLFW_FALSE) {
        glfwPollEvents();
        update(context.surface, delta_time);

        presenter.present(context.surface);
        glfwSwapBuffers(context.window);

        const Clock::time_point current_time = Clock::now();
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(current_time - frame_end);
        delta_time = Seconds(static_cast<float>(nanoseconds.count()) / 1000000000.f);
        frame_end = current_time;
    }
}

}  // namespace fw
