#include "platform/window_start.h"

namespace hv::platform {

bool claim_single_window(std::string_view) { return true; }

void release_single_window() {}

void show_start_failure(std::string_view, std::string_view) {}

}  // namespace hv::platform
