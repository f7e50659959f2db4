#include "session/listener.h"

#include <string>

#include "console/output.h"
#include "text/trim.h"
#include "text/utf8.h"

namespace tovren {
namespace {

constexpr const char* kPausedMessage = "\u23F8  Paused \U0001F4A4! Enter 'r' to resume";
constexpr const char* kResumedMessage = "\u25B6  Finding...";
constexpr const char* kStoppingMessage = ">> Stop...";

// Prints a listener message; false (with the error kept) when the write
// failed, which ends the listener.
bool tell(ListenerHandOver& hand_over, const char* message) {
  if (const int failure = try_print_line(bold_bright_magenta(message))) {
    hand_over.write_error = failure;
    return false;
  }
  return true;
}

}  // namespace

void control_listener(RunFlags& flags, LineReader& input, ListenerHandOver& hand_over) {
  std::string line;
  for (;;) {
    int error = 0;
    const ReadStatus status = input.read_line(line, error);
    std::lock_guard guard(hand_over.lock);
    const bool ahead = hand_over.lines_ahead > 0;
    if (ahead) --hand_over.lines_ahead;
    // At a terminal the end-of-input key ends nothing: it reads as an empty line.
    const bool typed_end = status == ReadStatus::end_typed;
    if ((status != ReadStatus::line && !typed_end) || !is_valid_utf8(line)) {
      // No command can come any more; a pause would last for ever.
      if (flags.active.load(std::memory_order_relaxed) && flags.paused.load()) {
        flags.paused.store(false);
        tell(hand_over, kResumedMessage);
      }
      return;
    }
    if (!ahead && !flags.active.load(std::memory_order_relaxed)) return;
    const std::string_view command = trim_white_space(line);
    if (command == "p") {
      flags.paused.store(true);
      if (!tell(hand_over, kPausedMessage)) return;
    } else if (command == "r") {
      flags.paused.store(false);
      if (!tell(hand_over, kResumedMessage)) return;
    } else if (command == "s") {
      flags.stopped.store(true);
      tell(hand_over, kStoppingMessage);
      return;
    }
  }
}

void end_search(RunFlags& flags, ListenerHandOver& hand_over, std::string_view summary,
                const StyledText& final_line) {
  std::lock_guard guard(hand_over.lock);
  write_message(summary);
  print_line(final_line);
  flags.active.store(false);
}

}  // namespace tovren
