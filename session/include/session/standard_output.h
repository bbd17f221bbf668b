#pragma once
// The names by which a program's standard output can be given as a file.

#include <string_view>

namespace session {

// Whether `path` is one of the names the system gives standard output:
// "/dev/stdout", "/dev/fd/1" and "/proc/self/fd/1". Opening one of them
// opens the file behind the descriptor again, at its start and without the
// shell's O_APPEND, so a writer takes the descriptor as it is instead: a
// shell's '>>' then appends, and nothing before it is replaced.
constexpr bool names_standard_output(std::string_view path) noexcept {
    return path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1";
}

}  // namespace session
