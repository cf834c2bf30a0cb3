#include "imageio/jpeg_metadata.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "imageio/exif_block.h"
#include "imageio/io_params.h"
#include "imageio/jpeg_codec.h"
#include "imageio/tiff_directory.h"
#include "imageio/tiff_tag_writer.h"
#include "imaging/exif_tags.h"
#include "imaging/flip_rotate.h"
#include "imaging/ie_bitmap.h"
#include "imaging/iptc_info.h"
#include "imaging/jpeg_markers.h"
#include "platform/exceptions.h"
#include "platform/safe_file.h"
#include "platform/streams.h"
#include "platform/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Replaces the file through the safe writer: the old file stays whole until
// the new one is complete, and its owner and mode are kept. A file that
// cannot be written raises.
void WriteReplacing(const fs::path& file, const uint8_t* data, int64_t size) { SaveFileSafely(file, data, size); }

bool FindFirstApp1Exif(const TMemoryStream& s, std::vector<uint8_t>& block) {
  const uint8_t* d = s.Memory();
  const int64_t size = s.Size();
  int64_t pos = 2;
  if (size < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
  while (pos + 4 <= size) {
    if (d[pos] != 0xFF) return false;
    const uint8_t m = d[pos + 1];
    if (m == 0xDA || m == 0xD9) return false;
    const int64_t length = (int64_t(d[pos + 2]) << 8) | d[pos + 3];
    if (length < 2 || pos + 2 + length > size) return false;
    if (m == 0xE1 && length >= 8 && std::memcmp(d + pos + 4, "Exif\0", 5) == 0) {
      block.assign(d + pos + 4, d + pos + 2 + length);
      return true;
    }
    pos += 2 + length;
  }
  return false;
}

// ---- patching an existing EXIF structure

struct RawEntry {
  uint16_t tag = 0, type = 0;
  uint32_t count = 0;
  std::vector<uint8_t> data;  // in the target byte order
};

// Every entry of the program's own layout of params, per directory (0: IFD 0, 1: EXIF).
std::map<uint16_t, RawEntry> OwnEntries(TIOParamsVals& p, int which, bool intel) {
  std::map<uint16_t, RawEntry> out;
  TMemoryStream s;
  bool abort = false;
  TIEProgressRec rec;
  rec.Aborting = &abort;
  const bool had = p.EXIF_HASEXIF;
  p.EXIF_HASEXIF = true;
  EncodeTIFF(s, false, nullptr, rec, p);
  p.EXIF_HASEXIF = had;
  s.SetPosition(0);
  TTIFFDirectory dir;
  bool found;
  int64_t base;
  bool le;
  uint32_t first;
  if (!ReadTIFFHeader(s, true, base, le, first)) return out;
  WalkTIFFDirectories(s, base, le, first, 0, dir, found);
  if (which == 1) {
    const int64_t off = dir.GetInteger(34665, 0);
    TTIFFDirectory sub;
    WalkTIFFDirectories(s, base, le, uint32_t(off), 0, sub, found);
    dir = sub;
  }
  for (const TTIFFEntry& e : dir.Entries) {
    // Pointers are rewritten by the patch and the maker note is kept as it
    // is; IPTC and annotations travel in the first directory, as in a block
    // built anew.
    if (e.Tag == 34665 || e.Tag == 37500) continue;
    RawEntry r{e.Tag, e.Type, e.Count, {}};
    dir.GetRawBytes(e.Tag, r.data, 1 << 20);
    // The IPTC record is a byte stream whatever type it is stored under: it
    // is never turned round for the other byte order.
    if (!intel && e.Tag != 33723) {
      const int unit = (e.Type == 5 || e.Type == 10) ? 4 : TIFFTypeSize(e.Type);
      if (unit > 1)
        for (size_t j = 0; j + size_t(unit) <= r.data.size(); j += size_t(unit))
          std::reverse(r.data.begin() + long(j), r.data.begin() + long(j) + unit);
    }
    out[e.Tag] = std::move(r);
  }
  return out;
}

struct Writer {
  std::vector<uint8_t>& b;  // the TIFF bytes (offset 0 = header)
  bool intel;
  void Put16(size_t at, uint16_t v) {
    if (intel) b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8);
    else b[at] = uint8_t(v >> 8), b[at + 1] = uint8_t(v);
  }
  void Put32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = intel ? uint8_t(v >> (8 * i)) : uint8_t(v >> (24 - 8 * i));
  }
  uint32_t Get32(size_t at) const {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= intel ? uint32_t(b[at + size_t(i)]) << (8 * i) : uint32_t(b[at + size_t(i)]) << (24 - 8 * i);
    return v;
  }
  void Align() {
    if (b.size() % 2) b.push_back(0);
  }
  // Appends a directory of raw 12-byte entries (already in file order) plus new
  // entries; returns its offset.
  uint32_t Directory(std::vector<std::array<uint8_t, 12>> entries, const std::map<uint16_t, RawEntry>& added,
                     uint32_t next) {
    for (const auto& [tag, e] : added) {
      std::array<uint8_t, 12> raw{};
      size_t tmp = b.size();
      b.resize(tmp + 12);
      Put16(tmp, e.tag);
      Put16(tmp + 2, e.type);
      Put32(tmp + 4, e.count);
      std::copy(b.begin() + long(tmp), b.begin() + long(tmp) + 8, raw.begin());
      b.resize(tmp);
      if (e.data.size() <= 4) {
        std::copy(e.data.begin(), e.data.end(), raw.begin() + 8);
      } else {
        Align();
        const uint32_t at = uint32_t(b.size());
        b.insert(b.end(), e.data.begin(), e.data.end());
        b.resize(b.size() + 4);
        Put32(b.size() - 4, at);
        std::copy(b.end() - 4, b.end(), raw.begin() + 8);
        b.resize(b.size() - 4);
      }
      entries.push_back(raw);
    }
    auto tagOf = [&](const std::array<uint8_t, 12>& r) {
      return intel ? uint16_t(r[0] | (r[1] << 8)) : uint16_t((r[0] << 8) | r[1]);
    };
    std::sort(entries.begin(), entries.end(), [&](const auto& a, const auto& c) { return tagOf(a) < tagOf(c); });
    Align();
    const uint32_t at = uint32_t(b.size());
    b.resize(b.size() + 2 + entries.size() * 12 + 4);
    Put16(at, uint16_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) std::copy(entries[i].begin(), entries[i].end(), b.begin() + long(at + 2 + i * 12));
    Put32(at + 2 + entries.size() * 12, next);
    return at;
  }
};

}  // namespace

