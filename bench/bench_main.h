#pragma once
// The end of a window bench's main: every message box is said on stderr and
// answered OK (offscreen nobody would answer it), then the entries run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "platform/ui/message_box.h"

inline int RunBenchmarksAnsweringBoxes(int argc, char** argv) {
  SetMessageHook([](const std::string& m, TMsgDlgType, TMsgDlgButtons) {
    std::fprintf(stderr, "message: %s\n", m.c_str());
    return int(mrOk);
  });
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
