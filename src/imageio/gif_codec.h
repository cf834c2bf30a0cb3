#pragma once
// GIF codec of the load/save component: reads one frame (GIF_IMAGEINDEX) with
// its graphic-control values, comments, palette and transparency, composes
// the frames of an animation up to the wanted one, and writes a picture as a
// one-frame GIF with a graphic-control block and its comments. The LZW coding
// goes through the per-image fields GIF_LZWDECOMPRESS / GIF_LZWCOMPRESS when
// set, else through GIFLZWDecompressProc / GIFLZWCompressProc; without one
// the operation ends with the abort flag.
//
// Every failure is reported through the progress record's abort flag.
#include <cstdint>
#include <filesystem>
#include <span>

#include "imageio/format_registry.h"

class TStream;
class TIEBitmap;
class TIOParamsVals;
struct TIEProgressRec;

// Reads frame GIF_IMAGEINDEX from the stream's position into bitmap: ieBW1
// for a frame whose two-entry palette is black and white, iePalette8 with
// ISNATIVEPIXELFORMAT, ieRGB24 otherwise. Unless noAlpha, a frame with a
// transparent index gets an alpha channel (0 at that index). frameCount
// receives the number of frames in the file, as do GIF_IMAGECOUNT and
// IMAGECOUNT. paramsOnly fills the parameters and reads no pixels.
// Refused (abort flag): no "GIF" signature, a header without anything after
// it, a wanted frame that does not exist, is empty, is above the shared pixel
// limit or larger than the data left could hold, and data the LZW decoder
// cannot decode.
void DecodeGIF(TStream& stream, TIEBitmap& bitmap, int& frameCount, bool noAlpha, bool paramsOnly,
               TIEProgressRec& progress, TIOParamsVals& params);

// The reader of the load/save component: frames 0 to GIF_IMAGEINDEX are
// painted in turn onto a canvas (the logical screen, see PlanGIFCanvas; frames
// are clipped to it; without a screen size in the header the first frame
// stands for the screen) following their disposal methods, and the picture is
// the canvas at that point (GIF_XPOS, GIF_YPOS 0, GIF_DISPOSAL 2). A single
// frame that covers its screen, reaches past it or has no screen is read as
// it is. A canvas that is not the whole screen gives the damaged mark.
// preview: parameters of the wanted frame only.
void ReadGIFStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview,
                   TIEProgressRec& progress);

// A rectangle on a GIF's logical screen.
struct TGIFArea {
  int left = 0, top = 0, width = 0, height = 0;
  int64_t Pixels() const { return int64_t(width) * height; }
  bool operator==(const TGIFArea&) const = default;
};

// Where frames are composed: an area of the logical screen, and whether it is
// less than the whole screen (the picture then lacks part of what the header
// claims).
struct TGIFCanvasPlan {
  TGIFArea area;
  bool damaged = false;
};

// The canvas for a logical screen of screenW x screenH holding `frames` (all
// of the file's, in order), when frame `wanted` is the one shown. A damaged
// header can claim a huge screen around a few small frames; the canvas is
// kept to about what the frames cost (they have to be decoded anyway):
// - the screen, when its area is at most 4 megapixels or at most 16 times the
//   pixels the frames put on it;
// - else the box around the frames' parts on the screen, under the same bound;
// - else the wanted frame's own rectangle.
// Only the first is not damaged. A screen of no size is the first frame's
// rectangle.
TGIFCanvasPlan PlanGIFCanvas(int screenW, int screenH, std::span<const TGIFArea> frames, int wanted);

// Writes the picture as a one-frame GIF from the stream's position:
// BITSPERSAMPLE bits (1 to 8) per pixel, colours from TIEQuantizer (an
// iePalette8 picture keeps its indices when they fit), a picture whose alpha
// channel holds any value below 255 takes one palette slot as transparent,
// GIF_XPOS / GIF_YPOS place the frame inside a logical screen that holds it,
// GIF_INTERLACED, GIF_DELAYTIME, GIF_DISPOSAL and GIF_COMMENTS (one comment
// block per line, long lines spread over several sub-blocks).
void EncodeGIF(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress);

// EncodeGIF into a file, written beside it and renamed over it on success.
void EncodeGIFFile(const std::filesystem::path& fileName, TIEBitmap& bitmap, TIOParamsVals& params,
                   TIEProgressRec& progress);

// Rebuilds the file without frame frameIndex (and its graphic-control block)
// and returns the number of frames kept; the result replaces the file when
// save is true. 0 for a file that cannot be read or is no GIF.
int DeleteGIFFrame(const std::filesystem::path& fileName, int frameIndex, bool save);

// Number of image blocks of the GIF at the stream's position (the position is
// restored); 0 when it is no GIF.
int CountGIFFrames(TStream& stream);
// The same for a file; 0 on any error.
int CountGIFFileFrames(const std::filesystem::path& fileName);

// Installs the codec for ioGIF (IEInitialize runs it through the codec list).
void IERegisterGIFCodec();
