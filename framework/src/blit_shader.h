#pragma once
// The two shaders that draw the surface texture over the whole viewport.
// A quad vertex (x, y) samples the texture at (x, y) * 0.5 + 0.5, so the
// window's lower-left corner shows the surface's first pixel. The sampler
// "Tex" is never set and reads texture unit 0.

#include <string_view>

namespace fw::detail {

inline constexpr std::string_view blit_vertex_source = R"(
#version 330 core
layout(location = 0) in vec2 v_pos;
out vec2 f_uv;
void main()
{
    gl_Position = vec4(v_pos, 0.f, 1.f);
    f_uv = v_pos * 0.5f + 0.5f;
}
)";

inline constexpr std::string_view blit_fragment_source = R"(
#version 330 core
in vec2 f_uv;
out vec4 out_color;
uniform sampler2D Tex;
void main()
{
    out_color = vec4(texture2D(Tex, f_uv).rgb, 1.0);
}
)";

}  // namespace fw::detail
