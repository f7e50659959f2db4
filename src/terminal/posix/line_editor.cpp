#include "terminal/line_editor.h"

#include <histedit.h>
#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "terminal/candidate_list.h"
#include "terminal/folder_completion.h"
#include "terminal/key_cooking.h"
#include "terminal/prompt_marking.h"
#include "text/utf8.h"

namespace tovren {
namespace {

// Marks the start and end of what the prompt holds that takes no room on
// the screen (its colour sequences), so the editor counts columns right.
constexpr char kInvisible = '\1';

// The editor understands multi-byte letters only in a UTF-8 locale. Only
// the character type category is set: numbers, messages and collation stay
// as they are, and every text the program handles is UTF-8 anyway.
bool use_utf8_characters() {
  for (const char* name : {"", "C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
    if (std::setlocale(LC_CTYPE, name) == nullptr) continue;
    const char* codeset = nl_langinfo(CODESET);
    if (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0) return true;
  }
  std::setlocale(LC_CTYPE, "C");
  return false;
}

// While a prompt edits its line the terminal is in the editor's mode, so a
// signal that ends or stops the program must first put it back. Only this
// process is signalled again: a script that started the program goes on.
constexpr int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH};
constexpr std::size_t kPromptSignalCount = std::size(kPromptSignals);

// Set before the handlers are, and read only by them.
pthread_t editing_thread;
termios mode_before_prompt;
struct sigaction prior_actions[kPromptSignalCount];
bool handled[kPromptSignalCount];
// The editing thread's signal mask while it waits for a key.
sigset_t waiting_mask;
// Set by the handlers, taken by the editor's reads.
volatile sig_atomic_t continued = 0;
volatile sig_atomic_t resized = 0;

std::size_t signal_index(int signal_number) {
  std::size_t i = 0;
  while (i + 1 < kPromptSignalCount && kPromptSignals[i] != signal_number) ++i;
  return i;
}

void on_prompt_signal(int signal_number);

void set_prompt_action(int signal_number) {
  struct sigaction action {};
  action.sa_handler = on_prompt_signal;
  action.sa_flags = 0;
  sigemptyset(&action.sa_mask);
  for (const int other : kPromptSignals) sigaddset(&action.sa_mask, other);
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

// Handles the prompt's signals for the length of its life, except those
// that the program was started with ignored: they stay ignored.
class PromptSignals {
 public:
  explicit PromptSignals(const termios& mode) {
    editing_thread = ::pthread_self();
    mode_before_prompt = mode;
    continued = 0;
    resized = 0;
    // Taken only while the editor waits for a key, so that no signal is
    // missed just before the wait and none interrupts the editor's writes.
    sigset_t prompt_signals;
    sigemptyset(&prompt_signals);
    for (const int s : kPromptSignals) sigaddset(&prompt_signals, s);
    ::pthread_sigmask(SIG_BLOCK, &prompt_signals, &mask_before_);
    waiting_mask = mask_before_;
    for (const int s : kPromptSignals) sigdelset(&waiting_mask, s);
    for (std::size_t i = 0; i < kPromptSignalCount; ++i) {
      handled[i] = ::sigaction(kPromptSignals[i], nullptr, &prior_actions[i]) == 0 &&
                   prior_actions[i].sa_handler != SIG_IGN;
      if (handled[i]) set_prompt_action(kPromptSignals[i]);
    }
  }
  ~PromptSignals() {
    for (std::size_t i = 0; i < kPromptSignalCount; ++i) {
      if (handled[i]) ::sigaction(kPromptSignals[i], &prior_actions[i], nullptr);
    }
    // One that came after the last wait now takes its own course.
    ::pthread_sigmask(SIG_SETMASK, &mask_before_, nullptr);
  }
  PromptSignals(const PromptSignals&) = delete;
  PromptSignals& operator=(const PromptSignals&) = delete;

 private:
  sigset_t mask_before_;
};

// The editor's read of one key. A wait that a signal interrupted is begun
// again: after a stop the line is drawn anew, after a resize the editor
// learns the width.
int read_key(EditLine* line, wchar_t* key) {
  char bytes[MB_LEN_MAX];
  std::size_t held = 0;
  for (;;) {
    if (continued != 0) {
      continued = 0;
      el_set(line, EL_REFRESH);
    }
    if (resized != 0) {
      resized = 0;
      el_resize(line);
    }
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(STDIN_FILENO, &ready);
    if (::pselect(STDIN_FILENO + 1, &ready, nullptr, nullptr, nullptr, &waiting_mask) < 0) {
      if (errno == EINTR) continue;
      *key = L'\0';
      return -1;
    }
    char byte = 0;
    const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *key = L'\0';
      return n == 0 ? 0 : -1;
    }
    bytes[held++] = byte;
    for (;;) {
      std::mbstate_t state{};
      const std::size_t used = std::mbrtowc(key, bytes, held, &state);
      if (used != static_cast<std::size_t>(-1) && used != static_cast<std::size_t>(-2)) {
        return 1;
      }
      if (used == static_cast<std::size_t>(-2) && held < sizeof bytes) break;  // read on
      // Not a letter: the bytes before the last are dropped.
      if (held == 1) {
        held = 0;
        break;
      }
      bytes[0] = bytes[held - 1];
      held = 1;
    }
  }
}

struct Editor {
  EditLine* line = nullptr;
  History* folders = nullptr;
  History* keywords = nullptr;
  std::string prompt;  // the prompt now shown, its invisible parts marked
};

Editor& editor();

char* current_prompt(EditLine*) {
  return editor().prompt.data();
}

// How many columns the terminal gives `text`, which shows as it is.
std::size_t shown_width(std::string_view text) {
  std::wstring wide(text.size() + 1, L'\0');
  const std::string copy(text);
  const std::size_t n = std::mbstowcs(wide.data(), copy.c_str(), wide.size());
  if (n == static_cast<std::size_t>(-1)) return text.size();
  const int width = ::wcswidth(wide.data(), n);
  return width < 0 ? n : static_cast<std::size_t>(width);
}

// Writes the candidates under the line; the editor then draws the prompt
// and the line again below them.
void show_candidates(EditLine* line, const std::vector<std::string>& candidates) {
  FILE* out = nullptr;
  if (el_get(line, EL_GETFP, 1, &out) != 0 || out == nullptr) out = stdout;
  winsize size{};
  const std::size_t columns =
      ::ioctl(::fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
  std::fputc('\n', out);
  std::fputs(candidate_list(candidates, columns, shown_width).c_str(), out);
  std::fflush(out);
}

unsigned char complete_folder_name(EditLine* line, int) {
  const LineInfo* info = el_line(line);
  const std::string_view typed(info->buffer, static_cast<std::size_t>(info->cursor - info->buffer));
  const FolderCompletion completion = complete_folder(typed);
  if (!completion.insertion.empty()) {
    // The editor deletes letters, not bytes.
    const std::string_view replaced = typed.substr(typed.size() - completion.replaced);
    const auto letters = std::count_if(replaced.begin(), replaced.end(),
                                       [](char byte) { return !is_utf8_continuation(byte); });
    if (letters > 0) el_deletestr(line, static_cast<int>(letters));
    return el_insertstr(line, completion.insertion.c_str()) == 0 ? CC_REFRESH : CC_ERROR;
  }
  if (completion.candidates.empty()) return CC_REFRESH_BEEP;
  show_candidates(line, completion.candidates);
  return CC_REDISPLAY;
}

// Ctrl-D ends the input only on an empty line, and silently, as a plain
// read at a terminal does; elsewhere it deletes the letter under the cursor.
unsigned char end_or_delete(EditLine* line, int) {
  const LineInfo* info = el_line(line);
  if (info->buffer == info->lastchar) return CC_EOF;
  if (info->cursor == info->lastchar) return CC_ERROR;
  el_cursor(line, 1);
  el_deletestr(line, 1);
  return CC_REFRESH;
}

// Keys that terminals send in more than one way; the editor knows only
// the forms its terminal description names.
constexpr const char* kKeyBindings[][2] = {
    {"\\e[H", "ed-move-to-beg"},  {"\\eOH", "ed-move-to-beg"},  {"\\e[1~", "ed-move-to-beg"},
    {"\\e[7~", "ed-move-to-beg"}, {"\\e[F", "ed-move-to-end"},  {"\\eOF", "ed-move-to-end"},
    {"\\e[4~", "ed-move-to-end"}, {"\\e[8~", "ed-move-to-end"}, {"\\e[3~", "ed-delete-next-char"},
    {"\\e[1;5D", "ed-prev-word"}, {"\\e[1;5C", "em-next-word"}, {"^D", "tovren-end-or-delete"},
};

History* new_history() {
  History* history = ::history_init();
  if (history == nullptr) return nullptr;
  HistEvent event;
  // Every answer of the run: the history lives only as long as the run.
  ::history(history, &event, H_SETSIZE, INT_MAX);
  ::history(history, &event, H_SETUNIQUE, 1);
  return history;
}

Editor make_editor() {
  Editor e;
  e.folders = new_history();
  e.keywords = new_history();
  // Starting, the editor sets the terminal to its own idea of a normal mode.
  termios before;
  const bool saved = ::tcgetattr(STDIN_FILENO, &before) == 0;
  e.line = el_init("tovren", stdin, stdout, stderr);
  if (saved) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &before);
  if (e.line == nullptr || e.folders == nullptr || e.keywords == nullptr) return e;
  el_set(e.line, EL_EDITOR, "emacs");
  // The editor's own signal handling would signal the whole process group.
  el_set(e.line, EL_SIGNAL, 0);
  el_set(e.line, EL_GETCFN, read_key);
  el_set(e.line, EL_PROMPT_ESC, current_prompt, kInvisible);
  // Terminals draw the prompt's keyboard emoji one or two columns wide, so
  // the editor's count of columns may be one short. Without a move to a
  // column by number, by tabs or far right from the line's start, it gets
  // from the start to a column by writing the prompt and the line again.
  el_set(e.line, EL_SETTC, "ch", "", nullptr);
  el_set(e.line, EL_SETTC, "RI", "", nullptr);
  el_set(e.line, EL_SETTC, "pt", "no", nullptr);
  // While it edits, the editor would read a line feed as a carriage return;
  // a line feed sent right after the answer must still end the line that
  // the keyboard listener reads next.
  el_set(e.line, EL_SETTY, "-d", "-inlcr", nullptr);
  el_set(e.line, EL_ADDFN, "tovren-complete-folder", "Complete a folder name",
         complete_folder_name);
  el_set(e.line, EL_ADDFN, "tovren-end-or-delete", "End the input or delete a letter",
         end_or_delete);
  for (const auto& [keys, function] : kKeyBindings)
    el_set(e.line, EL_BIND, keys, function, nullptr);
  return e;
}

Editor& editor() {
  // Made on first use, and never ended: the histories last the whole run.
  static Editor instance = make_editor();
  return instance;
}

// Keys that came after the answer's Enter but while the editor still had
// the terminal in its own mode sit there unread as lines and unseen: read
// them and give the end-of-input, erase and kill keys the meaning that the
// terminal, back in `mode`, gives them, for whoever reads next.
void hand_back_early_keys(const termios& mode) {
  std::string keys;
  bool ended = false;
  pollfd ready{STDIN_FILENO, POLLIN, 0};
  char chunk[4096];
  while (!ended && ::poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0) {
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0) {
      ended = n == 0;
      break;
    }
    keys.append(chunk, static_cast<std::size_t>(n));
    if (keys.find('\n') != std::string::npos) break;  // later lines are whole anyway
  }
  if (keys.empty() && !ended) return;
  LineRules rules;
  rules.canonical = (mode.c_lflag & ICANON) != 0;
  rules.cr_to_nl = (mode.c_iflag & ICRNL) != 0;
  const auto key = [&](int index) {
    return mode.c_cc[index] == _POSIX_VDISABLE ? LineRules::kNoKey : mode.c_cc[index];
  };
  rules.end_of_input = key(VEOF);
  rules.erase = key(VERASE);
  rules.kill = key(VKILL);
  const CookedKeys cooked = cook_keys(keys, rules);
  standard_input().take_typed(cooked.text, ended || cooked.ended);
}

// A terminal whose type is unknown, or one that edits its own lines (an
// editor's shell window, TERM=dumb), gets the plain read: redrawing a line
// there would only scramble it.
bool terminal_can_redraw() {
  const char* type = std::getenv("TERM");
  return type != nullptr && *type != '\0' && std::strcmp(type, "dumb") != 0;
}

}  // namespace