namespace {

// Two pictures of one size and layout with the same rows.
bool SamePicture(TIEBitmap* a, TIEBitmap* b) {
  if (a == nullptr || b == nullptr || a->IsEmpty() || b->IsEmpty()) return false;
  if (a->GetWidth() != b->GetWidth() || a->GetHeight() != b->GetHeight() || a->GetPixelFormat() != b->GetPixelFormat())
    return false;
  const size_t n = size_t(a->GetRowLength());
  for (int y = 0; y < a->GetHeight(); ++y)
    if (std::memcmp(a->GetScanline(y), b->GetScanline(y), n) != 0) return false;
  return true;
}

// The stored form of a thumbnail shown upright: turned back by the
// orientation that is written with it, as old-style JPEG.
bool EncodeStoredThumbnail(TIEBitmap& shown, int orientation, std::vector<uint8_t>& out) {
  TIEBitmap stored;
  stored.Assign(&shown);
  ApplyEXIFOrientation(stored, InverseEXIFOrientation(orientation));
  TMemoryStream s;
  TIOParamsVals p;
  bool abort = false;
  TIEProgressRec rec;
  rec.Aborting = &abort;
  try {
    EncodeJpeg(s, stored, p, rec);
  } catch (const EIEJpegException&) {
    return false;
  }
  if (abort) return false;
  out.assign(s.Memory(), s.Memory() + s.Size());
  return true;
}

RawEntry ShortEntry(uint16_t tag, uint16_t v, bool intel) {
  std::vector<uint8_t> d(2);
  Writer w{d, intel};
  w.Put16(0, v);
  return RawEntry{tag, 3, 1, d};
}
RawEntry LongEntry(uint16_t tag, uint32_t v, bool intel) {
  std::vector<uint8_t> d(4);
  Writer w{d, intel};
  w.Put32(0, v);
  return RawEntry{tag, 4, 1, d};
}
RawEntry RationalEntry(uint16_t tag, uint32_t num, uint32_t den, bool intel) {
  std::vector<uint8_t> d(8);
  Writer w{d, intel};
  w.Put32(0, num);
  w.Put32(4, den);
  return RawEntry{tag, 5, 1, d};
}

// One try of the patch; newThumbnail empty keeps the original's second
// directory as it is.
bool PatchOnce(const std::vector<uint8_t>& original, TIOParamsVals& params, TIOParamsVals& orig,
               const std::vector<uint8_t>& newThumbnail, std::vector<uint8_t>& out) {
  std::vector<uint8_t> tiff(original.begin() + 6, original.end());
  TMemoryStream s;
  s.WriteBuffer(tiff.data(), int64_t(tiff.size()));
  s.SetPosition(0);
  int64_t base;
  bool intel;
  uint32_t first;
  if (!ReadTIFFHeader(s, true, base, intel, first) || first == 0) return false;
  TTIFFDirectory ifd0, exif;
  bool found = false;
  WalkTIFFDirectories(s, 0, intel, first, 0, ifd0, found);
  if (!found) return false;
  const uint32_t exifOffset = uint32_t(ifd0.GetInteger(34665, 0));
  if (exifOffset != 0) WalkTIFFDirectories(s, 0, intel, exifOffset, 0, exif, found);
  // Where IFD 0 points next (the thumbnail directory) stays as it is unless
  // the thumbnail is written anew.
  uint32_t next0 = 0;
  {
    const int64_t at = int64_t(first) + 2 + int64_t(ifd0.Entries.size()) * 12;
    uint8_t nb[4];
    if (ifd0.ReadAt(at, nb, 4)) next0 = ifd0.Get32(nb);
  }
  Writer w{tiff, intel};
  if (!newThumbnail.empty()) {
    w.Align();
    const uint32_t data = uint32_t(tiff.size());
    tiff.insert(tiff.end(), newThumbnail.begin(), newThumbnail.end());
    std::map<uint16_t, RawEntry> thumb = {
        {259, ShortEntry(259, 6, intel)},
        {282, RationalEntry(282, 72, 1, intel)},
        {283, RationalEntry(283, 72, 1, intel)},
        {296, ShortEntry(296, 2, intel)},
        {513, LongEntry(513, data, intel)},
        {514, LongEntry(514, uint32_t(newThumbnail.size()), intel)},
    };
    next0 = w.Directory({}, thumb, 0);
  }
  uint32_t newExif = exifOffset;
  for (int which = 1; which >= 0; --which) {
    const TTIFFDirectory& dir = which == 0 ? ifd0 : exif;
    std::map<uint16_t, RawEntry> want = OwnEntries(params, which, intel);
    std::map<uint16_t, RawEntry> had = OwnEntries(orig, which, intel);
    std::set<uint16_t> tags;
    for (auto& [t, e] : want) tags.insert(t);
    for (auto& [t, e] : had) tags.insert(t);
    std::map<uint16_t, RawEntry> added;
    std::set<uint16_t> removed;
    for (uint16_t t : tags) {
      const auto wi = want.find(t), hi = had.find(t);
      const bool same = wi != want.end() && hi != had.end() && wi->second.type == hi->second.type &&
                        wi->second.count == hi->second.count && wi->second.data == hi->second.data;
      if (same || (wi == want.end() && hi == had.end())) continue;
      removed.insert(t);
      if (wi != want.end()) added[t] = wi->second;
    }
    if (which == 1 && exifOffset == 0 && added.empty()) continue;
    if (which == 1 && added.empty() && removed.empty()) continue;
    std::vector<std::array<uint8_t, 12>> entries;
    for (const TTIFFEntry& e : dir.Entries) {
      if (removed.count(e.Tag) || (which == 0 && e.Tag == 34665)) continue;
      std::array<uint8_t, 12> raw{};
      std::vector<uint8_t> tmp(12);
      Writer tw{tmp, intel};
      tw.Put16(0, e.Tag);
      tw.Put16(2, e.Type);
      tw.Put32(4, e.Count);
      std::copy(tmp.begin(), tmp.begin() + 8, raw.begin());
      std::copy(e.Raw, e.Raw + 4, raw.begin() + 8);
      entries.push_back(raw);
    }
    if (which == 0 && newExif != 0) added[34665] = LongEntry(34665, newExif, intel);
    const uint32_t at = w.Directory(entries, added, which == 0 ? next0 : 0);
    if (which == 1) newExif = at;
    else w.Put32(4, at);
  }
  out.assign({'E', 'x', 'i', 'f', 0, 0});
  out.insert(out.end(), tiff.begin(), tiff.end());
  return int64_t(out.size()) <= kJpegMaxSegmentPayload;
}

}  // namespace

