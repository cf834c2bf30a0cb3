#pragma once
// Small helpers shared by the test programs.
#include <filesystem>
#include <string>

namespace testsupport {

// A fresh folder under the test program's private temporary folder; removed
// with the process's temporary folder at exit.
std::filesystem::path MakeTempDir(const std::string& prefix = "t");

// A whole file as bytes ("" when it cannot be read), and a file made of `bytes`.
std::string ReadFileBytes(const std::filesystem::path& file);
void WriteFileBytes(const std::filesystem::path& file, const std::string& bytes);

// tests/data of the source tree (VARDO_TEST_DATA overrides it).
std::filesystem::path DataDir();

// Whether a shared object whose file name starts with `prefix` is mapped into
// this process now.
bool Mapped(const std::string& prefix);

// True when an external program is on the PATH (reference tests skip without it).
bool HaveTool(const std::string& name);

// Runs a shell command, returns its exit status; output goes to *out when given.
int RunCommand(const std::string& command, std::string* out = nullptr);

// What a shell command printed (standard output and error), without the
// trailing line ends and spaces: a tool's one-value answer.
std::string CommandOutput(const std::string& command);

}  // namespace testsupport
