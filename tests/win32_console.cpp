// Runs a console program the way the console tests need it, through the
// Win32 console API that no Unix terminal can reach.
//
//   win32_console type KEYS PROGRAM...
//     Starts PROGRAM in this console with its echo off and types into the
//     console, as key presses, the UTF-8 text that arrives on the file KEYS
//     (a FIFO): LF is Enter, U+001A is Ctrl+Z, so that the end-of-input key
//     reaches the program as a real key, and U+240A is Ctrl+J, a line feed
//     typed into the line. Exits with PROGRAM's status;
//     once KEYS ends, or this helper is ended, PROGRAM is ended too.
//
//   win32_console mode WAY PROGRAM...
//     Starts PROGRAM in a console of its own whose output mode lacks
//     ENABLE_VIRTUAL_TERMINAL_PROCESSING, its input a pipe, and waits until
//     its folder prompt shows. Then ends it one WAY: end-of-input (the pipe
//     closed), failure (a line that is not UTF-8), ctrl-c or ctrl-break.
//     Prints, on a line of its own, "modes: before during after status
//     column": the output modes in hex, the exit status and the cursor's
//     column once the program has ended, or "modes: not-ended" when a minute
//     after the event the program still runs (a console that did not deliver
//     it).

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "win32_console: %s (error %lu)\n", what, GetLastError());
  std::exit(2);
}

HANDLE open_console(const wchar_t* name) {
  const HANDLE h =
      CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) die("cannot open the console");
  return h;
}

// The program and its arguments as one command line, each quoted.
std::wstring command_line(int argc, wchar_t** argv, int first) {
  std::wstring line;
  for (int i = first; i < argc; ++i) {
    if (!line.empty()) line += L' ';
    line += L'"';
    line += argv[i];
    line += L'"';
  }
  return line;
}

PROCESS_INFORMATION start(std::wstring line, STARTUPINFOW& startup, BOOL inherit, DWORD flags = 0) {
  PROCESS_INFORMATION process{};
  // Under load, Wine now and then loses a new process before its start-up is
  // done, with no exit status of its own, and reports ERROR_INTERNAL_ERROR:
  // nothing of the program has run yet, so it is started again.
  for (int tries = 1;; ++tries) {
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, inherit, flags, nullptr, nullptr,
                       &startup, &process)) {
      break;
    }
    if (GetLastError() != ERROR_INTERNAL_ERROR || tries == 3) die("cannot start the program");
    Sleep(100);
  }
  CloseHandle(process.hThread);
  return process;
}

DWORD wait_for(const PROCESS_INFORMATION& process) {
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  return status;
}

// One key press, down and up, of the character `unit`.
void press(std::vector<INPUT_RECORD>& events, wchar_t unit) {
  INPUT_RECORD keys[2]{};
  KEY_EVENT_RECORD& down = keys[0].Event.KeyEvent;
  keys[0].EventType = KEY_EVENT;
  down.bKeyDown = TRUE;
  down.wRepeatCount = 1;
  down.uChar.UnicodeChar = unit;
  if (unit == L'\n') {
    down.wVirtualKeyCode = VK_RETURN;
    down.uChar.UnicodeChar = L'\r';
  } else if (unit == 0x1A) {
    down.wVirtualKeyCode = 'Z';
    down.dwControlKeyState = LEFT_CTRL_PRESSED;
  } else if (unit == 0x240A) {
    down.wVirtualKeyCode = 'J';
    down.dwControlKeyState = LEFT_CTRL_PRESSED;
    down.uChar.UnicodeChar = L'\n';
  }
  keys[1] = keys[0];
  keys[1].Event.KeyEvent.bKeyDown = FALSE;
  events.insert(events.end(), keys, keys + 2);
}

struct Typist {
  HANDLE keys;
  HANDLE input;
  HANDLE program;
};

DWORD WINAPI type_keys(void* context) {
  const Typist& typist = *static_cast<Typist*>(context);
  std::string pending;  // bytes of a character not yet complete
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(typist.keys, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    pending.append(chunk, got);
    // Only whole characters: hold back a sequence that is cut off.
    std::size_t whole = pending.size();
    for (std::size_t back = 1; back <= 3 && back <= pending.size(); ++back) {
      const unsigned char c = static_cast<unsigned char>(pending[pending.size() - back]);
      if ((c & 0xC0) != 0x80) {
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (length > back) whole = pending.size() - back;
        break;
      }
    }
    const int units =
        MultiByteToWideChar(CP_UTF8, 0, pending.data(), static_cast<int>(whole), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, pending.data(), static_cast<int>(whole), text.data(), units);
    pending.erase(0, whole);
    // What was sent in one write is typed in one go, as a paste is: a
    // program never sees half of it.
    std::vector<INPUT_RECORD> events;
    for (const wchar_t unit : text) press(events, unit);
    DWORD written = 0;
    if (!events.empty() && (!WriteConsoleInputW(typist.input, events.data(),
                                                static_cast<DWORD>(events.size()), &written) ||
                            written != events.size())) {
      die("cannot type");
    }
  }
  // Nobody types any more: the test is over.
  TerminateProcess(typist.program, 1);
  return 0;
}

