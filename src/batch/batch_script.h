#pragma once
// The batch step model: a TBatchScript is one step of a batch run (an id, a
// display name, four parameter arrays, the picture it works on and the
// procedures that do the work); a TBatchScriptLibrary holds steps.
//
// ExecuteScript runs up to four phases in this order:
//   1. the sample statistics of the picture, when RequireSample is set;
//   2. a lookup-table pass, when one of the four table functions is set;
//   3. a per-pixel pass, when one of the four pixel functions is set;
//   4. every action of the action list, in list order.
// The built-in steps use phases 1 and 4 only; 2 and 3 are for other callers.
//
// Nothing is caught inside a step: an exception of a pass or an action
// leaves ExecuteScript for the caller (the processor) to handle.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/types.h"

// Raised by a step that did its work but has something the user must hear at
// the end of the run (a picture saved without the camera data of its
// source): the processor records the note and goes on with the next step.
class EBatchStepNote : public Exception {
  using Exception::Exception;
};

// ---------------------------------------------------------------------------
// Parameters

// One parameter value: integer, real, Boolean or text, typed by the caller.
using TBatchValue = std::variant<int32_t, double, bool, std::string>;

// A parameter read as a type it cannot be converted to, or read past the
// end of its array.
class EBatchParamError : public EConvertError {
  using EConvertError::EConvertError;
};

// The conversions the steps read. Integers and reals convert into each other
// (reals rounded, halves to even), texts that spell a number convert to it,
// Booleans convert to -1 (True) or 0 and to text ("True"/"False"), and
// numbers to Boolean by being non-zero. Anything else raises EBatchParamError.
int32_t BatchToInt(const TBatchValue& v);
double BatchToFloat(const TBatchValue& v);
bool BatchToBool(const TBatchValue& v);
std::string BatchToString(const TBatchValue& v);

using TBatchparamArray = std::vector<TBatchValue>;
// Array i goes with pixel byte i (0 blue, 1 green, 2 red, 3 the 4th byte)
// for the two passes; actions read the four arrays as the step defines.
using TBatchParamsBGRA = std::array<TBatchparamArray, 4>;

// Element `index` of an array; raises EBatchParamError past its end.
const TBatchValue& BatchParam(const TBatchparamArray& array, size_t index);

// ---------------------------------------------------------------------------
// Sample statistics

struct TBatchSample {
  uint8_t LumLow = 0;
  uint8_t LumHigh = 255;
  uint8_t LumMean = 127;
  std::array<uint8_t, 4> ChannelLow{0, 0, 0, 0};          // per pixel byte: blue, green, red, 4th
  std::array<uint8_t, 4> ChannelHigh{255, 255, 255, 255};
  std::array<uint8_t, 4> ChannelMean{127, 127, 127, 127};
  friend bool operator==(const TBatchSample&, const TBatchSample&) = default;
};

// ---------------------------------------------------------------------------
// Procedure types

// The new value of one pixel byte for the input value 0..255.
using TBatchLUTFunction = uint8_t (*)(const TBatchparamArray& params, const TBatchSample& sample, int value);
// The new value of one byte of a pixel: `pixel` holds the pixel's bytes as
// they were before the pass (byte 0 lowest, 0 above its last byte), `grey`
// is (byte 0 + byte 1 + byte 2) div 3 of those bytes.
using TBatchPixelFunction = uint8_t (*)(const TBatchparamArray& params, const TBatchSample& sample, uint32_t pixel,
                                        uint8_t grey);
// Does a step's work on the bitmap in place; the bitmap may be null and the
// action must check it.
using TBatchAction = void (*)(const TBatchSample& sample, TBitmap* bitmap, const TBatchParamsBGRA& params);

class TBatchScript;
// Progress of the two passes, 0..100; the sender is the step.
using TBatchProgressEvent = std::function<void(TBatchScript* sender, int percent)>;

// ---------------------------------------------------------------------------
// The step

class TBatchScript {
 public:
  int32_t Id = 0;
  std::string Name;
  // Run on the main thread by the processor.
  bool Synchronized = false;
  // A count nothing sets or reads; copied by Assign.
  int32_t Nparams = 0;
  bool RequireSample = false;
  TBatchProgressEvent OnProgress;

  std::array<TBatchLUTFunction, 4> FLUTFunctions{};
  std::array<TBatchPixelFunction, 4> FPixelFunctions{};
  std::vector<TBatchAction> FActions;
  TBatchSample FSample;
  TBatchParamsBGRA FParams;
  TBitmap* FBitmap = nullptr;  // not owned
  // The area of the two passes (right and bottom exclusive).
  TRect FArea;

  // Copies everything but the sample statistics; the parameter arrays are
  // deep copies.
  void Assign(const TBatchScript& source);
  void ExecuteScript();
  void SetParams(const TBatchParamsBGRA& params) { FParams = params; }
  void SetBitmap(TBitmap* bitmap) { FBitmap = bitmap; }
  void AddAction(TBatchAction action) { FActions.push_back(action); }
  void ClearActions() { FActions.clear(); }

 private:
  void RunLUTPass();
  void RunPixelPass();
  // Calls perPixel(pixel, last byte) for every pixel of the pass area.
  template <typename PerPixel>
  void RunPass(PerPixel perPixel);
  // Runs rows(first, last) over the pass rows in 100-row groups on the
  // calling thread, reporting progress before each group, and 0 at the end
  // (also when a group throws).
  void WalkPassRows(int firstRow, int lastRow, const std::function<void(int first, int last)>& rows);
};

// ---------------------------------------------------------------------------
// The library

class TBatchScriptLibrary {
 public:
  // Frees every step, from the last to the first.
  void Clear();
  // A new step with the id, the name and a one-entry action list.
  TBatchScript& AddScript(int32_t id, const std::string& name, TBatchAction action);
  // Appends an Assigned copy of every step of `other`, in order.
  void CopyFrom(const TBatchScriptLibrary& other);
  int Count() const { return int(scripts_.size()); }
  TBatchScript& Script(int index) { return *scripts_.at(size_t(index)); }
  const TBatchScript& Script(int index) const { return *scripts_.at(size_t(index)); }

  ~TBatchScriptLibrary() { Clear(); }

 private:
  std::vector<std::unique_ptr<TBatchScript>> scripts_;
};

// ---------------------------------------------------------------------------
// The statistics

// Bytes per pixel and index of the last byte: 8-bit 1/0, 16-bit 2/1,
// 24-bit 3/2, 32-bit 4/3; 0/-1 for other formats.
struct TBatchScanLayout {
  int BytesPerPixel = 0;
  int LastByte = -1;
};
TBatchScanLayout GetScanLayout(const TBitmap& bitmap);

// Row y of the result takes source row Trunc(y x oldH / newH), column x
// source column Trunc(x x oldW / newW). Nothing for an empty bitmap, a size
// below 1 or a format GetScanLayout does not know.
void ResizeNearestNeighbour(TBitmap& bitmap, int newWidth, int newHeight);
// Target becomes an independent copy of Source whose longer side is exactly
// 400 pixels (landscape: 400 x Round(h x 400 / w); otherwise
// Round(w x 400 / h) x 400), in the source's pixel format.
void MakeSampleCopy(TBitmap& target, const TBitmap& source);
// The statistics of a sample copy of the bitmap, measured on its bytes as
// they are (palette indexes of an 8-bit picture); entries for bytes the
// format does not have keep their values, and in the luminance those bytes
// count as 0. Nothing for an empty bitmap.
void ComputeSample(const TBitmap& bitmap, TBatchSample& sample);
