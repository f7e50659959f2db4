#include "platform/process_ending.h"

#include <windows.h>

#include "platform/console_mode.h"
#include "platform/ending_gate.h"
#include "platform/ending_gate_system.h"

namespace tovren {

namespace {

// What a console control event (Ctrl+C, Ctrl+Break, a closed window) has
// written last; set before the handler is installed.
std::string_view last_words;

// Runs on a thread of its own while the workers go on; handlers registered
// later run first, so this one writes while the output mode still shows
// escape sequences as colour. No shell ends the line that a prompt left
// open, so the gate does.
BOOL WINAPI write_last_words(DWORD) {
  close_ending_gate(last_words, true);
  return FALSE;  // the next handler, then the system's, ends the process as before
}

}  // namespace

void watch_terminal_writes() {
  // A console takes its writes whole: no write of it waits for room.
}

void write_when_ended_from_outside(std::string_view words) {
  // Windows ends a console program through console control events: a line
  // cut short by Ctrl+C would leave the console's colour set for the shell.
  last_words = words;
  SetConsoleCtrlHandler(write_last_words, TRUE);
}

[[noreturn]] void end_for_closed_reader() {
  terminate_process(kClosedReaderStatus);
}

[[noreturn]] void terminate_process(int status) {
  restore_console_mode();
  // At once, like _exit: no clean-up runs while workers may still be busy.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  for (;;) Sleep(INFINITE);
}

}  // namespace tovren
