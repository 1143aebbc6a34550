// The reference for the cost of waiting: runs a program COUNT times, one
// after the other, and waits for each the way a tight polling loop does,
// asking waitpid(WNOHANG) again and again until it has ended.
//
// Usage: spin_wait COUNT PROGRAM [ARGS...]

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace {

int run_polling(char** argv) {
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: spin_wait COUNT PROGRAM [ARGS...]\n");
    return 2;
  }
  const int count = std::atoi(argv[1]);
  for (int i = 0; i < count; ++i)
    if (run_polling(argv + 2) != 0) return 1;
  return 0;
}
