#pragma once
// Scanning over SANE: the list of sources, the resolutions a source offers
// and one acquisition of a colour picture. An acquisition runs on a worker
// thread; the caller keeps its event loop going and may cancel at any time.
//
// SANE reads its configuration from SANE_CONFIG_DIR when that is set (the
// tests point it at a folder that enables only the "test" backend).
//
// SANE is started only while a scanner session lives and is closed
// (sane_exit) when the last one ends, so that its backends, their devices
// and threads are released as soon as nothing needs them, never by an exit
// handler.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class TBitmap;

struct TScannerSource {
  std::string Name;    // the device name SANE opens ("test:0")
  std::string Vendor;
  std::string Model;
  std::string Type;
  // "Vendor Model (Name)": what the source list shows.
  std::string Caption() const;
};

// What a source offers for "resolution": a list of values, or a range from
// Min to Max in steps of Quant (0: any value).
struct TScanResolutions {
  std::vector<int> Values;
  int Min = 0, Max = 0, Quant = 0;
  bool Empty() const { return Values.empty() && Max <= 0; }
};
// The offered resolution nearest to `wanted` (ties go to the lower one);
// `wanted` itself when nothing is known of the offer.
int NearestResolution(const TScanResolutions& offered, int wanted);

// Keeps SANE started while it lives: the first session starts it, the last one
// to end closes it. The source list, the resolution query and each scan hold
// one of their own; an acquisition that goes through all of them holds one
// around them, so that SANE starts once for it.
class TScannerSession {
 public:
  TScannerSession();
  ~TScannerSession();
  TScannerSession(const TScannerSession&) = delete;
  TScannerSession& operator=(const TScannerSession&) = delete;
  // False (with *error set) when SANE could not start.
  bool Ready(std::string* error = nullptr) const;

 private:
  std::string error_;
};

// The sources SANE finds; empty (with `error` set) when it cannot start.
std::vector<TScannerSource> ScannerSources(std::string* error = nullptr);
// The resolutions the source offers; false when it cannot be opened.
bool ScannerResolutions(const std::string& source, TScanResolutions& resolutions, std::string* error = nullptr);

// Names the calling thread as a scan's worker (the serial tells scans apart).
// The threads it starts, SANE's readers among them, take the name, and are
// stopped only at cancellation points even when they ask to be stopped at
// any instruction.
void NameScanThread(unsigned serial);

enum class TScanState { Running, Done, Cancelled, Failed };

// One acquisition: Start opens the source, sets colour mode and the nearest
// offered resolution, and reads the picture on a worker. State() and the
// progress are safe to read from any thread; Take gives the picture (24-bit)
// once the state is Done. Destroying a running job cancels and waits. The
// job holds a scanner session from Start until it is destroyed.
class TScanJob {
 public:
  TScanJob();
  ~TScanJob();
  TScanJob(const TScanJob&) = delete;
  TScanJob& operator=(const TScanJob&) = delete;

  void Start(const std::string& source, int resolution);
  void Cancel();
  TScanState State() const { return state_.load(); }
  // Bytes read so far and the expected total (0 while unknown).
  int64_t BytesRead() const { return bytesRead_.load(); }
  int64_t BytesExpected() const { return bytesExpected_.load(); }
  // The resolution actually set.
  int Resolution() const { return resolution_; }
  std::string Error() const;
  // Moves the picture into `bitmap`; false unless the state is Done.
  bool Take(TBitmap& bitmap);
  // Waits for the worker (tests and the destructor).
  void Wait();

 private:
  void Run(std::string source, int resolution);
  std::unique_ptr<TScannerSession> session_;
  std::thread worker_;
  std::atomic<TScanState> state_{TScanState::Done};
  std::atomic<bool> cancel_{false};
  std::atomic<int64_t> bytesRead_{0}, bytesExpected_{0};
  int resolution_ = 0;
  std::string error_;
  int width_ = 0, height_ = 0;
  // Rows of red, green, blue; not cleared first (every byte is read into).
  std::unique_ptr<uint8_t[]> rgb_;
  size_t rgbSize_ = 0;
  void GrowRows(size_t bytes);
};
