// DCX container of PCX pages.
#include "imageio/dcx_codec.h"

#include <algorithm>
#include <vector>

#include "imageio/codec_support.h"
#include "imageio/io_params.h"
#include "imageio/pcx_codec.h"
#include "imaging/ie_progress.h"
#include "platform/streams.h"

namespace {

constexpr uint32_t kDCXMagic = 0x3ADE68B1;
// The read buffer holds the magic plus this many entries. A table with all of them non-zero needs
// no closing 0.
constexpr int kMaxPages = 1024;

// The page offsets of the DCX file at the stream's position (relative to it);
// false when it is not one. The position is restored.
bool ReadTable(TStream& stream, std::vector<uint32_t>& offsets) {
  offsets.clear();
  const int64_t p = stream.Position();
  // Offsets count from the starting position, so they are checked against the bytes from there to
  // the end.
  const int64_t size = stream.Size() - p;
  uint8_t b[4 * (kMaxPages + 1)] = {};
  // A negative result from Read counts as nothing read.
  const int64_t got = std::max<int64_t>(stream.Read(b, sizeof b), 0);
  stream.SetPosition(p);
  if (got < 4 || IEGetLE32(b) != kDCXMagic) return false;
  for (int i = 0; i < kMaxPages; ++i) {
    // Entry i takes bytes 4*(i+1) to 4*(i+2). Example: with got 12, entries 0 and 1 fit, and entry
    // 2 would need 16 bytes, so a table without its closing 0 by then is refused.
    if (4 * (i + 2) > got) return false;  // the table runs past the data
    const uint32_t off = IEGetLE32(b + 4 * (i + 1));
    if (off == 0) break;
    if (off >= size) return false;
    offsets.push_back(off);
  }
  return true;
}

// Bytes of page i: up to the next larger offset, or to the end.
int64_t PageLength(const std::vector<uint32_t>& offsets, size_t i, int64_t total) {
  int64_t end = total;
  // Offsets need not be ascending. Example: offsets {4100, 900, 2000} with total 5000 give lengths
  // 900, 1100 and 2100.
  for (uint32_t o : offsets)
    if (o > offsets[i] && o < end) end = o;
  return end - offsets[i];
}

void DecodeDCXImpl(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool paramsOnly,
                   TIEProgressRec& progress) {
  std::vector<uint32_t> offsets;
  if (!ReadTable(stream, offsets)) {
    progress.Abort("DCX: the page table is damaged: it is cut short or points beyond the end of the file");
    return;
  }
  if (offsets.empty()) {
    progress.Abort("DCX: the page table lists no page");
    return;
  }
  const int64_t start = stream.Position();
  const int index = std::clamp(params.DCX_IMAGEINDEX, 0, int(offsets.size()) - 1);
  // The clamped index is recorded, so params name the page actually read.
  params.SetImageIndex(index);
  stream.SetPosition(start + offsets[size_t(index)]);
  DecodePCX(stream, bitmap, params, paramsOnly, progress,
            PageLength(offsets, size_t(index), stream.Size() - start));
}

void EncodeDCXImpl(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
  // The whole existing stream is read into memory because the result replaces it.
  std::vector<uint8_t> old(size_t(std::max<int64_t>(stream.Size(), 0)));
  stream.SetPosition(0);
  if (!old.empty() && !IEReadExact(stream, old.data(), int64_t(old.size()))) {
    progress.Abort();
    return;
  }
  std::vector<uint32_t> offsets;
  if (!old.empty()) {
    TMemoryStream m;
    m.WriteBuffer(old.data(), int64_t(old.size()));
    m.SetPosition(0);
    // A file with 1024 pages leaves no table entry for the new one.
    if (!ReadTable(m, offsets) || offsets.size() >= size_t(kMaxPages)) {
      progress.Abort();
      return;
    }
  }
  const int pages = int(offsets.size());
  const int insertAt = std::clamp(params.DCX_IMAGEINDEX, 0, pages);

  // The magic, one entry per page and the closing 0, filled in once the
  // pages are placed.
  TMemoryStream file;
  // The magic, pages + 1 offsets and the closing 0. It is written first as a placeholder so the
  // pages land after it, and rewritten at the end with the real offsets.
  std::vector<uint8_t> table(4 * size_t(pages + 3), 0);
  IEPutLE32(table.data(), kDCXMagic);
  file.WriteBuffer(table.data(), int64_t(table.size()));
  size_t entry = 1;
  // The loop runs pages + 1 times so that an insertAt equal to pages still writes the new page, at
  // the end.
  for (int i = 0; i <= pages; ++i) {
    if (i == insertAt) {
      IEPutLE32(&table[4 * entry++], uint32_t(file.Position()));
      EncodePCX(file, bitmap, params, progress);
      if (progress.Aborted()) return;
    }
    if (i < pages) {
      IEPutLE32(&table[4 * entry++], uint32_t(file.Position()));
      file.WriteBuffer(old.data() + offsets[size_t(i)], PageLength(offsets, size_t(i), int64_t(old.size())));
    }
  }
  // Table entries are 32-bit, so a larger result is refused before the stream is touched.
  if (file.Size() > int64_t(UINT32_MAX)) {
    progress.Abort();
    return;
  }
  file.SetPosition(0);
  file.WriteBuffer(table.data(), int64_t(table.size()));

  // The stream is emptied only once the whole file is built in memory, so every earlier refusal
  // leaves it as it was.
  stream.SetSize(0);
  stream.SetPosition(0);
  TIECheckedWriter out(stream, &progress);
  out.Write(file.Memory(), file.Size());
}

}  // namespace

bool DetectDCX(TStream& stream, TIEFormatId) {
  std::vector<uint32_t> offsets;
  return ReadTable(stream, offsets);
}

int CountDCXPages(TStream& stream) {
  std::vector<uint32_t> offsets;
  return ReadTable(stream, offsets) ? int(offsets.size()) : 0;
}

void DecodeDCX(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool paramsOnly, TIEProgressRec& progress) {
  IERunReader(progress, "DCX", [&] { DecodeDCXImpl(stream, bitmap, params, paramsOnly, progress); });
}

void EncodeDCX(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
  try {
    EncodeDCXImpl(stream, bitmap, params, progress);
  } catch (...) {
    progress.Abort();
  }
}

void IERegisterDCXCodec() { IESetInternalCodec(ioDCX, {DecodeDCX, EncodeDCX, DetectDCX}); }
