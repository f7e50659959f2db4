#include "platform/process_ending.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/ending_gate.h"
#include "platform/ending_gate_system.h"
#include "platform/failure.h"
#include "platform/posix/noted_writer.h"

namespace tovren {

namespace {

// What is written when a signal ends the process; set before any handler.
std::string_view last_words;

// Only async-signal-safe calls from here on.
void on_ending_signal(int signal_number) {
  close_ending_gate(last_words, false);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  // Not blocked in its own handler (SA_NODEFER): it ends the process here.
  ::raise(signal_number);
}

// Only interrupts a write: restarted, it looks again for room.
constexpr int kWakeSignal = SIGURG;

void do_nothing(int) {}

// Interrupts a write that has lasted a while: one that waits for room the
// terminal already has is waiting for a wake-up that never comes. A write
// to a terminal held with Ctrl-S only waits again.
void watch_writes() {
  for (;;) {
    const unsigned seen = gated_writes();
    if (seen % 2 == 0) {
      wait_for_gated_write(seen);  // until a write begins
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (gated_writes() == seen) ::pthread_kill(gate_system::noted_writer(), kWakeSignal);
  }
}

}  // namespace

void watch_terminal_writes() {
  struct sigaction action {};
  action.sa_handler = do_nothing;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  ::sigaction(kWakeSignal, &action, nullptr);
  try {
    std::thread(watch_writes).detach();
  } catch (...) {
    fail("cannot start the terminal's watch", std::current_exception());
  }
}

void write_when_ended_from_outside(std::string_view words) {
  // A shell ends the line after a program that a signal ended: no words,
  // nothing to do.
  if (words.empty()) return;
  last_words = words;
  constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
  for (const int s : kEndingSignals) {
    struct sigaction before {};
    if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    // The other two wait while one is handled; its own is raised again
    // inside the handler and must not wait.
    action.sa_flags = SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (const int other : kEndingSignals) {
      if (other != s) sigaddset(&action.sa_mask, other);
    }
    ::sigaction(s, &action, nullptr);
  }
}

[[noreturn]] void end_for_closed_reader() {
  // Ignored at start-up so that a failed write could be told from a closed
  // pipe; now the signal does what it would have done.
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  ::pthread_sigmask(SIG_UNBLOCK, &pipe_only, nullptr);
  ::raise(SIGPIPE);
  ::_exit(128 + SIGPIPE);
}

[[noreturn]] void terminate_process(int status) {
  ::_exit(status);
}

}  // namespace tovren
