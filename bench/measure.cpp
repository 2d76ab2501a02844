// measure DIR COMMAND [ARGUMENT...]: runs COMMAND in DIR with standard output sent to /dev/null
// and prints its wall time in seconds, its peak resident memory in KiB and the processor time it
// spent in user space and in the kernel, in seconds, as "SECONDS KIB USER SYSTEM".
// Exits 1 if the command did not exit with status 0.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: measure DIR COMMAND [ARGUMENT...]\n", stderr);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) {
    if (::chdir(argv[1]) != 0) ::_exit(126);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::execvp(argv[2], argv + 2);
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0) {
  }
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + 1e-6 * static_cast<double>(time.tv_usec);
  };
  std::printf("%.6f %ld %.6f %.6f\n", wall.count(), usage.ru_maxrss, seconds(usage.ru_utime), seconds(usage.ru_stime));
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
