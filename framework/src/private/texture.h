#pragma once
// Move-only owner of the 2D texture that receives the surface every frame.

#include "../gl.h"

#include <framework/surface.h>

namespace fw {

class Texture {
public:
    // A texture with the given wrap modes and filters and no image yet.
    // Throws std::runtime_error "could not create texture" when OpenGL
    // gives no texture name or reports an error.
    Texture(GLenum wrap_s, GLenum wrap_t, GLenum min_filter, GLenum mag_filter);
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    Texture(Texture&& other) noexcept;
    Texture& operator=(Texture&& other) noexcept;
    ~Texture();

    friend void swap(Texture& a, Texture& b) noexcept;

    // Replaces the whole image with the surface, whatever its size, in the
    // format of surface_upload.h.
    // Throws std::logic_error "cannot update a null texture" after a move.
    void update(const Surface& surface);

    // The texture object for glBindTexture, 0 after a move.
    GLuint name() const noexcept { return name_; }

private:
    GLuint name_ = 0;
};

}  // namespace fw
