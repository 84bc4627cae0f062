#pragma once
// The one place measurements and readers send their diagnostic lines
// ("[disk] ...", "[smbios] ..."). Standard error by default; tests capture it.

#include <functional>
#include <string>
#include <string_view>

namespace hv {

using DiagnosticSink = std::function<void(std::string_view line)>;

// Writes one line (a newline is added) to the current sink.
void diagnostic(std::string_view line);

// Replaces the sink for the lifetime of the guard (tests); restores the
// previous one afterwards. Not thread-safe: install it before the code under test runs.
class ScopedDiagnosticSink {
 public:
  explicit ScopedDiagnosticSink(DiagnosticSink sink);
  ~ScopedDiagnosticSink();
  ScopedDiagnosticSink(const ScopedDiagnosticSink&) = delete;
  ScopedDiagnosticSink& operator=(const ScopedDiagnosticSink&) = delete;

 private:
  DiagnosticSink previous_;
};

}  // namespace hv
