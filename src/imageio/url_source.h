#pragma once
// Loads by HTTP (TImagingIO::LoadFromURL): the most a download may bring,
// announced or not; larger bodies are refused. 512 MiB unless changed (tests
// make it small).
#include <cstdint>

extern int64_t IEMaxDownloadBytes;
