#pragma once
// The C++17 and C++20 library parts that the sources use and that the C++
// library of Debian's Emscripten (libc++ 13) lacks, for the web build only,
// which includes this header before every source (-include). Each is defined
// only where the library does not offer it, with the standard's interface as
// far as the sources use it.

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <type_traits>
#include <version>

#ifndef __cpp_lib_bit_cast
namespace std {

template <class To, class From>
requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> && is_trivially_copyable_v<From>) constexpr To
    bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}

}  // namespace std
#endif

// Floating-point from_chars (chars_format::general only), which libc++ 13
// declares for integers alone. The page writes sessions and reads none, so
// these only have to be there for the session module to link; they take what
// the standard's take (no blanks, no '+', no hexadecimal) and read it with
// strtod, whose rounding is the same.
#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000
namespace std {

namespace web_compat {

template <class T>
from_chars_result from_chars_floating(const char* first, const char* last, T& value) {
    const size_t length = static_cast<size_t>(last - first);
    if (length == 0 || length > 4096 || *first == '+' || *first == ' ' || *first == '\t' || *first == '\n' ||
        (length > 1 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) ||
        (length > 2 && first[0] == '-' && first[1] == '0' && (first[2] == 'x' || first[2] == 'X'))) {
        return {first, errc::invalid_argument};
    }
    char text[4097];
    memcpy(text, first, length);
    text[length] = '\0';
    char* end = nullptr;
    errno = 0;
    const double read = strtod(text, &end);
    if (end == text) {
        return {first, errc::invalid_argument};
    }
    const char* const stop = first + (end - text);
    if (errno == ERANGE) {
        return {stop, errc::result_out_of_range};
    }
    if constexpr (is_same_v<T, float>) {
        errno = 0;
        const float narrow = strtof(text, &end);
        if (errno == ERANGE) {
            return {stop, errc::result_out_of_range};
        }
        value = narrow;
    } else {
        value = read;
    }
    return {stop, errc()};
}

}  // namespace web_compat

inline from_chars_result from_chars(const char* first, const char* last, float& value,
                                    chars_format = chars_format::general) {
    return web_compat::from_chars_floating(first, last, value);
}

inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format = chars_format::general) {
    return web_compat::from_chars_floating(first, last, value);
}

}  // namespace std
#endif

#ifndef __cpp_lib_smart_ptr_for_overwrite
namespace std {

// The object or array default-initialised, as the standard's.
template <class T>
requires(!is_array_v<T>) unique_ptr<T> make_unique_for_overwrite() {
    return unique_ptr<T>(new T);
}

template <class T>
requires is_unbounded_array_v<T> unique_ptr<T> make_unique_for_overwrite(size_t count) {
    return unique_ptr<T>(new remove_extent_t<T>[count]);
}

}  // namespace std
#endif

#ifndef __cpp_lib_atomic_ref
namespace std {

// Atomic loads and stores of an object that is not an atomic type, through
// the compiler's atomic built-ins.
template <class T>
requires is_trivially_copyable_v<T>
class atomic_ref {
public:
    explicit atomic_ref(T& object) noexcept : object_(addressof(object)) {}
    atomic_ref(const atomic_ref&) noexcept = default;
    atomic_ref& operator=(const atomic_ref&) = delete;

    void store(T value, memory_order order = memory_order_seq_cst) const noexcept {
        __atomic_store(object_, addressof(value), to_builtin(order));
    }
    T load(memory_order order = memory_order_seq_cst) const noexcept {
        alignas(T) unsigned char bytes[sizeof(T)];
        T* const value = reinterpret_cast<T*>(bytes);
        __atomic_load(object_, value, to_builtin(order));
        return *value;
    }

private:
    static constexpr int to_builtin(memory_order order) noexcept {
        switch (order) {
        case memory_order_relaxed:
            return __ATOMIC_RELAXED;
        case memory_order_consume:
            return __ATOMIC_CONSUME;
        case memory_order_acquire:
            return __ATOMIC_ACQUIRE;
        case memory_order_release:
            return __ATOMIC_RELEASE;
        case memory_order_acq_rel:
            return __ATOMIC_ACQ_REL;
        default:
            return __ATOMIC_SEQ_CST;
        }
    }

    T* object_;
};

}  // namespace std
#endif
