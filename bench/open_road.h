#pragma once
// What the benches of hostile files share: the editor's open road run in
// this process, reporting on itself as "key=value" lines for the bench that
// started it (measured_run.h), and the run of one entry per file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "app/picture_load_save.h"
#include "measured_run.h"
#include "peer_timing.h"
#include "platform/bitmap.h"

// What a road opened: open_ms (the open alone), width, height, damaged,
// refused and, for a refusal, reason (on one line).
inline void PrintOpened(double ms, int width, int height, bool damaged, std::string refusal) {
  std::replace(refusal.begin(), refusal.end(), '\n', ' ');
  std::printf("open_ms=%.3f\nwidth=%d\nheight=%d\ndamaged=%d\nrefused=%d\nreason=%s\n", ms, width, height,
              damaged ? 1 : 0, refusal.empty() ? 0 : 1, refusal.c_str());
}

// The text of a "key=text" line of a road's output.
inline std::string OutputText(const std::string& output, const std::string& key) {
  const std::string line = "\n" + key + "=";
  const size_t at = ("\n" + output).find(line);
  if (at == std::string::npos) return "";
  const size_t from = at + line.size() - 1;
  return output.substr(from, output.find('\n', from) - from);
}

// What a road reported it opened.
struct TOpened {
  double openMs = 0;
  int width = 0, height = 0;
  bool damaged = false, refused = false;
  std::string reason;

  void Read(const std::string& output) {
    openMs = OutputValue(output, "open_ms");
    width = int(OutputValue(output, "width"));
    height = int(OutputValue(output, "height"));
    damaged = OutputValue(output, "damaged") != 0;
    refused = OutputValue(output, "refused") != 0;
    reason = OutputText(output, "reason");
  }
  void Count(benchmark::State& state) const {
    state.counters["open_ms"] = openMs;
    state.counters["width"] = width;
    state.counters["height"] = height;
    state.counters["damaged"] = damaged;
    state.counters["refused"] = refused;
  }
  // "refused", or "width x height" and ", damaged".
  std::string Shown() const {
    return refused ? std::string("refused")
                   : std::to_string(width) + " x " + std::to_string(height) + (damaged ? ", damaged" : "");
  }
};

// The editor's open road in this process, after `start` set up the formats.
inline int RunOpenRoad(const std::string& file, const std::function<void()>& start) {
  start();
  TBitmap bitmap;
  TPictureFileInfo info;
  const auto begin = std::chrono::steady_clock::now();
  std::string refusal;
  try {
    OpenPictureFile(bitmap, 0, file, info);
  } catch (const std::exception& e) {
    refusal = e.what();
  }
  PrintOpened(MsSince(begin), bitmap.Width(), bitmap.Height(), info.Damaged, refusal);
  return 0;
}

// Runs `entry` once for each of `count` files (its range 0 the file's
// index), then `after` (the table of figures).
inline int RunEachFile(int argc, char** argv, const char* name, void (*entry)(benchmark::State&), int count,
                       const std::function<void()>& after) {
  benchmark::RegisterBenchmark(name, entry)
      ->DenseRange(0, count - 1)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  after();
  return 0;
}
