/*
 * Turns a message with optional colour and bold into bytes for the console. The named styles build
 * a StyledText through styled, and the public renderers all end in append_rendering, which adds
 * ANSI sequences only when colour is on and a style is set.
 */
#include "console/styled_text.h"

#include "console/colour_choice.h"

namespace tovren {

namespace {

StyledText styled(std::string_view text, std::optional<Colour> colour, bool bold) {
  return {std::string(text), colour, bold};
}

// Bold blue gives ESC[1;34m, cyan without bold ESC[36m. The caller must have seen a colour or
// bold: with neither, this would give ESC[m, which terminals take as a reset.
std::string start_sequence(const StyledText& value) {
  std::string start = "\x1b[";
  if (value.bold) start += '1';
  if (value.bold && value.colour) start += ';';
  if (value.colour) start += std::to_string(static_cast<unsigned>(*value.colour));
  start += 'm';
  return start;
}

void append_rendering(const StyledText& value, bool colour_on, std::string& out) {
  // With colour off, sequences already inside the text are still copied as they are.
  if (!colour_on || (!value.colour && !value.bold)) {
    out += value.text;
    return;
  }
  const std::string start = start_sequence(value);
  const std::string_view text = value.text;
  out += start;
  // A reset inside the text would end the style early; restarting the style
  // right after it keeps the whole message styled.
  std::size_t copied = 0;
  // Everything before copied has been written out. For cyan text made of a, ESC[0m and b, the
  // output is ESC[36m, a, ESC[0m, ESC[36m, b, ESC[0m.
  for (std::size_t at = text.find(kStyleReset); at != std::string_view::npos;
       at = text.find(kStyleReset, copied)) {
    const std::size_t after = at + kStyleReset.size();
    out += text.substr(copied, after - copied);
    out += start;
    copied = after;
  }
  out += text.substr(copied);
  out += kStyleReset;
}

}  // namespace

StyledText plain(std::string_view text) {
  return styled(text, std::nullopt, false);
}
StyledText bold_blue(std::string_view text) {
  return styled(text, Colour::blue, true);
}
StyledText bold_green(std::string_view text) {
  return styled(text, Colour::green, true);
}
StyledText bold_yellow(std::string_view text) {
  return styled(text, Colour::yellow, true);
}
StyledText bold_bright_green(std::string_view text) {
  return styled(text, Colour::bright_green, true);
}
StyledText bold_bright_magenta(std::string_view text) {
  return styled(text, Colour::bright_magenta, true);
}
StyledText bright_magenta(std::string_view text) {
  return styled(text, Colour::bright_magenta, false);
}
StyledText cyan(std::string_view text) {
  return styled(text, Colour::cyan, false);
}

std::string render(const StyledText& value, bool colour_on) {
  std::string out;
  append_rendering(value, colour_on, out);
  return out;
}

std::string render(const StyledText& value) {
  return render(value, colour_enabled());
}

void render_into(const StyledText& value, std::string& out) {
  append_rendering(value, colour_enabled(), out);
}

}  // namespace tovren
