#pragma once
// What shows the surface in the window, on the desktop and in the web page:
// a texture that receives the surface every frame, drawn over the whole
// viewport by two triangles with the blit shaders. A quad vertex (x, y)
// samples the texture at (x, y) * 0.5 + 0.5, so the viewport's lower-left
// corner shows the surface's first pixel. The two differ only in what
// OpenGL and WebGL 2 take (surface_upload.h): the shaders' version line and
// the format in which the surface's words are uploaded.

#include "gl.h"
#include "private/texture.h"
#include "shader.h"

#include <framework/surface.h>

namespace fw::detail {

class Presenter {
public:
    // Builds the shader program, the texture and the quad in the current
    // context. Throws what Shader, ShaderProgram and Texture throw.
    Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;
    ~Presenter();

    // Uploads the surface and draws it over the viewport, cleared to black
    // first; the caller swaps the buffers.
    void present(const Surface& surface);

private:
    ShaderProgram program_;
    Texture texture_;
    GLuint quad_buffer_ = 0;
    GLuint quad_array_ = 0;
};

}  // namespace fw::detail
