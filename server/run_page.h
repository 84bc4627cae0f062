#pragma once
// The public page of one stored run: one self-contained HTML document (its
// style and charts inline, nothing fetched from elsewhere) that groups the
// figures as the window does and adds what the window leaves out.

#include <string>
#include <string_view>
#include <vector>

#include "core/json_reader.h"
#include "server/store.h"

namespace hv::server {

struct RunPage {
  std::string id;
  std::string received_at;  // as the receipt gave it
  const JsonNode& document;  // the stored upload
  std::vector<Standing> standings;
};

std::string render_run_page(const RunPage& page);

// A page with a title and one sentence, for a missing or unreadable run.
std::string render_message_page(std::string_view title, std::string_view text);

// "ahead of 73% of 119 other runs"; "no other runs yet" when there are none.
// Ties count half, so a run equal to every other sits at 50%.
std::string standing_text(const Standing& s);

}  // namespace hv::server
