#pragma once
// The window's application object on the real session layer, driven frame by
// frame without a window, as the window's tests and the server's end-to-end
// tests use it.

#include <chrono>
#include <thread>

#include "session/session.h"
#include "suite/suite_config.h"
#include "ui/bench_app.h"
#include "upload/upload_key.h"

namespace hv::testing {

inline BenchApp::Setup window_setup(const UploadSettings& upload, const SuiteConfig& config) {
  BenchApp::Setup setup;
  setup.facts = collect_session_facts().facts;
  setup.key_present = upload_key_present(upload.key);
  setup.system_temp_dir = system_temp_dir();
  setup.services = session_services(upload, config);
  // Runs of the tests are not kept in the user's folder.
  setup.services.keep = {};
  setup.services.list_kept = {};
  return setup;
}

// Frames without a window until `done` holds for the state; false after ten
// minutes.
template <typename Pred>
bool frames_until(BenchApp& app, Pred done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (std::chrono::steady_clock::now() < deadline) {
    app.begin_frame(false);
    if (done(app.state())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A run and its upload have both ended, whatever their outcome.
inline bool run_and_upload_ended(const AppState& s) {
  return !s.running && s.upload.kind != UploadState::Kind::Uploading && s.upload.kind != UploadState::Kind::Ready;
}

// The run's helper threads (upload, page opener) are gone.
inline void wait_for_workers(const BenchApp& app) {
  while (app.workers_active() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace hv::testing
