#pragma once
// The two C++20 library parts that the sources use and that the C++ library
// of Debian's Emscripten (libc++ 13) lacks, for the web build only, which
// includes this header before every source (-include). Each is defined only
// where the library does not offer it, with the standard's interface as far
// as the sources use it.

#include <atomic>
#include <cstddef>
#include <memory>
#include <type_traits>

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
