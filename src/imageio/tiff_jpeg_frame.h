#pragma once
// The frame header of the JPEG datastream in a TIFF strip, which the TIFF
// reader and writer look into (component names, sampling factors).
#include <cstdint>
#include <vector>

// The bytes after the SOFn marker and its length (precision, height, width,
// component count, then three bytes per component: id, sampling, table), or
// nullptr when the data hold no complete frame header before the first scan.
const uint8_t* FindJpegFrameHeader(const std::vector<uint8_t>& data);
