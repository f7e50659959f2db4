#include "session/session.h"

#include "session/session_driver.h"

namespace tovren {

void Session::run_once() {
  run_session(flags_, cache_);
}

void Session::run() {
  for (;;) run_once();
}

}  // namespace tovren