bool PatchEXIFBlock(const std::vector<uint8_t>& original, TIOParamsVals& params, std::vector<uint8_t>& out) {
  out.clear();
  if (original.size() < 14 || std::memcmp(original.data(), "Exif\0", 5) != 0) return false;
  // What the original says in the program's terms.
  TIOParamsVals orig;
  if (ParseEXIFBlock(original.data(), int64_t(original.size()), orig) != 1) return false;
  // The thumbnail is written anew when the caller gave another one, or when the
  // orientation written with it changes (it is stored turned by that). The
  // original's is decoded only to tell.
  const bool given = params.EXIF_THUMBNAIL && !params.EXIF_THUMBNAIL->IsEmpty();
  const bool turned = params.EXIF_ORIENTATION != orig.EXIF_ORIENTATION;
  if (given || turned) DecodeEXIFThumbnail(orig);
  TIEBitmap* shown = given ? params.EXIF_THUMBNAIL.get() : orig.EXIF_THUMBNAIL.get();
  const bool replaced = given && !SamePicture(shown, orig.EXIF_THUMBNAIL.get());
  std::vector<uint8_t> thumbnail;
  if (shown != nullptr && !shown->IsEmpty() && (turned || replaced) &&
      !EncodeStoredThumbnail(*shown, params.EXIF_ORIENTATION, thumbnail))
    thumbnail.clear();
  if (PatchOnce(original, params, orig, thumbnail, out)) return true;
  // Too long for one segment: the IPTC record and the annotations go first
  // (the IPTC has a marker of its own), then the new thumbnail (the original
  // one stays).
  TIOParamsVals bare;
  bare.Assign(params);
  bare.IPTC_INFO.Free();
  bare.TIFF_ANNOTATIONS.Free();
  if ((params.IPTC_INFO || params.TIFF_ANNOTATIONS) && PatchOnce(original, bare, orig, thumbnail, out)) return true;
  if (!thumbnail.empty() && PatchOnce(original, bare, orig, {}, out)) return true;
  out.clear();
  return false;
}

