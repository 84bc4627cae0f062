#pragma once
// Optimisation barriers: timed work whose result nobody reads would otherwise
// be removed or hoisted out of its loop by the compiler.

namespace hv {

// The value is treated as read by code the compiler cannot see.
template <class T>
inline void keep_alive(const T& value) {
  asm volatile("" : : "r,m"(value) : "memory");
}

// Everything reachable through escaped pointers may have changed here.
inline void clobber_memory() { asm volatile("" : : : "memory"); }

}  // namespace hv
