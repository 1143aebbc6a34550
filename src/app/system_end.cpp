#include "app/system_end.h"

#include <mutex>

#include "platform/platform.h"

namespace kobl {

namespace {

// The watcher is installed once for the program's life and may run while
// the window is being destroyed: it reaches the window only through this.
std::mutex target_mutex;
WindowCore* target = nullptr;

void on_request(int signal) {
  if (signal == platform::broken_pipe_signal) return;
  const std::lock_guard lock(target_mutex);
  if (target != nullptr) target->request_end();
}

}  // namespace

EndOnSystemRequest::EndOnSystemRequest(WindowCore& window) {
  {
    const std::lock_guard lock(target_mutex);
    target = &window;
  }
  static std::once_flag installed;
  std::call_once(installed, [] { platform::watch_interrupts(on_request); });
}

EndOnSystemRequest::~EndOnSystemRequest() {
  const std::lock_guard lock(target_mutex);
  target = nullptr;
}

}  // namespace kobl
