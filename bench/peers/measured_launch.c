/* Runs a program as the child of a small process and prints what the kernel
 * measured of it. A child forked from a large program (a bench) starts with
 * that program's memory, and its peak counts it; a child forked from this
 * one starts at about a megabyte, so the peak is the program's own.
 *
 *   measured_launch OUTPUT PROGRAM [ARGUMENT...]
 *
 * The program's standard output goes to the file OUTPUT, its standard error
 * to /dev/null. This one prints, one per line: exit=N (128 + the signal when
 * a signal ended it, 127 when it could not be started), wall_ms, cpu_s (user
 * and system), peak_kB (the resident peak).
 */
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s OUTPUT PROGRAM [ARGUMENT...]\n", argv[0]);
    return 2;
  }
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    const int out = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = open("/dev/null", O_WRONLY);
    if (out >= 0) dup2(out, 1);
    if (null >= 0) dup2(null, 2);
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) return 1;
  clock_gettime(CLOCK_MONOTONIC, &end);
  const double wallMs = (double)(end.tv_sec - start.tv_sec) * 1e3 + (double)(end.tv_nsec - start.tv_nsec) / 1e6;
  const double cpu = (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  printf("exit=%d\nwall_ms=%.3f\ncpu_s=%.6f\npeak_kB=%ld\n",
         WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0), wallMs, cpu,
         usage.ru_maxrss);
  return 0;
}
