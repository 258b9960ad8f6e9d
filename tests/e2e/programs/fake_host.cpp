// A stand-in for the host application in process tests: runs the program named on its command
// line with the same standard streams and environment, waits for it, and exits with its exit
// code (128 + the signal number when a signal ended it). Copied into a fake application bundle
// so that the program it starts sees it as its parent. --ignore-term starts the program with
// SIGTERM ignored (a disposition that the program's own children inherit in turn).
//
//   fake_host [--chdir DIR] [--ignore-term] PROGRAM [ARGUMENT...]
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
  int first = 1;
  if (argc > 2 && strcmp(argv[1], "--chdir") == 0) {
    if (chdir(argv[2]) != 0) {
      perror("fake_host: chdir");
      return 125;
    }
    first = 3;
  }
  if (first < argc && strcmp(argv[first], "--ignore-term") == 0) {
    signal(SIGTERM, SIG_IGN);
    ++first;
  }
  if (first >= argc) {
    fprintf(stderr, "usage: fake_host [--chdir DIR] [--ignore-term] PROGRAM [ARGUMENT...]\n");
    return 125;
  }
  pid_t child = 0;
  const int error = posix_spawn(&child, argv[first], nullptr, nullptr, argv + first, environ);
  if (error != 0) {
    fprintf(stderr, "fake_host: cannot start %s: %s\n", argv[first], strerror(error));
    return 126;
  }
  int status = 0;
  while (waitpid(child, &status, 0) == -1) {
    if (errno != EINTR) return 127;
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
