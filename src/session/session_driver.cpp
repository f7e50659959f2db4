/*
 * Prints the start-up lines and sets up the worker pool, then runs single interactive searches on
 * flags and a cache that the caller owns. A search asks its questions, starts a keyboard thread,
 * prints the hits and closes with a timed summary. The keyboard thread and the search meet only in
 * the run flags and the hand-over, which lives on the search's stack, so the thread is joined
 * before the function returns.
 */
#include "session/session_driver.h"

#include <cstring>
#include <functional>
#include <system_error>
#include <thread>

#include "console/banner.h"
#include "console/output.h"
#include "console/path_display.h"
#include "console/styled_text.h"
#include "control/worker_pool.h"
#include "platform/failure.h"
#include "platform/standard_streams.h"
#include "search/traversal.h"
#include "session/listener.h"
#include "session/printed_search.h"
#include "session/prompts.h"
#include "terminal/line_reader.h"
#include "text/fold_name.h"

namespace tovren {
namespace {

// Shows the keyword as folded, the form that is searched for, rather than as typed. `render_into`
// appends, so the pieces are added in reading order.
std::string session_header(std::string_view folded_keyword, std::string_view folder) {
  std::string header = "\n\U0001F50D Looking file name contains '";
  render_into(bold_yellow(folded_keyword), header);
  header += "' in '";
  std::string shown;
  append_display_path(shown, folder, stdout_is_terminal());
  render_into(bold_yellow(shown), header);
  header += "'...\n";
  return header;
}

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

// Fractions of a second are dropped: 125.9 s becomes 125, giving 2 min 5 s. A negative span counts
// as zero, which also keeps the unsigned conversion from wrapping to a huge value.
MinutesSeconds minutes_and_seconds(std::chrono::nanoseconds elapsed) {
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  const std::uint64_t s = whole > 0 ? static_cast<std::uint64_t>(whole) : 0;
  return {s / 60, s % 60};
}

void start_up() {
  print_line(bold_blue(banner_text()));
  print_line(bold_blue("\U0001F50D Developed by KAVELO"));
  const WorkerPoolSize pool = configure_worker_pool();
  write_message("\U0001F680 CPU logic threads: " + std::to_string(pool.processors) + ", set " +
                std::to_string(pool.threads) + " threads to process\n");
}

void run_session(RunFlags& flags, ListingCache& cache) {
  const std::string folder = read_folder_path();
  // Settled before the keyword is asked for, so whatever this lists falls outside the timed part.
  const DepthLevel level = choose_depth_level(folder, cache);
  write_message("\U0001F4C1 Dept folder lever: " + std::to_string(level_number(level)) + "\n");
  const std::string keyword = read_keyword();
  const std::string folded_keyword = fold_name(keyword);

  ListenerHandOver hand_over(standard_input());
  // Has to precede the listener: the previous search left `active` clear, and a listener that saw
  // it so would take the first new line as the closing Enter.
  reset_run_flags(flags);
  std::thread listener = start_listener(flags, hand_over);
  const auto start = std::chrono::steady_clock::now();
  write_message(session_header(folded_keyword, folder));
  print_line(bright_magenta("Enter 'p' to Pause, 'r' to Resume, 's' to Stop"));

  const std::uint64_t total = print_matches(folder, level, folded_keyword, flags, cache);

  const auto now = std::chrono::steady_clock::now();
  const auto elapsed = now > start ? now - start : std::chrono::steady_clock::duration::zero();
  const MinutesSeconds time = minutes_and_seconds(elapsed);
  // Must come before the join, since a plain Enter ends the listener only once `active` is clear.
  // The hits are already flushed, so the summary follows the last path.
  end_search(flags, hand_over,
             "\n\U0001F50E Total file: " + std::to_string(total) + " | Time: " +
                 std::to_string(time.minutes) + " min " + std::to_string(time.seconds) + " s\n",
             bold_bright_green(">> Final search. Enter to start new session!"));
  listener.join();
  // The listener only records a failed write; it is reported here, once its thread is gone.
  if (hand_over.write_error != 0) {
    fail_to_write(hand_over.write_error, "the keyboard listener failed: ");
  }
}

}  // namespace tovren
