#pragma once
// A machine that will not start one more thread: a test program that includes
// this header (from one of its files only) replaces pthread_create, and every
// thread asked for while `refuse_threads` is set is refused.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

namespace hv::testing {
inline std::atomic<bool> refuse_threads{false};
}  // namespace hv::testing

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  if (hv::testing::refuse_threads) return EAGAIN;
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto real = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
  return real(thread, attr, start, arg);
}
