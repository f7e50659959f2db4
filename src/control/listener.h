// The keyboard control listener of a running search.
#pragma once

#include <memory>

#include "control/run_flags.h"

namespace tovren {

/// What the listener leaves for the session to look at after the join.
struct ListenerOutcome {
  int write_error = 0;  // non-zero: a console write failed and ended the listener
};

/// Body of the listener thread: reads lines while `active` is set and turns
/// "p", "r" and "s" into flag changes and their messages. Ends on "s", a
/// failed read, a failed write (recorded in `outcome`) or `active` clear.
void control_listener(SharedFlag active, SharedFlag paused, SharedFlag stopped,
                      std::shared_ptr<ListenerOutcome> outcome);

/// Wakes a listener waiting at exhausted input; called after `active` has
/// been cleared, so that the join at the end of a search does not wait.
void wake_listener();

/// How long the listener waits before reading again once input is
/// exhausted, so an ended pipe costs no processor time; a terminal's input
/// can go on after an end-of-input key.
inline constexpr int kExhaustedInputPollMilliseconds = 50;

}  // namespace tovren
