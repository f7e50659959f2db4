#include "control/listener.h"

#include <chrono>
#include <string>
#include <thread>

#include "console/line_reader.h"
#include "console/output.h"
#include "console/styled_text.h"
#include "search/utf8.h"

namespace tovren {

void control_listener(SharedFlag active, SharedFlag paused, SharedFlag stopped,
                      std::shared_ptr<ListenerOutcome> outcome) {
  std::string line;
  for (;;) {
    if (!active->load()) return;
    int error = 0;
    const ReadStatus status = standard_input().read_line(line, error);
    if (status == ReadStatus::failed) return;
    if (status == ReadStatus::end_of_input) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kExhaustedInputPollMilliseconds));
      continue;
    }
    if (!active->load(std::memory_order_relaxed)) return;
    if (!is_valid_utf8(line)) return;
    const std::string_view command = trim_white_space(line);
    const char* message = nullptr;
    if (command == "p") {
      paused->store(true);
      message = "\u23F8  Paused \U0001F4A4! Enter 'r' to resume";
    } else if (command == "r") {
      paused->store(false);
      message = "\u25B6  Finding...";
    } else if (command == "s") {
      stopped->store(true);
      message = ">> Stop...";
    } else {
      continue;
    }
    if (const int failure = try_print_line(bold_bright_magenta(message))) {
      outcome->write_error = failure;
      return;
    }
    if (command == "s") return;
  }
}

}  // namespace tovren
