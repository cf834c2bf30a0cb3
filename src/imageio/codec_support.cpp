// Pieces shared by the single-picture codecs.
#include "imageio/codec_support.h"

#include <cstring>
#include <new>
#include <string>

#include "imaging/dib_containers.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_mask.h"
#include "imaging/imaging_proc.h"
#include "platform/streams.h"

bool IEReadExact(TStream& stream, void* buffer, int64_t count) {
  return count <= 0 || stream.Read(buffer, count) == count;
}

void TIECheckedWriter::Write(const void* data, int64_t count) {
  if (count <= 0) return;
  SafeStreamWrite(stream_, &failed_, data, count);
  // failed_ is never cleared, so after the first short write every later Write aborts the progress
  // record again.
  if (failed_ && progress_ != nullptr) progress_->Abort();
}

// A count of zero or less reads nothing and succeeds; any shorter read fails, and the bytes
// already read stay in buffer.
void IECopyMaskToAlpha(TIEBitmap& bitmap, TIEMask* mask) {
  if (mask != nullptr) bitmap.GetAlphaChannel()->CopyFromTIEMask(mask);
}

void IERunReader(const TIEProgressRec& progress, const char* format, const std::function<void()>& read) {
  try {
    read();
  } catch (const std::bad_alloc&) {
    progress.Abort(std::string(format) + ": out of memory");
  } catch (const std::exception& e) {
    // An unreadable temporary file, a stream that failed.
    progress.Abort(std::string(format) + ": " + e.what());
  } catch (...) {
    progress.Abort(std::string(format) + ": the read failed");
  }
}

void IEReportRows(const TIEProgressRec& progress, int64_t done, int64_t total) {
  // Example: done 3 of total 8 gives 300 / 8 = 37. A total of zero or less reports nothing, which
  // also avoids dividing by zero.
  if (progress.Assigned() && total > 0) progress.Report(int(done * 100 / total));
}

TIEBitmap& IEPictureAs(TIEBitmap& source, TIEPixelLayout layout, std::unique_ptr<TIEBitmap>& holder) {
  if (source.GetPixelFormat() == layout) return source;
  holder = std::make_unique<TIEBitmap>();
  holder->Allocate(source.GetWidth(), source.GetHeight(), layout);
  holder->CopyAndConvertFormat(&source);
  return *holder;
}

TIEBitmap& IEPictureAsBW(TIEBitmap& source, std::unique_ptr<TIEBitmap>& holder, TIERGB& colour0, TIERGB& colour1) {
  colour0 = TIERGB{0, 0, 0};
  colour1 = TIERGB{255, 255, 255};
  if (source.GetPixelFormat() == ieBW1) return source;
  TIERGB c0, c1;
  // c0 and c1 are copied out only when the two-colour conversion succeeds; otherwise colour0 and
  // colour1 keep the black and white set above.
  if (auto two = ConvertToBWIfTwoColors(source, c0, c1)) {
    colour0 = c0;
    colour1 = c1;
    holder = std::move(two);
    return *holder;
  }
  return IEPictureAs(source, ieBW1, holder);
}

void IEClearRows(TIEBitmap& bitmap, int from, int to) {
  const size_t len = size_t(bitmap.GetRowLength());
  // A negative from starts at row 0 and a to past the height stops at the last row; from at or
  // beyond to clears nothing.
  for (int y = from < 0 ? 0 : from; y < to && y < bitmap.GetHeight(); ++y) std::memset(bitmap.GetScanline(y), 0, len);
}
