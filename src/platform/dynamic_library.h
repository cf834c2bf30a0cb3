#pragma once
// Dynamic libraries (plug-ins): loading by name and looking up exports.
//
// A bare library name (no folder in it) is looked for in the program's folder
// first and then through the system's library search; a name with a folder is
// loaded from there only.
#include <functional>
#include <memory>
#include <mutex>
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

// A library that only one road of the program needs (video frames, camera
// raw, metafiles, the scanner), opened the first time that road is taken
// rather than at every start, with the functions the road calls. Made once
// as a static object; the bind step fills the road's function pointers.
class TRoadLibrary {
 public:
  // purpose names the road in messages ("The scanner interface").
  TRoadLibrary(std::string name, std::string purpose, std::function<void(TRoadLibrary&)> bind);
  ~TRoadLibrary();
  TRoadLibrary(const TRoadLibrary&) = delete;
  TRoadLibrary& operator=(const TRoadLibrary&) = delete;

  // Opens the library and binds its functions on the first call (safe from
  // any thread). False when the library or one of its functions is missing;
  // *error then says which: "<purpose> needs the library <name>, which
  // cannot be loaded: <reason>" or "... with the function <f>, which it
  // does not have". Later calls give the same answer.
  bool Ready(std::string* error = nullptr);

  // For the bind step: fn becomes the export of that name.
  template <typename F>
  void Bind(const char* name, F*& fn) {
    fn = library_ ? reinterpret_cast<F*>(library_->Symbol(name)) : nullptr;
    if (!fn && missing_.empty()) missing_ = name;
  }

 private:
  std::string name_, purpose_;
  std::function<void(TRoadLibrary&)> bind_;
  std::once_flag once_;
  std::unique_ptr<TDynamicLibrary> library_;
  std::string missing_;
  std::string failure_;
};

// A road's functions are listed once, as LIST(F) calling F(name) for each
// C function: `struct TApi { LIST(VARDO_ROAD_FUNCTION) };` declares a
// pointer per function, named and typed after it, and in the bind step
// (parameter `library`, table `api`) `LIST(VARDO_BIND_ROAD_FUNCTION)` fills them.
#define VARDO_ROAD_FUNCTION(f) decltype(&::f) f = nullptr;
#define VARDO_BIND_ROAD_FUNCTION(f) library.Bind(#f, api.f);

// The folder of the running executable (empty when it cannot be found).
std::string ExecutableDirectory();
