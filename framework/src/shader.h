#pragma once
// Move-only owners of one compiled shader and one linked program.

#include "gl.h"

#include <functional>
#include <initializer_list>
#include <string_view>

namespace fw {

class Shader {
public:
    // Compiles source as a shader of type GL_VERTEX_SHADER or
    // GL_FRAGMENT_SHADER. Throws std::runtime_error "error creating shader
    // program" when no shader object can be made, and "error compiling
    // shader: " followed by the driver's log when compiling fails with a log.
    Shader(GLenum type, std::string_view source);
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;
    Shader(Shader&& other) noexcept;
    Shader& operator=(Shader&& other) noexcept;
    ~Shader();

    friend void swap(Shader& a, Shader& b) noexcept;

    // The shader object, 0 after a move.
    GLuint name() const noexcept { return name_; }

private:
    GLuint name_ = 0;
};

class ShaderProgram {
public:
    // Links the shaders, which stay with the caller and are detached again.
    // Throws std::runtime_error "could not create shader program" when no
    // program object can be made, and "error linking shader: " followed by
    // the program's log when linking fails with a log.
    ShaderProgram(std::initializer_list<std::reference_wrapper<const Shader>> shaders);
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;
    ShaderProgram(ShaderProgram&& other) noexcept;
    ShaderProgram& operator=(ShaderProgram&& other) noexcept;
    ~ShaderProgram();

    friend void swap(ShaderProgram& a, ShaderProgram& b) noexcept;

    // The program object for glUseProgram, 0 after a move.
    GLuint name() const noexcept { return name_; }

private:
    GLuint name_ = 0;
};

}  // namespace fw
