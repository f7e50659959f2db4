#include "platform/prompt_signals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

namespace tovren {
namespace {

// While a prompt edits its line the terminal is in the editor's mode, so a
// signal that ends or stops the program must first put it back. Only this
// process is signalled again: a script that started the program goes on.
//
// Left alone: SIGPIPE and SIGXFSZ, which the program ignores so that a
// failed write is an error its writer sees, and the signals of a fault in
// the running code (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS),
// which come back the moment a handler returns on the thread that faulted.
//
// A stop, a continue and a resize, then those that end the process.
constexpr int kFixedSignals[] = {
    SIGTSTP,
    SIGCONT,
    SIGWINCH,
    SIGINT,
    SIGTERM,
    SIGHUP,
    SIGQUIT,
    SIGABRT,
    SIGUSR1,
    SIGUSR2,
    SIGALRM,
    SIGVTALRM,
    SIGPROF,
    SIGXCPU,
#ifdef __linux__
    // Elsewhere SIGIO is discarded by default, and SIGPWR and SIGSTKFLT may
    // not be signals at all.
    SIGIO,
    SIGPWR,
    SIGSTKFLT,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
};
#ifdef SIGRTMIN
// Every real-time signal ends the process by default.
constexpr std::size_t kRealTimeCapacity = 64;
#else
constexpr std::size_t kRealTimeCapacity = 0;
#endif
constexpr std::size_t kSignalCapacity = std::size(kFixedSignals) + kRealTimeCapacity;

// The signals above, real-time ones included, which only the running
// system numbers; filled before any handler is set.
int prompt_signals[kSignalCapacity];
std::size_t prompt_signal_count = 0;
sigset_t all_prompt_signals;

void list_prompt_signals() {
  if (prompt_signal_count > 0) return;
  sigemptyset(&all_prompt_signals);
  const auto add = [](int s) {
    if (prompt_signal_count == kSignalCapacity || sigaddset(&all_prompt_signals, s) != 0) return;
    prompt_signals[prompt_signal_count++] = s;
  };
  for (const int s : kFixedSignals) add(s);
#ifdef SIGRTMIN
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) add(s);
#endif
}

// Set before the handlers are, and read only by them.
pthread_t editing_thread;
termios mode_before_prompt;
struct sigaction prior_actions[kSignalCapacity];
bool handled[kSignalCapacity];
// The editing thread's signal mask while it waits for a key, and before
// the guard.
sigset_t waiting_mask;
sigset_t mask_before;
// Set by the handlers, taken by the editor's reads.
volatile sig_atomic_t continued = 0;
volatile sig_atomic_t resized = 0;

std::size_t signal_index(int signal_number) {
  std::size_t i = 0;
  while (i + 1 < prompt_signal_count && prompt_signals[i] != signal_number) ++i;
  return i;
}

void on_prompt_signal(int signal_number);

void set_prompt_action(int signal_number) {
  struct sigaction action {};
  action.sa_handler = on_prompt_signal;
  action.sa_flags = 0;
  action.sa_mask = all_prompt_signals;
  ::sigaction(signal_number, &action, nullptr);
}

// Only async-signal-safe calls here.
void on_prompt_signal(int signal_number) {
  const int saved_errno = errno;
  // Only the editing thread's read is interrupted, so it is the one to act.
  if (::pthread_equal(::pthread_self(), editing_thread) == 0) {
    ::pthread_kill(editing_thread, signal_number);
    errno = saved_errno;
    return;
  }
  if (signal_number == SIGWINCH) {
    resized = 1;
  } else if (signal_number == SIGCONT) {
    continued = 1;
  } else {
    termios editing_mode;
    const bool saved = ::tcgetattr(STDIN_FILENO, &editing_mode) == 0;
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &mode_before_prompt);
    // Whoever writes next, the shell say, begins a line of its own.
    if (signal_number != SIGTSTP) {
      [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, "\n", 1);
    }
    ::sigaction(signal_number, &prior_actions[signal_index(signal_number)], nullptr);
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, signal_number);
    ::pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
    ::raise(signal_number);
    // Still here: a stop that has been continued, whose SIGCONT has the
    // line drawn again, or one that a process group without a job-control
    // shell above it discards, which left the screen as it was.
    ::pthread_sigmask(SIG_BLOCK, &own, nullptr);
    set_prompt_action(signal_number);
    if (saved) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &editing_mode);
  }
  errno = saved_errno;
}

}  // namespace

PromptSignals::PromptSignals() {
  list_prompt_signals();
  editing_thread = ::pthread_self();
  ::tcgetattr(STDIN_FILENO, &mode_before_prompt);
  continued = 0;
  resized = 0;
  // Taken only while the editor waits for a key, so that no signal is
  // missed just before the wait and none interrupts the editor's writes.
  ::pthread_sigmask(SIG_BLOCK, &all_prompt_signals, &mask_before);
  waiting_mask = mask_before;
  // Those that the program was started with ignored stay ignored, and
  // those it was started with blocked stay blocked.
  for (std::size_t i = 0; i < prompt_signal_count; ++i) {
    const int s = prompt_signals[i];
    handled[i] = sigismember(&mask_before, s) == 0 &&
                 ::sigaction(s, nullptr, &prior_actions[i]) == 0 &&
                 prior_actions[i].sa_handler != SIG_IGN;
    if (!handled[i]) continue;
    set_prompt_action(s);
    sigdelset(&waiting_mask, s);
  }
}

PromptSignals::~PromptSignals() {
  for (std::size_t i = 0; i < prompt_signal_count; ++i) {
    if (handled[i]) ::sigaction(prompt_signals[i], &prior_actions[i], nullptr);
  }
  // One that came after the last wait now takes its own course.
  ::pthread_sigmask(SIG_SETMASK, &mask_before, nullptr);
}

KeyWait PromptSignals::wait_for_key(char& byte) {
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(STDIN_FILENO, &ready);
  if (::pselect(STDIN_FILENO + 1, &ready, nullptr, nullptr, nullptr, &waiting_mask) < 0) {
    return errno == EINTR ? KeyWait::interrupted : KeyWait::failed;
  }
  const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
  if (n < 0 && errno == EINTR) return KeyWait::interrupted;
  if (n < 0) return KeyWait::failed;
  return n == 0 ? KeyWait::ended : KeyWait::byte;
}

bool PromptSignals::take_continued() {
  if (continued == 0) return false;
  continued = 0;
  return true;
}

bool PromptSignals::take_resized() {
  if (resized == 0) return false;
  resized = 0;
  return true;
}

}  // namespace tovren
