/*
 * Fetches a variable from the given source and applies its rule; `present` is settled before the
 * UTF-8 check, so the other rules work on valid text only.
 */
#include "platform/environment.h"

#include "core/text.h"
#include "core/utf8.h"

namespace hv::platform {

std::optional<std::string> environment_value(const EnvVariable& variable, const EnvironmentSource& source) {
  std::optional<std::string> value = source(variable.name);
  if (!value) return std::nullopt;
  if (variable.rule == EnvRule::present) return std::string();
  if (!is_valid_utf8(*value)) return std::nullopt;
  switch (variable.rule) {
    case EnvRule::trimmed:
      return std::string(trim(*value));
    case EnvRule::not_blank:
      if (trim(*value).empty()) return std::nullopt;
      return value;
    // Already returned above; named here so that the switch lists each rule.
    case EnvRule::present:
    case EnvRule::verbatim:
      break;
  }
  return value;
}

}  // namespace hv::platform
