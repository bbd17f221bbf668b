#include <framework/game.h>

#include "blit_shader.h"
#include "game_context.h"
#include "gl.h"
#include "private/texture.h"
#include "shader.h"

#include <array>
#include <cassert>

namespace fw {
namespace {

// Two triangles covering the normalised device square.
constexpr std::array<float, 12> quad_vertices = {
    -1.f, -1.f,  //
    1.f,  -1.f,  //
    -1.f, 1.f,   //
    -1.f, 1.f,   //
    1.f,  -1.f,  //
    1.f,  1.f,
};

ShaderProgram make_blit_shader() {
    const Shader vertex(GL_VERTEX_SHADER, detail::blit_vertex_source);
    const Shader fragment(GL_FRAGMENT_SHADER, detail::blit_fragment_source);
    return ShaderProgram{vertex, fragment};
}

}  // namespace

void Game::run() {
    GameContext& context = *context_;

    const ShaderProgram blit_shader = make_blit_shader();
    Texture texture(GL_CLAMP_TO_BORDER, GL_CLAMP_TO_BORDER, GL_NEAREST, GL_NEAREST);

    // The vertex array and its buffer live as long as the context.
    GLuint quad_buffer = 0;
    GLuint quad_array = 0;
    glGenBuffers(1, &quad_buffer);
    glGenVertexArrays(1, &quad_array);
    glBindVertexArray(quad_array);
    glBindBuffer(GL_ARRAY_BUFFER, quad_buffer);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
    glEnableVertexAttribArray(0);
    glBufferData(GL_ARRAY_BUFFER, sizeof(quad_vertices), quad_vertices.data(), GL_STATIC_DRAW);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    assert(glGetError() == GL_NO_ERROR);

    glfwShowWindow(context.window);

    using Clock = std::chrono::steady_clock;
    Clock::time_point frame_end = Clock::now();
    Seconds delta_time{0.f};
    glClearColor(0.f, 0.f, 0.f, 0.f);

    while (glfwWindowShouldClose(context.window) == GLFW_FALSE) {
        glfwPollEvents();
        update(context.surface, delta_time);

        texture.update(context.surface);
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(blit_shader.name());
        glBindVertexArray(quad_array);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture.name());
        glDrawArrays(GL_TRIANGLES, 0, 6);
        glBindVertexArray(0);
        glUseProgram(0);
        glfwSwapBuffers(context.window);

        const Clock::time_point current_time = Clock::now();
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(current_time - frame_end);
        delta_time = Seconds(static_cast<float>(nanoseconds.count()) / 1000000000.f);
        frame_end = current_time;
    }
}

}  // namespace fw
