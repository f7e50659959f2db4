/*
 * Runs the interactive form as an endless chain of searches, each going from the prompts through a
 * timed, printed search to a summary. Meanwhile a second thread reads commands, sharing the run
 * flags and the hand-over with the searching thread. Prompts and listener read the same standard
 * input, so the listener starts after the last prompt and is joined before the next search asks
 * anything.
 */
#include "session/session.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "console/output.h"
#include "console/path_display.h"
#include "console/styled_text.h"
#include "platform/failure.h"
#include "platform/standard_streams.h"
#include "search/traversal.h"
#include "session/elapsed_time.h"
#include "session/listener.h"
#include "session/printed_search.h"
#include "session/prompts.h"
#include "terminal/line_reader.h"
#include "text/fold_name.h"

namespace tovren {
namespace {

std::string search_header(std::string_view folded_keyword, std::string_view folder) {
  std::string header = "\n\U0001F50D Looking file name contains '";
  render_into(bold_yellow(folded_keyword), header);
  header += "' in '";
  std::string shown;
  append_display_path(shown, folder, stdout_is_terminal());
  render_into(bold_yellow(shown), header);
  header += "'...\n";
  return header;
}

// The thread keeps references to both arguments, so the caller must join it before either goes
// away.
std::thread start_listener(RunFlags& flags, ListenerHandOver& hand_over) {
  try {
    return std::thread([&flags, &hand_over] {
      // No exception may leave the thread; one that would (memory ran out)
      // ends the program at once, as a pause it left set would last for ever.
      try {
        control_listener(flags, standard_input(), hand_over);
      } catch (...) {
        fail("the keyboard listener failed", std::current_exception());
      }
    });
  } catch (...) {
    fail("cannot start the keyboard listener", std::current_exception());
  }
}

}  // namespace

void Session::run_interactive() {
  for (;;) run_search();
}

void Session::run_search() {
  const std::string folder = read_folder_path();
  const DepthLevel level = choose_depth_level(folder, cache_);
  write_message("\U0001F4C1 Dept folder lever: " + std::to_string(level_number(level)) + "\n");
  const std::string keyword = read_keyword();
  const std::string folded_keyword = fold_name(keyword);
  // Where the input has ended, no later search can come to use what this
  // one would keep: a script's single search then pays nothing for it.
  if (standard_input().input_ended()) cache_.stop_keeping();

  // Counts the lines already waiting, so it must follow the prompts and precede the listener: with
  // "p" and "s" typed ahead, `lines_ahead` is 2, and both act as commands even if the search ends
  // first.
  ListenerHandOver hand_over(standard_input());
  reset_run_flags(flags_);
  std::thread listener = start_listener(flags_, hand_over);
  // Taken after the prompts, so time spent typing answers is not counted.
  const auto start = std::chrono::steady_clock::now();
  write_message(search_header(folded_keyword, folder));
  print_line(bright_magenta("Enter 'p' to Pause, 'r' to Resume, 's' to Stop"));

  const std::uint64_t total =
      print_matches(folder, level, folded_keyword, flags_, cache_, MatchLineForm{});

  const auto now = std::chrono::steady_clock::now();
  const auto elapsed = now > start ? now - start : std::chrono::steady_clock::duration::zero();
  const MinutesSeconds time = minutes_and_seconds(elapsed);
  end_search(flags_, hand_over,
             "\n\U0001F50E Total file: " + std::to_string(total) + " | Time: " +
                 std::to_string(time.minutes) + " min " + std::to_string(time.seconds) + " s\n",
             bold_bright_green(">> Final search. Enter to start new session!"));
  // Waits for the user's Enter, unless "s", the end of input or a failure has already ended the
  // listener. After it, `write_error` can be read without the lock.
  listener.join();
  if (hand_over.write_error != 0) {
    fail_to_write(hand_over.write_error, "the keyboard listener failed: ");
  }
}

}  // namespace tovren
