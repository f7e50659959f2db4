#include "control/listener.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "console/line_reader.h"
#include "console/output.h"
#include "console/styled_text.h"
#include "search/utf8.h"

namespace tovren {
namespace {

// Where the listener waits while its input is exhausted, so that the end of
// a search can wake it at once rather than after its next look.
struct ExhaustedInputWait {
  std::mutex lock;
  std::condition_variable woken;
};

ExhaustedInputWait& exhausted_input_wait() {
  static ExhaustedInputWait instance;
  return instance;
}

void wait_for_more_input(const SharedFlag& active) {
  ExhaustedInputWait& wait = exhausted_input_wait();
  std::unique_lock guard(wait.lock);
  wait.woken.wait_for(guard, std::chrono::milliseconds(kExhaustedInputPollMilliseconds),
                      [&] { return !active->load(); });
}

}  // namespace

void wake_listener() {
  ExhaustedInputWait& wait = exhausted_input_wait();
  // Taking the lock orders this after a waiter's look at the flag.
  { std::lock_guard guard(wait.lock); }
  wait.woken.notify_all();
}

void control_listener(SharedFlag active, SharedFlag paused, SharedFlag stopped,
                      std::shared_ptr<ListenerOutcome> outcome) {
  std::string line;
  for (;;) {
    if (!active->load()) return;
    int error = 0;
    const ReadStatus status = standard_input().read_line(line, error);
    if (status == ReadStatus::failed) return;
    if (status == ReadStatus::end_of_input) {
      wait_for_more_input(active);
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
