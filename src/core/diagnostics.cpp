/*
 * Delivers diagnostic lines one at a time under a mutex, to the installed sink or, when none is
 * set, to standard error. The guard swaps the sink without taking that mutex.
 */
#include "core/diagnostics.h"

#include <cstdio>
#include <mutex>

namespace hv {
namespace {

DiagnosticSink& current_sink() {
  static DiagnosticSink sink;
  return sink;
}

std::mutex& write_lock() {
  static std::mutex m;
  return m;
}

}  // namespace

void diagnostic(std::string_view line) {
  std::lock_guard lock(write_lock());
  if (current_sink()) {
    // The sink runs with the mutex held, so it must not call diagnostic() itself.
    current_sink()(line);
    return;
  }
  std::string text(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

ScopedDiagnosticSink::ScopedDiagnosticSink(DiagnosticSink sink) : previous_(std::move(current_sink())) {
  current_sink() = std::move(sink);
}

ScopedDiagnosticSink::~ScopedDiagnosticSink() { current_sink() = std::move(previous_); }

}  // namespace hv
