#pragma once
// The window ends cleanly when the system asks the program to end: SIGTERM
// (a log-out, `kill`, a service manager), SIGHUP and SIGINT on Linux; a
// console's Ctrl+C, Ctrl+Break or close on Windows, when the program has a
// console. A closed pipe (SIGPIPE) is no such request and ends nothing.

#include "app/window_core.h"

namespace kobl {

// Held by the entry point around run_program: while it lives, each request
// reaches window.request_end(); afterwards none does.
class EndOnSystemRequest {
 public:
  explicit EndOnSystemRequest(WindowCore& window);
  ~EndOnSystemRequest();
  EndOnSystemRequest(const EndOnSystemRequest&) = delete;
  EndOnSystemRequest& operator=(const EndOnSystemRequest&) = delete;
};

}  // namespace kobl
