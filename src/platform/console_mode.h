// The console's own handling of the escape sequences that colour uses.
#pragma once

namespace tovren {

/// Makes standard output show escape sequences as colour rather than as
/// text: where it is a console that does not interpret them, turns that on
/// for the output alone, to be put back by `restore_console_mode` on every
/// way out, Ctrl+C, Ctrl+Break and a closed window included. False when the
/// console cannot interpret them, so that nothing is coloured. Called once,
/// before any colour is written.
bool prepare_output_for_escapes();

/// Puts back the output mode that `prepare_output_for_escapes` changed, if
/// it changed one. Safe from any thread, once or many times.
void restore_console_mode();

}  // namespace tovren
