#pragma once
// The window's application object on the real session layer, as the window's
// tests and the server's end-to-end tests drive it (see `frames.h`).

#include "session/session.h"
#include "support/frames.h"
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

// A run and its upload have both ended, whatever their outcome.
inline bool run_and_upload_ended(const AppState& s) {
  return !s.running && s.upload.kind != UploadState::Kind::Uploading && s.upload.kind != UploadState::Kind::Ready;
}

}  // namespace hv::testing
