#include "gl.h"

#include <cstdio>

namespace fw::detail {
namespace {

// Runs after every call through the loader's debug wrappers. It asks the
// real glGetError, not the wrapped one, which would call back here.
void report_gl_error(void*, const char* name, GLADapiproc, int, ...) {
    const GLenum code = glad_glGetError();
    if (code != GL_NO_ERROR) {
        std::fprintf(stderr, "ERROR %d in %s\n", static_cast<int>(code), name);
    }
}

}  // namespace

void install_gl_error_report() noexcept {
    gladSetGLPostCallback(report_gl_error);
}

}  // namespace fw::detail
