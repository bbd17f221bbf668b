#pragma once
// How much of its work a heavy test does in this build.
//
// An optimised build runs every test whole. In a Debug build, and under a
// sanitizer, the same code runs 20 to 60 times slower, and the heaviest
// tests run a sample of their cases instead: fewer random scenarios, fewer
// thread counts, a smaller scene that still crosses the sizes that matter.
// Each case in the sample is checked exactly as in the whole run; only the
// number of cases, or the size of the work, changes.
//
// EMBERFX_TEST_FULL_SCALE comes from tests/CMakeLists.txt (the target
// emberfx_test_support), set from the build type and the sanitizer options
// unless the cache variable EMBERFX_TEST_SCALE says otherwise.

#include <utility>

#ifndef EMBERFX_TEST_FULL_SCALE
#    error "EMBERFX_TEST_FULL_SCALE is not defined: link the test with emberfx_test_support"
#endif

namespace test {

// True where the heavy tests run whole.
inline constexpr bool full_scale = EMBERFX_TEST_FULL_SCALE != 0;

// `whole` where the heavy tests run whole, else `sample`.
template <class T>
T at_scale(T whole, T sample) {
    return full_scale ? std::move(whole) : std::move(sample);
}

}  // namespace test
