#pragma once
// One run of a filter plug-in inside the runner process: the parameter
// block, the buffer and handle suites, the callbacks, the tiles and the
// selector sequence. The picture, its backup and the mask are the shared
// block's; what the editor must hear goes through TSessionLink.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "dialogs/ps_plugin_api.h"
#include "dialogs/ps_runner_protocol.h"

// What the session reports to the editor and asks of it.
class TSessionLink {
 public:
  virtual ~TSessionLink() = default;
  virtual void Progress(int32_t done, int32_t total) = 0;
  virtual void AdvanceState() = 0;
  // The editor's answer to a colour request: the components it chose.
  virtual void ColorServices(PSColorServicesInfo& info) = 0;
  // RGB bytes, width x height, shown at (column, row).
  virtual void DisplayPixels(const std::vector<uint8_t>& rgb, int32_t width, int32_t height, int32_t row,
                             int32_t column, uint64_t context) = 0;
  virtual void TileWritten(const PSRect& rect) = 0;
  virtual bool AbortRequested() = 0;
};

struct TSessionSetup {
  std::string Path;
  std::string EntryPoint;
  uint32_t ForeColor = 0;
  uint32_t BackColor = 0;
  bool ExecuteLast = false;
  bool HasParameters = false;
  std::vector<uint8_t> Parameters;
  // The bytes of the host block the plug-in kept in its data slot in the
  // last run; put back into a new block in the slot when the run repeats.
  bool HasData = false;
  std::vector<uint8_t> Data;
  bool AutoMask = false;
  bool WantsDisplayPixels = false;
  uint64_t HostWindow = 0;
};

struct TSessionResult {
  psrunner::TOutcome Outcome = psrunner::outHostError;
  int16_t Code = 0;
  std::string Message;
  std::string ErrorString;
  bool HasParameters = false;
  std::vector<uint8_t> Parameters;
  // The data slot's block at the end of the run, when the slot holds one of
  // the host's blocks.
  bool HasData = false;
  std::vector<uint8_t> Data;
};

// The picture as the shared block holds it.
struct TSessionPicture {
  uint8_t* Pixels = nullptr;        // red, green, blue per pixel; only what the plug-in wrote is defined
  const uint8_t* Backup = nullptr;  // the same layout, unchanged
  const uint8_t* Mask = nullptr;    // one byte per pixel, or null
  int32_t Width = 0;
  int32_t Height = 0;
};

struct PSBufferRec {
  void* Data = nullptr;
};
struct PSHandleRec {
  void* Data = nullptr;
  int32_t Size = 0;
  int LockCount = 0;
};

class TFilterSession {
 public:
  TFilterSession(const TSessionSetup& setup, const TSessionPicture& picture, TSessionLink& link);
  ~TFilterSession();
  TFilterSession(const TFilterSession&) = delete;
  TFilterSession& operator=(const TFilterSession&) = delete;

  TSessionResult Run();

  // The services, reached from the plug-in's calls through the running session.
  static TFilterSession* Current() { return current_; }
  int16_t AdvanceState();
  uint8_t TestAbort();
  void Progress(int32_t done, int32_t total) { link_.Progress(done, total); }
  int16_t ColorServices(PSColorServicesInfo* info);
  int16_t DisplayPixels(const PSPixelMap* source, const PSRect* rect, int32_t row, int32_t column, void* context);
  int16_t BufferAllocate(int32_t size, PSBufferID* buffer);
  void* BufferLock(PSBufferID buffer);
  void BufferRelease(PSBufferID buffer);
  PSHandle HandleNew(int32_t size);
  void HandleDispose(PSHandle handle);
  int32_t HandleSize(PSHandle handle);
  int16_t HandleSetSize(PSHandle handle, int32_t size);
  void* HandleLock(PSHandle handle);
  void HandleUnlock(PSHandle handle);

 private:
  struct TTile {
    std::vector<uint8_t> Buffer;
    PSRect Rect{0, 0, 0, 0};  // as fetched, clipped, in sampled pixels
    int32_t Step = 0;
    int32_t Lo = 0, Hi = -1, Pre = 0, Post = 0;
    int32_t RowBytes = 0;
    bool Valid = false;
  };
  // The planes and dummies a tile asks for; false when they make no sense.
  struct TLayout {
    int32_t Lo, Hi, Pre, Post;
    int32_t Columns() const { return Pre + (Hi - Lo + 1) + Post; }
  };
  static bool CheckLayout(const TLayout& l);

  void FillRecord();
  int16_t CallPlugin(int16_t selector);
  // Copies the clipped rectangle of the backup into a tile, every step pixels.
  void FetchTile(TTile& tile, const PSRect& r, int32_t step, const TLayout& l);
  int16_t PrepareInput();
  int16_t PrepareOutput();
  int16_t PrepareMask();
  void WriteBackOutput();
  bool IsHandle(PSHandle handle) const { return handle && handles_.count(handle); }

  TSessionSetup setup_;
  TSessionPicture picture_;
  TSessionLink& link_;
  PSFilterEntry entry_ = nullptr;
  void* library_ = nullptr;
  PSFilterRecord record_{};
  intptr_t data_ = 0;
  PSBufferProcs bufferProcs_{};
  PSHandleProcs handleProcs_{};
  PSPlatformData platformData_{};
  char errorText_[256] = {};
  TTile in_, out_, mask_;
  bool outputPending_ = false;
  // One bit per picture pixel, rows padded to whole words: written back once.
  std::vector<uint64_t> written_;
  std::unordered_set<PSBufferID> buffers_;
  std::unordered_set<PSHandle> handles_;
  static TFilterSession* current_;
};

// The physical memory, at most 0x7FFFFFFF bytes.
int32_t ReportedMemory();
