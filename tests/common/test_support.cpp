/*
 * Shared test helpers: per-process temporary folders, whole-file reads and writes, the test data
 * folder, a look at which libraries are loaded, and shell commands. HaveTool and CommandOutput
 * both go through RunCommand, which keeps output only when asked and maps the wait status to an
 * exit code.
 */
#include "common/test_support.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace testsupport {

std::filesystem::path MakeTempDir(const std::string& prefix) {
  // Atomic and shared by all calls, so two calls in one process never get the same name.
  static std::atomic<int> counter{0};
  const char* base = std::getenv("TMPDIR");
  std::filesystem::path dir = std::filesystem::path(base ? base : "/tmp") /
                              (prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

std::string ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary);
  out << bytes;
}

std::filesystem::path DataDir() {
  const char* d = std::getenv("VARDO_TEST_DATA");
  return d ? std::filesystem::path(d) : std::filesystem::path(VARDO_TEST_DATA_DIR);
}

bool Mapped(const std::string& prefix) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const size_t slash = line.rfind('/');
    // Only the name after the last slash is compared, so a prefix matches at the start of the file
    // name, not anywhere in the path.
    if (slash != std::string::npos && line.compare(slash + 1, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

bool HaveTool(const std::string& name) {
  return RunCommand("command -v '" + name + "' >/dev/null 2>&1") == 0;
}

int RunCommand(const std::string& command, std::string* out) {
  FILE* p = popen((command + (out ? " 2>&1" : "")).c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    if (out) out->append(buf, n);
  int rc = pclose(p);
  // Death by a signal gives -1, as a failed popen does.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string CommandOutput(const std::string& command) {
  std::string out;
  RunCommand(command, &out);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace testsupport