bool MakeEXIFBlock(TIOParamsVals& params, std::vector<uint8_t>& out) {
  if (!params.EXIF_SOURCEBLOCK.empty() && PatchEXIFBlock(params.EXIF_SOURCEBLOCK, params, out)) return true;
  return BuildEXIFBlock(params, out);
}

namespace {

// A marker of the list, or the JFIF header the encoder writes before them.
struct TPlacedMarker {
  uint8_t Type = 0;
  std::vector<uint8_t> Data;
  bool EncoderHeader = false;
};

bool IsExif(const TPlacedMarker& m) {
  return m.Type == 0xE1 && IEIsExifApp1(m.Data.data(), int64_t(m.Data.size()));
}

// The segment replacement's places, on the markers as the file will hold
// them. APP1: the new block where the first APP1 was (every EXIF APP1
// dropped; an XMP one stays), else after the first APP0.
void PlaceExif(std::vector<TPlacedMarker>& seq, std::vector<uint8_t> block) {
  size_t at = seq.size() + 1;
  for (size_t i = 0; i < seq.size() && at > seq.size(); ++i)
    if (seq[i].Type == 0xE1) at = i;
  for (size_t i = 0; i < seq.size() && at > seq.size(); ++i)
    if (seq[i].Type == 0xE0) at = i + 1;
  if (at > seq.size()) at = seq[0].EncoderHeader ? 1 : 0;
  std::vector<TPlacedMarker> out;
  for (size_t i = 0; i <= seq.size(); ++i) {
    if (i == at) out.push_back({0xE1, std::move(block), false});
    if (i < seq.size() && !IsExif(seq[i])) out.push_back(std::move(seq[i]));
  }
  seq = std::move(out);
}

// APP13: every APP13 and every EXIF APP1 after the first EXIF one dropped
// (other APP1 blocks stay); the new block
// before the first APP13 or after the first APP0 or APP1, whichever the file
// meets first.
void PlaceIptc(std::vector<TPlacedMarker>& seq, std::vector<uint8_t> block) {
  size_t at = seq.size() + 1;
  for (size_t i = 0; i < seq.size() && at > seq.size(); ++i) {
    if (seq[i].Type == 0xED) at = i;
    else if (seq[i].Type == 0xE0 || seq[i].Type == 0xE1) at = i + 1;
  }
  if (at > seq.size()) at = !seq.empty() && seq[0].EncoderHeader ? 1 : 0;
  std::vector<TPlacedMarker> out;
  bool exifKept = false;
  for (size_t i = 0; i <= seq.size(); ++i) {
    if (i == at) out.push_back({0xED, std::move(block), false});
    if (i == seq.size()) break;
    const uint8_t t = seq[i].Type;
    if (t == 0xED) continue;
    if (IsExif(seq[i]) && std::exchange(exifKept, true)) continue;
    out.push_back(std::move(seq[i]));
  }
  seq = std::move(out);
}

}  // namespace

