#pragma once
// Frames of video files (AVI and whatever else FFmpeg reads) as 24-bit
// pictures: the frame count and rate of the first video stream, and frame N
// decoded and converted. The file is read through our stream, so files and
// memory blocks go the same way.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

class TStream;
class TIEBitmap;

class TIEMediaReader {
 public:
  TIEMediaReader();
  ~TIEMediaReader();
  TIEMediaReader(const TIEMediaReader&) = delete;
  TIEMediaReader& operator=(const TIEMediaReader&) = delete;

  // Opens the first video stream with a decoder for it. False (Error() says
  // why: no video stream, no decoder for its codec...) leaves it closed.
  bool Open(std::unique_ptr<TStream> stream);
  bool OpenFile(const std::filesystem::path& fileName);
  void Close();
  bool IsOpen() const;

  // Frames of the stream (its header's count; counted by reading its packets
  // when the header has none).
  int FrameCount() const { return frameCount_; }
  // Frames per second as a fraction (rate / scale); 0 / 1 when unknown.
  int Rate() const { return rate_; }
  int Scale() const { return scale_; }
  // Bits per pixel the file declares for its frames (0 when it says nothing).
  int BitCount() const { return bitCount_; }

  // Frame `index` (0-based) as an ieRGB24 picture of the frame's size. False
  // (Error()) for an index outside the stream, a picture above the shared
  // pixel limit or data the decoder cannot decode.
  bool ReadFrame(int index, TIEBitmap& bitmap);

  const std::string& Error() const { return error_; }

 private:
  struct TState;
  std::unique_ptr<TState> s_;
  int frameCount_ = 0;
  int rate_ = 0, scale_ = 1;
  int bitCount_ = 0;
  std::string error_;
};

// Frames of the first video stream of a media file; 0 when it cannot be read.
int CountMediaFrames(const std::filesystem::path& fileName);
