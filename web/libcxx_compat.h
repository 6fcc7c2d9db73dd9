#pragma once
// Forced into the engine's and the file layer's sources by the wasm build: the libc++ of
// Debian 12's emscripten (3.1.6) lacks C++20's make_unique_for_overwrite.
// Gone by itself with a libc++ that has it.

#include <cstddef>
#include <memory>
#include <type_traits>

#if !defined(__cpp_lib_smart_ptr_for_overwrite)
namespace std {
template <class T>
    requires is_unbounded_array_v<T>
unique_ptr<T> make_unique_for_overwrite(size_t size) {
    return unique_ptr<T>(new remove_extent_t<T>[size]);
}
}  // namespace std
#endif
