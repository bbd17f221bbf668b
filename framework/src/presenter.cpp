/*
 * Shows the surface as a textured quad. Construction links the blit program, creates an
 * unscaled-looking nearest-filter texture and records the quad in a vertex array; each present
 * call then replaces the texture's image and draws the quad. Construction, presenting and
 * destruction all need the same OpenGL context to be current.
 */
#include "presenter.h"

#include "surface_upload.h"

#include <array>
#include <cassert>
#include <string>
#include <string_view>

namespace fw::detail {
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

constexpr std::string_view blit_vertex_body = R"(
layout(location = 0) in vec2 v_pos;
out vec2 f_uv;
void main()
{
    gl_Position = vec4(v_pos, 0.0, 1.0);
    f_uv = v_pos * 0.5 + 0.5;
}
)";

// The sampler "Tex" is never set and reads texture unit 0.
constexpr std::string_view blit_fragment_head = R"(
in vec2 f_uv;
out vec4 out_color;
uniform sampler2D Tex;
void main()
{
    out_color = vec4(texture(Tex, f_uv).)";
constexpr std::string_view blit_fragment_tail = R"(, 1.0);
}
)";

// glsl_header leads both sources because GLSL takes a version line only ahead of other code. The
// Shader objects are needed only until the program is built from them.
ShaderProgram make_blit_program() {
    std::string vertex_source(glsl_header);
    vertex_source += blit_vertex_body;
    std::string fragment_source(glsl_header);
    fragment_source += blit_fragment_head;
    fragment_source += surface_rgb;
    fragment_source += blit_fragment_tail;
    const Shader vertex(GL_VERTEX_SHADER, vertex_source);
    const Shader fragment(GL_FRAGMENT_SHADER, fragment_source);
    return ShaderProgram{vertex, fragment};
}

}  // namespace

Presenter::Presenter()
    : program_(make_blit_program()), texture_(GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_NEAREST, GL_NEAREST) {
    glGenBuffers(1, &quad_buffer_);
    glGenVertexArrays(1, &quad_array_);
    glBindVertexArray(quad_array_);
    // The attribute pointer captures whichever buffer is bound at that call, so the bind must come
    // first. The vertex data may follow later, since only the buffer's name is recorded.
    glBindBuffer(GL_ARRAY_BUFFER, quad_buffer_);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
    glEnableVertexAttribArray(0);
    glBufferData(GL_ARRAY_BUFFER, sizeof(quad_vertices), quad_vertices.data(), GL_STATIC_DRAW);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glClearColor(0.f, 0.f, 0.f, 0.f);
    assert(glGetError() == GL_NO_ERROR);
}

Presenter::~Presenter() {
    glDeleteVertexArrays(1, &quad_array_);
    glDeleteBuffers(1, &quad_buffer_);
}

void Presenter::present(const Surface& surface) {
    // Leaves texture target 2D unbound, so the texture is bound again below, on unit 0.
    texture_.update(surface);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(program_.name());
    glBindVertexArray(quad_array_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture_.name());
    // Twelve floats at two per vertex make six vertices.
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glBindVertexArray(0);
    glUseProgram(0);
}

}  // namespace fw::detail
