// Starts the fake encoder to end with this program, waits until a given
// file exists (the encoder's sign that it runs), then ends at once:
//   job_parent_win ENCODER OUTPUT SIGN_FILE

#include <chrono>
#include <string>
#include <thread>

#include "platform/platform.h"

int main(int argc, char** argv) {
  using namespace kobl::platform;
  if (argc != 4) return 2;
  const std::string line = "encoder -o \"" + std::string(argv[2]) + "\"";
  const auto started = start_process({argv[1], {}, line}, StartOptions{false, true});
  if (!started) return 3;
  for (int waited = 0; !file_exists(argv[3]); ++waited) {
    if (waited == 6000) return 4;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  exit_now(0);
}
