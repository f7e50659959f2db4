#include "console/colour_choice.h"

#include "platform/console_mode.h"
#include "platform/environment.h"
#include "platform/standard_streams.h"
#include "text/utf8.h"

namespace tovren {

namespace {

// A value that is not valid text cannot be a deliberate setting.
std::optional<std::string> read_setting(const EnvLookup& env, std::string_view name) {
  std::optional<std::string> value = env(name);
  if (value && !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace

bool decide_colour(const EnvLookup& env, bool stdout_is_terminal) {
  const std::optional<std::string> force = read_setting(env, "CLICOLOR_FORCE");
  if (force && *force != "0") return true;
  if (read_setting(env, "NO_COLOR")) return false;
  const std::optional<std::string> clicolor = read_setting(env, "CLICOLOR");
  if (clicolor && *clicolor == "0") return false;
  return stdout_is_terminal;
}

bool colour_enabled() {
  // A function-local static gives the one-time, thread-safe decision that
  // concurrent first renders wait for. A console that cannot show colour
  // gets none rather than escape sequences shown as text.
  static const bool enabled =
      decide_colour(environment_variable, stdout_is_terminal()) && prepare_output_for_escapes();
  return enabled;
}

}  // namespace tovren
