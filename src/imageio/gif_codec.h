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
#include <memory>
#include <span>

#include "imageio/format_registry.h"

class TStream;
class TIEBitmap;
class TIEMask;
class TIOParamsVals;
struct TIEProgressRec;

// Reads frame GIF_IMAGEINDEX from the stream's position into bitmap: ieBW1
// for a frame whose two-entry palette is black and white, iePalette8 with
// ISNATIVEPIXELFORMAT, ieRGB24 otherwise; the bitmap gets no alpha channel.
// Unless noAlpha, a frame with a transparent index fills alphaMask (made when
// null; 8 bits at the picture's size, 255 and 0 at that index), which the
// caller copies into the picture's alpha channel; a mask left without a 0 is
// freed (null), as is the mask for a frame without one. frameCount
// receives the number of frames in the file, as do GIF_IMAGECOUNT and
// IMAGECOUNT (after a failure, the image blocks met up to it, the failed one
// included; a stream that ends with the header still gives the header's
// values). paramsOnly fills the parameters and reads no pixels.
// A frame whose data ends before its last pixel gets the damaged mark and is
// read whole, the rest at index 0, when it is at most 4 megapixels; a larger
// one is cut to the rows its data reaches (HEIGHT says how many).
// Refused (abort flag): no "GIF" signature, a header without anything after
// it, a wanted frame that does not exist, is empty, is above the shared pixel
// limit, or is larger than 4 megapixels and than 16 times the pixels its own
// data gives, and data the LZW decoder cannot decode.
void DecodeGIF(TStream& stream, TIEBitmap& bitmap, int& frameCount, bool noAlpha, std::unique_ptr<TIEMask>& alphaMask,
               bool paramsOnly, TIEProgressRec& progress, TIOParamsVals& params);

// The reader of the load/save component. A file of one frame is read as
// DecodeGIF reads it, unchanged. Of an animation, frames 0 to GIF_IMAGEINDEX
// are painted in turn onto a canvas following their disposal methods, and the
// picture is the canvas at that point (GIF_XPOS, GIF_YPOS 0, GIF_DISPOSAL 2).
// The canvas is the logical screen (without a screen size in the header, the
// first frame's rectangle), widened and heightened to hold a frame larger than
// it, its content staying at the top left and its new part opaque background;
// frames are painted at their place at their own size. A frame paints only
// the pixels its data gives: one whose data ends early leaves the rest as it
// was, and the picture gets the damaged mark. A screen far larger than what
// the frames' data paints is not trusted (PlanGIFCanvas): the picture is then
// the part the frames reach, and the progress record's note says so (the
// screen the file declares, the part shown); that alone is no damage.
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
// cut from the screen (the picture then lacks part of what the header
// claims).
struct TGIFCanvasPlan {
  TGIFArea area;
  bool cut = false;
};

// The canvas for `screen` (the area frames are composed on when the header is
// trusted) given what each frame's data paints (`painted`, all of the file's
// frames in order), when frame `wanted` is the one shown. A damaged header
// can claim a huge screen around a few small frames, and a frame a huge
// rectangle around a few bytes of data; what is allocated is kept to about
// what the data gives (it has to be decoded anyway):
// - the screen, when its area is at most 4 megapixels or at most 16 times the
//   pixels the frames paint on it (overlapping frames counted once);
// - else the box around the frames' painted parts on the screen, under the
//   same bound;
// - else the painted part of the wanted frame, or of the nearest frame before
//   it (else after it) that paints anything; an empty area when none does.
// Only the first is not cut.
TGIFCanvasPlan PlanGIFCanvas(const TGIFArea& screen, std::span<const TGIFArea> painted, int wanted);
// The same for a logical screen of screenW x screenH from the origin; a screen
// of no size is the first frame's rectangle, and without frames it is taken
// as it is.
TGIFCanvasPlan PlanGIFCanvas(int screenW, int screenH, std::span<const TGIFArea> frames, int wanted);

// Writes the picture as a one-frame GIF from the stream's position:
// BITSPERSAMPLE bits (1 to 8) per pixel, colours from TIEQuantizer; a palette
// picture (iePalette8, or ieBW1 at one bit) whose indices fit keeps its table
// and indices (but an opaque iePalette8 of two colours at one bit is written
// like any two-colour picture, the darker colour first), and when its transparent pixels share an index that no opaque
// pixel uses that index stays the transparent one; otherwise a picture whose
// alpha channel holds any value below 255 takes one palette slot as
// transparent. The logical screen is the picture's size, reaching on to hold
// the frame where GIF_XPOS / GIF_YPOS place it; GIF_INTERLACED,
// GIF_DELAYTIME, GIF_DISPOSAL; GIF_COMMENTS in one comment block (written also
// without comments), a sub-block per line, a line longer than a sub-block
// going on in the next ones, empty lines left out.
void EncodeGIF(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress);

// EncodeGIF into a file, written beside it and renamed over it on success.
void EncodeGIFFile(const std::filesystem::path& fileName, TIEBitmap& bitmap, TIOParamsVals& params,
                   TIEProgressRec& progress);

// Rebuilds the file without frame frameIndex (and its graphic-control block)
// and returns the number of frames kept; the result replaces the file when
// save is true; 0 for a file that is no GIF. A file that cannot be read or
// written over raises the stream's error.
int DeleteGIFFrame(const std::filesystem::path& fileName, int frameIndex, bool save);

// Number of image blocks of the GIF at the stream's position (the position is
// restored); 0 when it is no GIF.
int CountGIFFrames(TStream& stream);
// The same for a file; 0 on any error.
int CountGIFFileFrames(const std::filesystem::path& fileName);

// Installs the codec for ioGIF (IEInitialize runs it through the codec list).
void IERegisterGIFCodec();
