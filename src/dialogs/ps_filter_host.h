#pragma once
// TPSFilterHost runs one filter plug-in (ps_plugin_api.h) over a 32-bit
// picture, optionally weighted by a mask.
//
// The plug-in runs in the plug-in runner, a small process of its own beside
// the editor (ps_runner_protocol.h): the picture, its backup and the mask
// travel in shared memory; progress, colour requests and pictures to show
// come back over a socket. While it runs, the host keeps the editor's events
// flowing (windows repaint) and asks OnTestAbort whether the user wants to
// stop: the first yes asks the plug-in to cancel, a second one ends the
// runner. A plug-in that crashes, hangs or is ended never changes Bitmap.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/ps_plugin_list.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/types.h"

// A plug-in error: the message of its result code (or of the failure).
class EPhotoshopError : public Exception {
 public:
  EPhotoshopError(const std::string& message, int code) : Exception(message), Code(code) {}
  int Code;
};

// The message of a plug-in's error result ("Unknown plug-in error." for a
// negative code not in the table).
std::string PluginErrorMessage(int code);
// The message when the runner ended without finishing the run.
inline constexpr const char* kPluginFailedMessage =
    "The plug-in stopped unexpectedly. The picture was left as it was.";
// The start of the message when the library or its entry point cannot be had.
inline constexpr const char* kPluginNotLoadedMessage = "The plug-in could not be loaded.";
// The start of the message when the runner cannot be started.
inline constexpr const char* kRunnerMissingMessage = "The plug-in runner could not be started: ";

// One byte per pixel.
struct TByteMap {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Bytes;
  // Keeps the bytes as they lie when the size does not change.
  void SetSize(int w, int h);
  uint8_t* Row(int y) { return Bytes.data() + size_t(y) * size_t(Width); }
  const uint8_t* Row(int y) const { return Bytes.data() + size_t(y) * size_t(Width); }
};

// What a colour request of the plug-in carries; the handler sets the
// components it chooses.
struct TColorServicesRequest {
  int Selector = 0;
  int SourceSpace = 0;
  int ResultSpace = 0;
  int16_t Components[4] = {0, 0, 0, 0};
  std::string Prompt;
};

// Where the runner is: beside the program unless a path was set.
std::string PluginRunnerPath();
void SetPluginRunnerPath(const std::string& path);

struct TPluginSharedBlock;

class TPSFilterHost {
 public:
  TPSFilterHost();
  ~TPSFilterHost();
  TPSFilterHost(const TPSFilterHost&) = delete;
  TPSFilterHost& operator=(const TPSFilterHost&) = delete;

  // After each output tile, the part written is copied into Bitmap and
  // Bitmap reports a change.
  bool DisplayOutput = false;
  // The filter's weight per pixel (255 full, 0 none), the picture's size; may be null.
  const TByteMap* Mask = nullptr;
  // Handed to the plug-in as its colours, the four bytes lowest first; 0
  // until the caller sets them (the editor sets both from its settings).
  uint32_t ForeColor = 0;
  uint32_t BackColor = 0;
  // Runs with the parameters of the last run, without asking for new ones,
  // and with the block the plug-in kept in its data slot then.
  bool ExecuteLastFilter = false;
  // The editor's window (handed to the plug-in; 0 none).
  uint64_t HostWindow = 0;

  std::function<void(int done, int total)> OnProgress;
  // Asked while the plug-in runs; true asks it to stop.
  std::function<void(bool& abort)> OnTestAbort;
  std::function<void(TColorServicesRequest& request)> OnColorServices;
  std::function<void()> OnAdvanceState;
  // A picture the plug-in wants shown (24 bits) at (x, y) of its context.
  std::function<void(const TBitmap& picture, int x, int y, uint64_t context)> OnDisplayPixels;

  // Called when the plug-in has finished, before its result is written
  // into Bitmap.
  std::function<void()> OnFinished;

  // The picture (24 or 32 bits; a missing 4th byte counts as 0); the
  // result is written into it.
  TBitmap* Bitmap = nullptr;
  // An unchanged copy of the picture that the caller may fill before
  // Execute; when it is empty, Bitmap as it is at the start serves (and
  // Bitmap changes only when the run finishes, or tile by tile with
  // DisplayOutput, and then is put back on a cancel or failure).
  TBitmap Backup;

  // Remembers the plug-in; true when its file is a library that loads and
  // has the entry point the record names. The loading is tried in a runner
  // of its own, so nothing of the plug-in runs in the editor.
  bool LoadPlugin(const TPSPluginInfo& info);
  void UnloadPlugin() { loaded_ = false; }
  bool Loaded() const { return loaded_; }
  const TPSPluginInfo& Plugin() const { return plugin_; }

  // Runs the loaded plug-in over Bitmap: true when it finished (Bitmap holds
  // the result), false when it was cancelled (Bitmap as before). Throws
  // EPhotoshopError for an error result or a failed runner (Bitmap as it
  // was) and Exception when the pictures do not fit together.
  bool Execute();

  // The text the plug-in left in its error buffer in the last run.
  const std::string& LastErrorString() const { return lastErrorString_; }
  // Whether parameters of an earlier run are kept.
  bool HasLastParameters() const { return hasLastParameters_; }

 private:
  TPSPluginInfo plugin_;
  bool loaded_ = false;
  bool hasLastParameters_ = false;
  std::vector<uint8_t> lastParameters_;
  // The block the plug-in kept in its data slot in the last run.
  bool hasLastData_ = false;
  std::vector<uint8_t> lastData_;
  std::string lastErrorString_;
  std::unique_ptr<TPluginSharedBlock> block_;
};
