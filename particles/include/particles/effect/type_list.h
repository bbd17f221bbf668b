#pragma once
// Compile-time lists of types.
//
// TypeList carries an ordered pack; every operation below keeps that order.
// Each public alias or variable reads the result of a *Impl struct, which
// does the pattern matching.

#include <cstddef>
#include <type_traits>

namespace particles::detail {

// An ordered pack of types. Holds nothing at run time.
template <class... Ts>
struct TypeList {};

template <class T>
struct IsTypeListImpl : std::false_type {};
template <class... Ts>
struct IsTypeListImpl<TypeList<Ts...>> : std::true_type {};

// is_type_list<T>: whether T is a TypeList.
template <class T>
inline constexpr bool is_type_list = IsTypeListImpl<T>::value;

// An error on this line means the argument is not a TypeList.
template <class L, class T>
struct ContainsImpl {
    static_assert(is_type_list<L>, "contains: the first argument must be a TypeList");
};
template <class... Ts, class T>
struct ContainsImpl<TypeList<Ts...>, T> : std::bool_constant<(std::is_same_v<Ts, T> || ...)> {};

// contains<L, T>: whether T occurs in L.
//   contains<TypeList<A, B>, B> -> true; contains<TypeList<>, A> -> false
template <class L, class T>
inline constexpr bool contains = ContainsImpl<L, T>::value;

// An error on this line means the argument is not a TypeList.
template <class L, class T, bool present = contains<L, T>>
struct AppendIfAbsentImpl {
    static_assert(is_type_list<L>, "AppendIfAbsent: the first argument must be a TypeList");
};
template <class... Ts, class T>
struct AppendIfAbsentImpl<TypeList<Ts...>, T, true> {
    using type = TypeList<Ts...>;
};
template <class... Ts, class T>
struct AppendIfAbsentImpl<TypeList<Ts...>, T, false> {
    using type = TypeList<Ts..., T>;
};

// AppendIfAbsent<L, T>: L with T added at the end unless T already occurs.
//   AppendIfAbsent<TypeList<A>, B> -> TypeList<A, B>
//   AppendIfAbsent<TypeList<A, B>, A> -> TypeList<A, B>
template <class L, class T>
using AppendIfAbsent = typename AppendIfAbsentImpl<L, T>::type;

// An error on this line means an argument is not a TypeList.
template <class L, class R>
struct MergeImpl {
    static_assert(is_type_list<L> && is_type_list<R>, "Merge: both arguments must be TypeLists");
};
template <class L>
struct MergeImpl<L, TypeList<>> {
    using type = L;
};
template <class L, class R0, class... Rs>
struct MergeImpl<L, TypeList<R0, Rs...>> {
    using type = typename MergeImpl<AppendIfAbsent<L, R0>, TypeList<Rs...>>::type;
};

// Merge<L, R>: append-if-absent of every element of R, first to last, to L.
// Every type keeps the place of its first appearance.
//   Merge<TypeList<A, B>, TypeList<C, A>> -> TypeList<A, B, C>
template <class L, class R>
using Merge = typename MergeImpl<L, R>::type;

// Folds Merge over several lists from the left, starting from Acc.
template <class Acc, class... Ls>
struct MergeLeftImpl {
    using type = Acc;
};
template <class Acc, class L, class... Ls>
struct MergeLeftImpl<Acc, L, Ls...> {
    using type = typename MergeLeftImpl<Merge<Acc, L>, Ls...>::type;
};

// MergeAll<L1, L2, ...>: Merge<Merge<Merge<TypeList<>, L1>, L2>, ...>.
//   MergeAll<TypeList<A, B>, TypeList<C, B>> -> TypeList<A, B, C>
template <class... Ls>
using MergeAll = typename MergeLeftImpl<TypeList<>, Ls...>::type;

// An error on this line means the argument is not a TypeList.
template <template <class...> class F, class L>
struct ExpandImpl {
    static_assert(is_type_list<L>, "Expand: the second argument must be a TypeList");
};
template <template <class...> class F, class... Ts>
struct ExpandImpl<F, TypeList<Ts...>> {
    using type = F<Ts...>;
};

// Expand<F, TypeList<Ts...>>: F<Ts...>.
//   Expand<std::tuple, TypeList<A, B>> -> std::tuple<A, B>
template <template <class...> class F, class L>
using Expand = typename ExpandImpl<F, L>::type;

template <class L>
struct IsUniqueImpl;
template <>
struct IsUniqueImpl<TypeList<>> : std::true_type {};
template <class T, class... Ts>
struct IsUniqueImpl<TypeList<T, Ts...>>
    : std::bool_constant<!contains<TypeList<Ts...>, T> && IsUniqueImpl<TypeList<Ts...>>::value> {};

// is_unique<L>: whether no type occurs twice in L.
template <class L>
inline constexpr bool is_unique = IsUniqueImpl<L>::value;

// An error on this line means the list does not contain the type.
template <class L, class T>
struct IndexOfImpl {
    static_assert(is_type_list<L> && contains<L, T>, "index_of: the type must occur in the TypeList");
};
template <class T, class... Ts>
struct IndexOfImpl<TypeList<T, Ts...>, T> : std::integral_constant<std::size_t, 0> {};
template <class T0, class... Ts, class T>
struct IndexOfImpl<TypeList<T0, Ts...>, T>
    : std::integral_constant<std::size_t, 1 + IndexOfImpl<TypeList<Ts...>, T>::value> {};

// index_of<L, T>: the position of the first T in L.
//   index_of<TypeList<A, B>, B> -> 1
template <class L, class T>
inline constexpr std::size_t index_of = IndexOfImpl<L, T>::value;

}  // namespace particles::detail