int type_into(int argc, wchar_t** argv) {
  const HANDLE keys = CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (keys == INVALID_HANDLE_VALUE) die("cannot open the keys");
  const HANDLE input = open_console(L"CONIN$");
  DWORD mode = 0;
  if (!GetConsoleMode(input, &mode)) die("the input is no console");
  // What a program prints must not be mixed with the echo of what is typed.
  SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  // The program goes when this helper goes, however it goes.
  const HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job != nullptr) {
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  const PROCESS_INFORMATION process = start(command_line(argc, argv, 3), startup, FALSE);
  if (job != nullptr) AssignProcessToJobObject(job, process.hProcess);
  Typist typist{keys, input, process.hProcess};
  if (!CreateThread(nullptr, 0, type_keys, &typist, 0, nullptr)) die("cannot start typing");
  const DWORD status = wait_for(process);
  SetConsoleMode(input, mode);
  std::fflush(stdout);
  ExitProcess(status);
}

BOOL WINAPI keep_running(DWORD) {
  return TRUE;  // the events are for the program under test
}

// True once the console shows `text` anywhere.
bool shows(HANDLE output, const std::wstring& text) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(output, &info)) die("cannot read the screen");
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  std::wstring screen(cells, L' ');
  DWORD read = 0;
  ReadConsoleOutputCharacterW(output, screen.data(), cells, COORD{0, 0}, &read);
  return screen.find(text) != std::wstring::npos;
}

int check_mode(int argc, wchar_t** argv) {
  const std::wstring way = argv[2];
  const HANDLE report = GetStdHandle(STD_OUTPUT_HANDLE);
  // The console this helper was started in is the program's; the test
  // gives each run a new one.
  const HANDLE output = open_console(L"CONOUT$");
  constexpr DWORD kPlain = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
  if (!SetConsoleMode(output, kPlain)) die("cannot set the output mode");
  DWORD before = 0;
  GetConsoleMode(output, &before);

  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) die("cannot make a pipe");
  SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = read_end;
  startup.hStdOutput = output;
  startup.hStdError = output;
  SetHandleInformation(output, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  // Ctrl+Break goes to one process group: the program's own.
  const PROCESS_INFORMATION process = start(command_line(argc, argv, 3), startup, TRUE,
                                            way == L"ctrl-break" ? CREATE_NEW_PROCESS_GROUP : 0);
  CloseHandle(read_end);
  // Set after the start: a handler is not inherited, an ignored Ctrl+C would be.
  SetConsoleCtrlHandler(keep_running, TRUE);

  while (!shows(output, L"Enter folder path to find:")) {
    if (WaitForSingleObject(process.hProcess, 10) == WAIT_OBJECT_0) die("the program ended early");
  }
  DWORD during = 0;
  GetConsoleMode(output, &during);

  DWORD written = 0;
  if (way == L"end-of-input") {
    CloseHandle(write_end);
  } else if (way == L"failure") {
    WriteFile(write_end, "\xff\n", 2, &written, nullptr);
  } else if (way == L"ctrl-c") {
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  } else if (way == L"ctrl-break") {
    GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process.dwProcessId);
  } else {
    die("unknown way");
  }
  char line[96];
  int length = 0;
  if (WaitForSingleObject(process.hProcess, 60 * 1000) == WAIT_TIMEOUT) {
    TerminateProcess(process.hProcess, 1);
    length = std::snprintf(line, sizeof line, "\nmodes: not-ended\n");
  } else {
    const DWORD status = wait_for(process);
    DWORD after = 0;
    GetConsoleMode(output, &after);
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    GetConsoleScreenBufferInfo(output, &screen);
    length = std::snprintf(line, sizeof line, "\nmodes: %lx %lx %lx %lu %d\n", before, during,
                           after, status, static_cast<int>(screen.dwCursorPosition.X));
  }
  WriteFile(report, line, static_cast<DWORD>(length), &written, nullptr);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"type" && argc > 3) return type_into(argc, argv);
  if (command == L"mode" && argc > 3) return check_mode(argc, argv);
  std::fputs("win32_console: unknown command\n", stderr);
  return 2;
}