std::string PlaceJpegMetadataMarkers(TIOParamsVals& metadata, TIOParamsVals& writer) {
  std::string leftOut;
  std::vector<uint8_t> exif, iptc;
  if (metadata.EXIF_HASEXIF) {
    if (!MakeEXIFBlock(metadata, exif))
      leftOut = "the EXIF block could not be made";
    else if (int64_t(exif.size()) > kJpegMaxSegmentPayload)
      leftOut = "the EXIF block is too long for a JPEG file";
    if (!leftOut.empty()) exif.clear();
  }
  if (metadata.IPTC_INFO && metadata.IPTC_INFO->GetCount() > 0) {
    iptc = metadata.IPTC_INFO->SaveToBuffer(true);
    if (int64_t(iptc.size()) > kJpegMaxSegmentPayload) {
      leftOut += std::string(leftOut.empty() ? "" : "; ") + "the IPTC block is too long for a JPEG file";
      iptc.clear();
    }
  }
  if (exif.empty() && iptc.empty()) return leftOut;
  // The encoder writes a JFIF header first for grey, YCbCr and CMYK files.
  std::vector<TPlacedMarker> seq;
  const int cs = writer.JPEG_COLORSPACE;
  seq.push_back({0xE0, {}, true});
  if (cs != 1 && cs != 2 && cs != 3) seq.back().Type = 0;  // a header nothing is placed after
  TIEMarkerList& markers = writer.JPEG_MARKERLIST.Obtain();
  for (int i = 0; i < markers.GetCount(); ++i) {
    const uint8_t* d = markers.GetMarkerData(i);
    seq.push_back({markers.GetMarkerType(i), std::vector<uint8_t>(d, d + markers.GetMarkerLength(i)), false});
  }
  if (!exif.empty()) PlaceExif(seq, std::move(exif));
  if (!iptc.empty()) PlaceIptc(seq, std::move(iptc));
  markers.Clear();
  for (const TPlacedMarker& m : seq)
    if (!m.EncoderHeader) markers.AddMarker(m.Type, m.Data.data(), int32_t(m.Data.size()));
  return leftOut;
}

bool InjectJpegIPTC(const fs::path& fileName, TIOParamsVals& params, TIEProgressRec& progress) {
  TMemoryStream src, dst;
  src.LoadFromFile(fileName);
  dst.SetSize(src.Size());
  dst.SetPosition(0);
  TIEIPTCInfoList empty;
  const TIEIPTCInfoList& list = params.IPTC_INFO ? *params.IPTC_INFO.Get() : empty;
  if (!ReplaceJpegIPTC(src, dst, list, progress)) return false;
  WriteReplacing(fileName, dst.Memory(), dst.Position());
  return true;
}

bool InjectJpegEXIF(const fs::path& fileName, TIOParamsVals& params, TIEProgressRec& progress) {
  TMemoryStream src, dst;
  src.LoadFromFile(fileName);
  dst.SetSize(src.Size());
  dst.SetPosition(0);
  // The block the fields were read from is patched; without one, the file's
  // own; without either a new block is built.
  std::vector<uint8_t> original, block;
  bool built = false;
  if (!params.EXIF_SOURCEBLOCK.empty())
    built = PatchEXIFBlock(params.EXIF_SOURCEBLOCK, params, block);
  else if (FindFirstApp1Exif(src, original))
    built = PatchEXIFBlock(original, params, block);
  if (!built && !BuildEXIFBlock(params, block)) return false;
  src.SetPosition(0);
  if (!ReplaceJpegAPP1(src, dst, block.data(), int64_t(block.size()), progress)) return false;
  WriteReplacing(fileName, dst.Memory(), dst.Position());
  return true;
}

bool TransformJpegFileToMemory(const fs::path& fileName, TMemoryStream& result, int transform, bool grayscale,
                               const TIEJpegRect& rect, int markerCopy) {
  bool abort = false;
  result.Clear();
  try {
    TFileStream in(fileName, fmOpenRead);
    TIEProgressRec rec;
    rec.Aborting = &abort;
    TransformJpegLossless(in, result, rec, rect, markerCopy, grayscale, transform);
  } catch (const std::exception& e) {
    IEJpegSetLastError(e.what());
    abort = true;
  }
  return !abort;
}

bool TransformJpegFile(const fs::path& fileName, int transform, bool grayscale, const TIEJpegRect& rect,
                       int markerCopy) {
  // Made whole in memory first, then written once through a temporary file
  // beside the original, which it replaces only when flushed.
  TMemoryStream result;
  if (!TransformJpegFileToMemory(fileName, result, transform, grayscale, rect, markerCopy)) return false;
  try {
    SaveFileSafely(fileName, result.Memory(), result.Size());
  } catch (const std::exception& e) {
    IEJpegSetLastError(e.what());
    return false;
  }
  return true;
}