bool line_editing_available() {
  static const bool available = ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1 &&
                                terminal_can_redraw() && use_utf8_characters() &&
                                editor().line != nullptr;
  return available;
}

ReadStatus edit_line(std::string_view prompt, AnswerHistory history, std::string& line,
                     int& error) {
  line.clear();
  Editor& e = editor();
  History* answers = history == AnswerHistory::folders ? e.folders : e.keywords;
  e.prompt = marked_prompt(prompt, kInvisible);
  el_set(e.line, EL_HIST, ::history, answers);
  el_set(e.line, EL_BIND, "^I",
         history == AnswerHistory::folders ? "tovren-complete-folder" : "ed-insert", nullptr);
  // The editor leaves the terminal in a mode of its own choosing; the
  // listener reads it as it was before the prompt.
  termios before;
  const bool saved = ::tcgetattr(STDIN_FILENO, &before) == 0;
  int count = 0;
  const char* text = nullptr;
  int read_error = 0;
  {
    const PromptSignals signals(before);
    // The editor's own mode before the prompt shows: a key sent the moment
    // it shows must reach the editor, not the terminal's line rules.
    el_set(e.line, EL_PREP_TERM, 1);
    errno = 0;
    text = el_gets(e.line, &count);
    read_error = errno;
    if (saved) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &before);
  }
  if (saved && text != nullptr && count > 0) hand_back_early_keys(before);
  if (text == nullptr || count <= 0) {
    if (count < 0) {
      error = read_error != 0 ? read_error : EIO;
      return ReadStatus::failed;
    }
    return ReadStatus::end_of_input;
  }
  line.assign(text, static_cast<std::size_t>(count));
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (line.find_first_not_of(" \t") != std::string::npos) {
    HistEvent event;
    ::history(answers, &event, H_ENTER, line.c_str());
  }
  return ReadStatus::line;
}

}  // namespace tovren
