#pragma once
// Dynamic libraries (plug-ins): loading by name and looking up exports.
//
// A bare library name (no folder in it) is looked for in the program's folder
// first and then through the system's library search; a name with a folder is
// loaded from there only.
#include <memory>
#include <string>

class TDynamicLibrary {
 public:
  ~TDynamicLibrary();
  TDynamicLibrary(const TDynamicLibrary&) = delete;
  TDynamicLibrary& operator=(const TDynamicLibrary&) = delete;

  // nullptr when the library cannot be loaded; *error then says why.
  static std::unique_ptr<TDynamicLibrary> Load(const std::string& name, std::string* error = nullptr);
  // The export of that name, nullptr when there is none.
  void* Symbol(const char* name) const;
  // The file that was loaded.
  const std::string& Path() const { return path_; }

 private:
  TDynamicLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  void* handle_;
  std::string path_;
};

// The folder of the running executable (empty when it cannot be found).
std::string ExecutableDirectory();
