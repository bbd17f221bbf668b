/*
 * Compiles GLSL source into shader objects and links them into programs, each owned by a move-only
 * wrapper that deletes it. A Shader must hold its object while a ShaderProgram is constructed from
 * it; afterwards the program no longer needs it. Name 0 means nothing is owned, and moves work by
 * swapping names with an empty or temporary object.
 */
#include "shader.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace fw {

Shader::Shader(GLenum type, std::string_view source) {
    const GLuint shader = glCreateShader(type);
    if (shader == 0) {
        throw std::runtime_error("error creating shader program");
    }
    const GLchar* text = source.data();
    const auto length = static_cast<GLint>(source.size());
    // The explicit length is needed because a string_view need not end in a null character.
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);

    GLint status = 0;
    GLint log_length = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &log_length);
    // A failed compile is reported here, with the compiler's log (which a
    // driver may leave empty): let through, it would surface only as a link
    // error that says nothing of the shader.
    if (status != GL_TRUE) {
        std::string error_msg(static_cast<std::size_t>(std::max(log_length, 1)), '\0');
        if (log_length > 0) {
            glGetShaderInfoLog(shader, log_length, nullptr, error_msg.data());
        }
        // The destructor does not run when a constructor throws, so the object is deleted here.
        glDeleteShader(shader);
        // The log length counts the terminating null; going through c_str() drops it from the
        // message.
        throw std::runtime_error("error compiling shader: " + std::string(error_msg.c_str()));
    }
    name_ = shader;
}

Shader::Shader(Shader&& other) noexcept {
    swap(*this, other);
}

// If this holds 3 and other holds 5, moved takes 5 and leaves other 0; after the swap, moved
// deletes 3 on return. Self-move keeps the name.
Shader& Shader::operator=(Shader&& other) noexcept {
    Shader moved(std::move(other));
    swap(*this, moved);
    return *this;
}

Shader::~Shader() {
    if (name_ != 0) {
        glDeleteShader(name_);
    }
}

void swap(Shader& a, Shader& b) noexcept {
    std::swap(a.name_, b.name_);
}

ShaderProgram::ShaderProgram(std::initializer_list<std::reference_wrapper<const Shader>> shaders) {
    const GLuint program = glCreateProgram();
    if (program == 0) {
        throw std::runtime_error("could not create shader program");
    }
    for (const Shader& shader : shaders) {
        glAttachShader(program, shader.name());
    }
    glLinkProgram(program);

    GLint status = 0;
    GLint log_length = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &log_length);
    if (status != GL_TRUE && log_length > 0) {
        std::string error_msg(static_cast<std::size_t>(log_length), '\0');
        glGetProgramInfoLog(program, log_length, nullptr, error_msg.data());
        glDeleteProgram(program);
        throw std::runtime_error("error linking shader: " + std::string(error_msg.c_str()));
    }
    // An attached shader is only flagged by glDeleteShader; detaching lets it be freed once its
    // Shader is destroyed.
    for (const Shader& shader : shaders) {
        glDetachShader(program, shader.name());
    }
    name_ = program;
}

ShaderProgram::ShaderProgram(ShaderProgram&& other) noexcept {
    swap(*this, other);
}

ShaderProgram& ShaderProgram::operator=(ShaderProgram&& other) noexcept {
    ShaderProgram moved(std::move(other));
    swap(*this, moved);
    return *this;
}

ShaderProgram::~ShaderProgram() {
    if (name_ != 0) {
        glDeleteProgram(name_);
    }
}

void swap(ShaderProgram& a, ShaderProgram& b) noexcept {
    std::swap(a.name_, b.name_);
}

}  // namespace fw
