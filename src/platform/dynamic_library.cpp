// Dynamic libraries over dlopen / dlsym.
#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

// The running program's folder, read from the /proc/self/exe link; empty when the link cannot be
// read, which Load treats as having no local folder.
std::string ExecutableDirectory() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path().string();
}

TDynamicLibrary::~TDynamicLibrary() {
  if (handle_) dlclose(handle_);
}

// A name without '/' is tried first beside the executable (libx.so with the program in /opt/app
// tries /opt/app/libx.so), then as given, so dlopen's own search applies.
std::unique_ptr<TDynamicLibrary> TDynamicLibrary::Load(const std::string& name, std::string* error) {
  if (name.empty()) {
    if (error) *error = "no library name";
    return nullptr;
  }
  std::string reason;
  auto tryOpen = [&](const std::string& path) -> void* {
    // RTLD_NOW resolves every symbol at load, so a library with unresolved references fails here
    // instead of at its first call.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      const char* e = dlerror();
      // dlerror may return null, hence the fallback text.
      reason = e ? e : ("cannot load " + path);
    }
    return h;
  };
  const bool bare = name.find('/') == std::string::npos;
  if (bare) {
    const std::string folder = ExecutableDirectory();
    if (!folder.empty()) {
      const fs::path local = fs::path(folder) / name;
      std::error_code ec;
      if (fs::exists(local, ec))
        if (void* h = tryOpen(local.string())) return std::unique_ptr<TDynamicLibrary>(new TDynamicLibrary(h, local.string()));
    }
  }
  // A failed local attempt's reason is replaced by this attempt's, so error reports the last
  // failure.
  if (void* h = tryOpen(name)) return std::unique_ptr<TDynamicLibrary>(new TDynamicLibrary(h, name));
  if (error) *error = reason;
  return nullptr;
}

void* TDynamicLibrary::Symbol(const char* name) const {
  if (!handle_ || !name) return nullptr;
  return dlsym(handle_, name);
}

TRoadLibrary::TRoadLibrary(std::string name, std::string purpose, std::function<void(TRoadLibrary&)> bind)
    : name_(std::move(name)), purpose_(std::move(purpose)), bind_(std::move(bind)) {}

// Never closed before the process ends: the road's function pointers, and
// threads or exit handlers the library set up, stay valid to the last call.
// The handle is kept where leak checkers still see it.
TRoadLibrary::~TRoadLibrary() {
  // Allocated once and never freed, so these handles outlive static destruction.
  static auto* kept = new std::vector<std::unique_ptr<TDynamicLibrary>>;
  if (library_) kept->push_back(std::move(library_));
}

bool TRoadLibrary::Ready(std::string* error) {
  // Loading and binding run once per object even under concurrent calls; later calls only report
  // the stored failure_.
  std::call_once(once_, [this] {
    std::string reason;
    library_ = TDynamicLibrary::Load(name_, &reason);
    if (!library_) {
      failure_ = purpose_ + " needs the library " + name_ + ", which cannot be loaded: " + reason;
      return;
    }
    bind_(*this);
    // A non-empty missing_ left after binding counts the library as failed.
    if (!missing_.empty())
      failure_ = purpose_ + " needs the library " + name_ + " with the function " + missing_ + ", which it does not have";
  });
  if (!failure_.empty() && error) *error = failure_;
  return failure_.empty();
}
