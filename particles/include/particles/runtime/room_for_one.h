#pragma once
// room_for_one: lets a push_back that must not fail after another change
// succeed, by making room first, while keeping the vector's capacity growing
// geometrically (reserve(size() + 1) would reallocate on every call).

#include <cstddef>
#include <vector>

namespace particles::detail {

template <class T>
void room_for_one(std::vector<T>& v) {
    if (v.size() == v.capacity()) {
        v.reserve(v.empty() ? std::size_t{16} : 2 * v.size());
    }
}

}  // namespace particles::detail
