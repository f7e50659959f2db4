// What the ending gate asks of Windows.
#include "platform/ending_gate_system.h"

#include <windows.h>

namespace tovren {

namespace gate_system {

[[noreturn]] void wait_for_the_end() {
  for (;;) Sleep(INFINITE);
}

void note_writer() {
  // A console takes its writes whole: no watch wakes a write here.
}

long long monotonic_milliseconds() {
  return static_cast<long long>(GetTickCount64());
}

void sleep_a_millisecond() {
  Sleep(1);
}

bool wait_for_room(long) {
  return true;  // a write of a console or a pipe waits for room itself
}

void write_once(std::string_view bytes) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()),
            &written, nullptr);
}

}  // namespace gate_system

}  // namespace tovren
