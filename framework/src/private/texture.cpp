/*
 * Owns one OpenGL texture name, where 0 means no texture. Moves are built on swap, so a name has
 * one owner and is deleted once. Creation, update and deletion need a current context.
 */
#include "texture.h"

#include "../surface_upload.h"

#include <cassert>
#include <stdexcept>
#include <utility>

namespace fw {

Texture::Texture(GLenum wrap_s, GLenum wrap_t, GLenum min_filter, GLenum mag_filter) {
    assert(glGetError() == GL_NO_ERROR);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    // A throwing constructor never reaches the destructor, so a name that was already generated is
    // deleted here.
    if (texture == 0 || glGetError() != GL_NO_ERROR) {
        if (texture != 0) {
            glDeleteTextures(1, &texture);
        }
        throw std::runtime_error("could not create texture");
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(wrap_s));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(wrap_t));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min_filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(mag_filter));
    glBindTexture(GL_TEXTURE_2D, 0);
    name_ = texture;
}

Texture::Texture(Texture&& other) noexcept {
    // name_ starts at 0, so the source ends up with 0 and its destructor deletes nothing.
    swap(*this, other);
}

Texture& Texture::operator=(Texture&& other) noexcept {
    // The old texture ends in moved and is deleted on return; self-move gets its own name back.
    Texture moved(std::move(other));
    swap(*this, moved);
    return *this;
}

Texture::~Texture() {
    if (name_ != 0) {
        glDeleteTextures(1, &name_);
    }
}

void swap(Texture& a, Texture& b) noexcept {
    std::swap(a.name_, b.name_);
}

void Texture::update(const Surface& surface) {
    if (name_ == 0) {
        throw std::logic_error("cannot update a null texture");
    }
    assert(glGetError() == GL_NO_ERROR);
    glBindTexture(GL_TEXTURE_2D, name_);
    // Respecifying the image lets the surface change size between frames. Row 0 lands at texture
    // coordinate 0, the bottom, so no flip is needed.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, surface.width(), surface.height(), 0, detail::surface_upload_format,
                 detail::surface_upload_type, surface.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    assert(glGetError() == GL_NO_ERROR);
}

}  // namespace fw
