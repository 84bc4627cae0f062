// What the test programs of the sanitizer build need from the sanitizers'
// runtimes, compiled into each of them so that ctest and a direct run agree.

extern "C" {

// Two tests exhaust the heap on purpose and expect the allocation to fail;
// without this the sanitizer aborts on any request above its own ceiling.
__attribute__((used, visibility("default"))) const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

__attribute__((used, visibility("default"))) const char* __lsan_default_options() {
  return "suppressions=" HV_LSAN_SUPPRESSIONS;
}

__attribute__((used, visibility("default"))) const char* __ubsan_default_options() {
  return "print_stacktrace=1";
}
}
