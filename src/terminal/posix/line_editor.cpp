#include "terminal/line_editor.h"

#include <histedit.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <optional>
#include <string>

#include "platform/character_locale.h"
#include "platform/environment.h"
#include "platform/prompt_signals.h"
#include "platform/standard_streams.h"
#include "platform/terminal_device.h"
#include "terminal/candidate_list.h"
#include "terminal/folder_completion.h"
#include "terminal/key_cooking.h"
#include "terminal/posix/key_reading.h"
#include "terminal/prompt_marking.h"
#include "terminal/tab_completion.h"

namespace tovren {
namespace {

// Marks the start and end of what the prompt holds that takes no room on
// the screen (its colour sequences), so the editor counts columns right.
constexpr char kInvisible = '\1';

struct Editor {
  EditLine* line = nullptr;
  History* folders = nullptr;
  History* keywords = nullptr;
  std::string prompt;  // the prompt now shown, its invisible parts marked
  TabCompletion folder_tab{complete_folder};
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
  const std::size_t known = terminal_columns();
  const std::size_t columns = known > 0 ? known : 80;
  std::fputc('\n', out);
  std::fputs(candidate_list(candidates, columns, shown_width).c_str(), out);
  std::fflush(out);
}

unsigned char complete_folder_name(EditLine* line, int) {
  const LineInfo* info = el_line(line);
  const std::string_view text(info->buffer,
                              static_cast<std::size_t>(info->lastchar - info->buffer));
  const TabEdit edit =
      editor().folder_tab.tab(text, static_cast<std::size_t>(info->cursor - info->buffer));
  if (edit.bell) return CC_REFRESH_BEEP;
  if (!edit.listed.empty()) {
    show_candidates(line, edit.listed);
    return CC_REDISPLAY;
  }
  if (edit.erased_letters > 0) el_deletestr(line, static_cast<int>(edit.erased_letters));
  return el_insertstr(line, edit.inserted.c_str()) == 0 ? CC_REFRESH : CC_ERROR;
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
  {
    const SavedTerminalMode before;
    e.line = el_init("tovren", stdin, stdout, stderr);
    before.restore();
  }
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
void hand_back_early_keys(const SavedTerminalMode& mode) {
  std::string keys;
  bool ended = false;
  char chunk[4096];
  while (!ended && standard_input_waiting()) {
    int error = 0;
    const long n = read_standard_input(chunk, error);
    if (n <= 0) {
      ended = n == 0;
      break;
    }
    keys.append(chunk, static_cast<std::size_t>(n));
    if (keys.find('\n') != std::string::npos) break;  // later lines are whole anyway
  }
  if (keys.empty() && !ended) return;
  const CookedKeys cooked = cook_keys(keys, mode.rules());
  standard_input().take_typed(cooked.text, ended || cooked.ended);
}

// A terminal whose type is unknown, or one that edits its own lines (an
// editor's shell window, TERM=dumb), gets the plain read: redrawing a line
// there would only scramble it.
bool terminal_can_redraw() {
  const std::optional<std::string> type = environment_variable("TERM");
  return type.has_value() && !type->empty() && *type != "dumb";
}

}  // namespace

bool line_editing_available() {
  static const bool available = stdin_is_terminal() && stdout_is_terminal() &&
                                terminal_can_redraw() && use_utf8_characters() &&
                                editor().line != nullptr;
  return available;
}

ReadStatus edit_line(std::string_view prompt, AnswerHistory history, std::string& line,
                     int& error) {
  line.clear();
  Editor& e = editor();
  const bool folders = history == AnswerHistory::folders;
  History* answers = folders ? e.folders : e.keywords;
  e.prompt = marked_prompt(prompt, kInvisible);
  el_set(e.line, EL_HIST, ::history, answers);
  if (folders) e.folder_tab.begin_line();
  el_set(e.line, EL_BIND, "^I", folders ? "tovren-complete-folder" : "ed-insert", nullptr);
  // The editor leaves the terminal in a mode of its own choosing; the
  // listener reads it as it was before the prompt.
  const SavedTerminalMode before;
  int count = 0;
  const char* text = nullptr;
  int read_error = 0;
  {
    const PromptSignals signals;
    // The editor's own mode before the prompt shows: a key sent the moment
    // it shows must reach the editor, not the terminal's line rules.
    el_set(e.line, EL_PREP_TERM, 1);
    errno = 0;
    text = el_gets(e.line, &count);
    read_error = errno;
    before.restore();
  }
  if (before.saved() && text != nullptr && count > 0) hand_back_early_keys(before);
  if (text == nullptr || count <= 0) {
    if (count < 0) {
      error = read_error != 0 ? read_error : EIO;
      return ReadStatus::failed;
    }
    return ReadStatus::end_of_input;
  }
  line.assign(text, static_cast<std::size_t>(count));
  if (!line.empty() && line.back() == '\n') line.pop_back();
  // The history holds the line as it was shown, which the editor can show.
  if (line.find_first_not_of(" \t") != std::string::npos) {
    HistEvent event;
    ::history(answers, &event, H_ENTER, line.c_str());
  }
  if (folders) line = e.folder_tab.answer(line);
  return ReadStatus::line;
}

}  // namespace tovren
