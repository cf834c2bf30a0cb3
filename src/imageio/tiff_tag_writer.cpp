/*
 * Builds little-endian TIFF directories in a stream and fills them from parameter sets. Each Add
 * call keeps a 12-byte entry; a value longer than four bytes is written at once where the stream
 * stands, and the entry keeps its offset from base. WriteDirectory then writes the sorted entries
 * after all of those values. WriteTIFFExifDirectory and AddTIFFCommonTags fill writers from the
 * parameters. FindTIFFInsertLink walks the directory chain of an existing Intel-order file to find
 * which link a new page must take over.
 */
#include "imageio/tiff_tag_writer.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "imageio/io_params.h"
#include "imaging/exif_tags.h"
#include "imaging/dib_containers.h"
#include "imaging/imaging_annot.h"
#include "imaging/iptc_info.h"
#include "platform/streams.h"

namespace {
void PutLE16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t LE32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
}  // namespace

// A non-finite value becomes 0/1000000. For example, 3000 x 1e6 exceeds the limit, so the
// denominator drops to 1e5, giving 300000000/100000. The loop stops at a denominator of 1, so 1e12
// still overflows there.
void TIFFRational(double value, int32_t& numerator, int32_t& denominator) {
  if (!std::isfinite(value)) value = 0;
  double den = 1000000;
  while (den > 1 && den * std::fabs(value) > 2147483640.0) den /= 10;
  double num = std::nearbyint(value * den);
  // The clamp keeps the int32 cast defined when even a denominator of 1 leaves the value out of
  // range.
  num = std::clamp(num, -2147483647.0, 2147483647.0);
  numerator = int32_t(num);
  denominator = int32_t(den);
}

// ---------------------------------------------------------------- tag writer

void TTIFFTagWriter::Write(const void* data, int64_t bytes) {
  // Zero or negative counts write nothing, so callers may pass empty buffers.
  if (bytes <= 0) return;
  SafeStreamWrite(stream_, abort_, data, bytes);
}

// The value is the stream position relative to the header, cut to the 32 bits a TIFF offset holds.
uint32_t TTIFFTagWriter::Offset() const { return uint32_t(stream_.Position() - base_); }

bool TTIFFTagWriter::Has(uint16_t tag) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.tag == tag; });
}

void TTIFFTagWriter::Add(uint16_t tag, uint16_t type, uint32_t count, const uint8_t* data, uint32_t bytes) {
  Entry e{tag, type, count, {0, 0, 0, 0}};
  // An inline value is left-aligned in the four bytes, and any unused bytes stay zero from the
  // initialiser.
  if (bytes <= 4) {
    std::copy(data, data + bytes, e.value);
  } else {
    // The offset is taken before the write, because Write moves the stream past the value.
    PutLE32(e.value, Offset());
    Write(data, bytes);
  }
  // A later entry of the same tag replaces the earlier one.
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& x) { return x.tag == tag; }),
                 entries_.end());
  // The order of entries here does not matter, because WriteDirectory sorts them.
  entries_.push_back(e);
}

void TTIFFTagWriter::AddShort(uint16_t tag, uint16_t value) { AddShorts(tag, {value}); }
void TTIFFTagWriter::AddLong(uint16_t tag, uint32_t value) { AddLongs(tag, {value}); }

void TTIFFTagWriter::AddShorts(uint16_t tag, const std::vector<uint16_t>& values) {
  std::vector<uint8_t> b(values.size() * 2);
  for (size_t i = 0; i < values.size(); ++i) PutLE16(b.data() + 2 * i, values[i]);
  // Type 3 is SHORT. Two shorts fill four bytes and stay inline; for example, {1, 5} under tag 297
  // writes nothing to the stream.
  Add(tag, 3, uint32_t(values.size()), b.data(), uint32_t(b.size()));
}

void TTIFFTagWriter::AddLongs(uint16_t tag, const std::vector<uint32_t>& values) {
  std::vector<uint8_t> b(values.size() * 4);
  for (size_t i = 0; i < values.size(); ++i) PutLE32(b.data() + 4 * i, values[i]);
  Add(tag, 4, uint32_t(values.size()), b.data(), uint32_t(b.size()));
}

void TTIFFTagWriter::AddRationals(uint16_t tag, const std::vector<double>& values, bool isSigned) {
  std::vector<uint8_t> b(values.size() * 8);
  for (size_t i = 0; i < values.size(); ++i) {
    int32_t n, d;
    double v = values[i];
    if (!isSigned && v < 0) v = 0;  // an unsigned rational cannot hold a negative value
    TIFFRational(v, n, d);
    // A negative numerator goes out as its two's-complement bit pattern, which is how an SRATIONAL
    // holds it.
    PutLE32(b.data() + 8 * i, uint32_t(n));
    PutLE32(b.data() + 8 * i + 4, uint32_t(d));
  }
  // Each rational takes 8 bytes, so rationals are always written out of line.
  Add(tag, isSigned ? 10 : 5, uint32_t(values.size()), b.data(), uint32_t(b.size()));
}

void TTIFFTagWriter::AddRationalParts(uint16_t tag, uint32_t numerator, uint32_t denominator) {
  uint8_t b[8];
  PutLE32(b, numerator);
  PutLE32(b + 4, denominator);
  Add(tag, 5, 1, b, 8);
}

void TTIFFTagWriter::AddAscii(uint16_t tag, const std::string& text) {
  if (text.empty()) return;
  if (text.size() <= 4) {
    Add(tag, 2, uint32_t(text.size()), reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()));
    return;
  }
  // Longer texts get a terminating zero that the count includes. For example, "Canon" becomes 6
  // bytes with a count of 6, while "ABCD" stays inline with a count of 4.
  std::vector<uint8_t> b(text.begin(), text.end());
  b.push_back(0);
  Add(tag, 2, uint32_t(b.size()), b.data(), uint32_t(b.size()));
}

void TTIFFTagWriter::AddWide(uint16_t tag, const std::u16string& text) {
  if (text.empty()) return;
  std::vector<uint8_t> b;
  for (char16_t c : text) {
    b.push_back(uint8_t(c));
    b.push_back(uint8_t(c >> 8));
  }
  b.push_back(0);
  b.push_back(0);
  // Each character becomes two bytes, low byte first. For example, "Hi" becomes 6 bytes, count 6,
  // under type 1.
  Add(tag, 1, uint32_t(b.size()), b.data(), uint32_t(b.size()));
}

void TTIFFTagWriter::AddBytes(uint16_t tag, uint16_t type, const uint8_t* data, uint32_t bytes) {
  const int size = std::max(1, TIFFTypeSize(type));
  // The count is the number of bytes divided by the element size, rounded down. A size below 1
  // counts as 1, so the division is never by zero.
  Add(tag, type, bytes / uint32_t(size), data, bytes);
}

void TTIFFTagWriter::PadToEven() {
  // Parity is measured from base, so offsets stay even whatever the header's stream position is.
  if ((stream_.Position() - base_) % 2 != 0) {
    const uint8_t zero = 0;
    Write(&zero, 1);
  }
}

uint32_t TTIFFTagWriter::WriteDirectory(uint32_t nextOffset) {
  // Padding comes first so that the returned offset `at` is even.
  PadToEven();
  const uint32_t at = Offset();
  // Readers expect ascending tags, and Add has already removed duplicates.
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  // The layout is a 2-byte count, 12 bytes per entry, then the 4-byte next link; three entries
  // make 42 bytes.
  std::vector<uint8_t> d(2 + entries_.size() * 12 + 4);
  PutLE16(d.data(), uint16_t(entries_.size()));
  for (size_t i = 0; i < entries_.size(); ++i) {
    uint8_t* p = d.data() + 2 + i * 12;
    PutLE16(p, entries_[i].tag);
    PutLE16(p + 2, entries_[i].type);
    PutLE32(p + 4, entries_[i].count);
    std::copy(entries_[i].value, entries_[i].value + 4, p + 8);
  }
  // A next offset of 0 ends the chain.
  PutLE32(d.data() + d.size() - 4, nextOffset);
  Write(d.data(), int64_t(d.size()));
  return at;
}

// ---------------------------------------------------------------- EXIF tags

uint32_t WriteTIFFExifDirectory(TStream& stream, int64_t base, bool* abort, TIOParamsVals& p) {
  TTIFFTagWriter w(stream, base, abort);
  // Numeric tags are added whatever their values; only empty texts make no entry.
  w.AddRational(33434, p.EXIF_EXPOSURETIME);
  w.AddRational(33437, p.EXIF_FNUMBER);
  w.AddShort(34850, uint16_t(p.EXIF_EXPOSUREPROGRAM));
  w.AddShorts(34855, {uint16_t(p.GetEXIF_ISOSPEEDRATINGS(0)), uint16_t(p.GetEXIF_ISOSPEEDRATINGS(1))});
  w.AddAscii(36864, p.EXIF_EXIFVERSION);
  w.AddAscii(36867, p.EXIF_DATETIMEORIGINAL);
  w.AddAscii(36868, p.EXIF_DATETIMEDIGITIZED);
  w.AddRational(37122, p.EXIF_COMPRESSEDBITSPERPIXEL);
  // Shutter speed, brightness and exposure bias may be negative: signed rationals.
  w.AddRational(37377, p.EXIF_SHUTTERSPEEDVALUE, true);
  w.AddRational(37378, p.EXIF_APERTUREVALUE);
  w.AddRational(37379, p.EXIF_BRIGHTNESSVALUE, true);
  w.AddRational(37380, p.EXIF_EXPOSUREBIASVALUE, true);
  w.AddRational(37381, p.EXIF_MAXAPERTUREVALUE);
  w.AddRational(37382, p.EXIF_SUBJECTDISTANCE);
  w.AddShort(37383, uint16_t(p.EXIF_METERINGMODE));
  w.AddShort(37384, uint16_t(p.EXIF_LIGHTSOURCE));
  w.AddShort(37385, uint16_t(p.EXIF_FLASH));
  w.AddRational(37386, p.EXIF_FOCALLENGTH);
  w.AddAscii(37520, p.EXIF_SUBSECTIME);
  w.AddAscii(37521, p.EXIF_SUBSECTIMEORIGINAL);
  w.AddAscii(37522, p.EXIF_SUBSECTIMEDIGITIZED);
  w.AddAscii(40960, p.EXIF_FLASHPIXVERSION);
  w.AddShort(40961, uint16_t(p.EXIF_COLORSPACE));
  w.AddShort(40962, uint16_t(p.EXIF_EXIFIMAGEWIDTH));
  w.AddShort(40963, uint16_t(p.EXIF_EXIFIMAGEHEIGHT));
  w.AddAscii(40964, p.EXIF_RELATEDSOUNDFILE);
  w.AddRational(41486, p.EXIF_FOCALPLANEXRESOLUTION);
  w.AddRational(41487, p.EXIF_FOCALPLANEYRESOLUTION);
  w.AddShort(41488, uint16_t(p.EXIF_FOCALPLANERESOLUTIONUNIT));
  w.AddRational(41493, p.EXIF_EXPOSUREINDEX);
  w.AddShort(41495, uint16_t(p.EXIF_SENSINGMETHOD));
  w.AddShort(41728, uint16_t(p.EXIF_FILESOURCE));
  w.AddShort(41729, uint16_t(p.EXIF_SCENETYPE));
  // The user comment code and the comment travel together as one ASCII value.
  w.AddAscii(37510, p.EXIF_USERCOMMENTCODE + p.EXIF_USERCOMMENT);
  if (p.EXIF_MAKERNOTE && p.EXIF_MAKERNOTE->Data().Size() >= 12) {
    // The maker note's directory as it stands, its offsets moved to where it lands.
    TIETagsHandler& h = *p.EXIF_MAKERNOTE.Get();
    std::vector<uint8_t> block(h.Data().Memory(), h.Data().Memory() + h.Data().Size());
    // The block has at least 12 bytes, so AddBytes writes it out of line at exactly this offset.
    const uint32_t at = w.Offset();  // the block's place, as the offsets will name it
    // The entry count is taken from the block's first two bytes but capped by how many whole
    // 12-byte entries follow. For example, a 100-byte block allows at most 8.
    const uint32_t n = std::min<uint32_t>(uint32_t(block[0] | (block[1] << 8)), uint32_t((block.size() - 2) / 12));
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t* e = block.data() + 2 + i * 12;
      const uint16_t type = uint16_t(e[2] | (e[3] << 8));
      // The product is computed in 64 bits so a large count cannot overflow it. Only out-of-line
      // values have their offsets shifted by `at`.
      const int64_t bytes = int64_t(LE32(e + 4)) * TIFFTypeSize(type);
      if (bytes > 4) PutLE32(e + 8, LE32(e + 8) + at);
    }
    // Type 7 is UNDEFINED bytes.
    w.AddBytes(37500, 7, block.data(), uint32_t(block.size()));
  }
  // This directory has no successor, so it ends its own chain.
  return w.WriteDirectory(0);
}

void AddTIFFCommonTags(TTIFFTagWriter& w, TIOParamsVals& p, bool image) {
  const bool exif = p.EXIF_HASEXIF;
  // With EXIF, the main-directory fields come from the EXIF parameters; without it, only the TIFF
  // description and the DPI are used.
  w.AddAscii(270, exif ? p.EXIF_IMAGEDESCRIPTION : p.TIFF_IMAGEDESCRIPTION);
  if (exif) {
    w.AddAscii(271, p.EXIF_MAKE);
    w.AddAscii(272, p.EXIF_MODEL);
    w.AddShort(274, uint16_t(p.EXIF_ORIENTATION));
    w.AddAscii(305, p.EXIF_SOFTWARE);
    w.AddAscii(306, p.EXIF_DATETIME);
    w.AddAscii(315, p.EXIF_ARTIST);
    w.AddRationals(318, {p.GetEXIF_WHITEPOINT(0), p.GetEXIF_WHITEPOINT(1)});
    std::vector<double> v;
    for (int i = 0; i < 6; ++i) v.push_back(p.GetEXIF_PRIMARYCHROMATICITIES(i));
    w.AddRationals(319, v);
    w.AddRationals(529, {p.GetEXIF_YCBCRCOEFFICIENTS(0), p.GetEXIF_YCBCRCOEFFICIENTS(1),
                         p.GetEXIF_YCBCRCOEFFICIENTS(2)});
    w.AddShort(531, uint16_t(p.EXIF_YCBCRPOSITIONING));
    v.clear();
    for (int i = 0; i < 6; ++i) v.push_back(p.GetEXIF_REFERENCEBLACKWHITE(i));
    w.AddRationals(532, v);
    w.AddAscii(33432, p.EXIF_COPYRIGHT);
    w.AddWide(40091, p.EXIF_XPTITLE);
    w.AddWide(40092, p.EXIF_XPCOMMENT);
    w.AddWide(40093, p.EXIF_XPAUTHOR);
    w.AddWide(40094, p.EXIF_XPKEYWORDS);
    w.AddWide(40095, p.EXIF_XPSUBJECT);
    // Whole numbers over 1; a resolution that is not a number counts as 0.
    auto whole = [](double v) {
      // The value is truncated, so 72.9 becomes 72/1 and 0.5 becomes 0.
      return std::isfinite(v) ? uint32_t(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0)) : 0u;
    };
    const uint32_t xr = whole(p.EXIF_XRESOLUTION), yr = whole(p.EXIF_YRESOLUTION);
    // A zero resolution leaves the tag out.
    if (xr != 0) w.AddRationalParts(282, xr, 1);
    if (yr != 0) w.AddRationalParts(283, yr, 1);
  } else {
    // Without EXIF, both resolutions are written even when they are 0.
    w.AddRationalParts(282, uint32_t(p.DPIX), 1);
    w.AddRationalParts(283, uint32_t(p.DPIY), 1);
  }
  // ResolutionUnit 2 means inches.
  w.AddShort(296, 2);
  if (image) {
    w.AddAscii(269, p.TIFF_DOCUMENTNAME);
    w.AddAscii(285, p.TIFF_PAGENAME);
    // The pair is written when either number is non-negative. A negative one wraps, so -1 becomes
    // 65535.
    if (p.TIFF_PAGENUMBER >= 0 || p.TIFF_PAGECOUNT >= 0)
      w.AddShorts(297, {uint16_t(p.TIFF_PAGENUMBER), uint16_t(p.TIFF_PAGECOUNT)});
  }
  if (p.IPTC_INFO && p.IPTC_INFO->GetCount() > 0) {
    // The datasets without the Photoshop header and without the padding byte.
    std::vector<uint8_t> b = p.IPTC_INFO->SaveToBuffer(false);
    size_t length = b.size();
    // Only an even-length buffer ending in zero can carry the padding byte.
    if (length > 0 && b[length - 1] == 0 && length % 2 == 0) {
      // Padding is one trailing zero added to odd sizes; recompute the true size.
      size_t pos = 0, end = 0;
      // This walks the datasets, each starting with 0x1C. A length with its top bit set is taken
      // as a four-byte length after a 9-byte header; otherwise the header is 5 bytes, so a length
      // of 0x000A gives a step of 15. The walk stops at the first byte that is not 0x1C, such as
      // the padding zero.
      while (pos + 5 <= length && b[pos] == 0x1C) {
        const size_t n = (b[pos + 3] & 0x80) ? (size_t(b[pos + 5]) << 24 | size_t(b[pos + 6]) << 16 |
                                                size_t(b[pos + 7]) << 8 | size_t(b[pos + 8])) + 9
                                             : ((size_t(b[pos + 3]) << 8) | b[pos + 4]) + 5;
        pos += n;
        end = pos;
      }
      // The minimum keeps the buffer's length when the last dataset claims more bytes than are
      // there.
      length = std::min(length, end);
    }
    // The size is rounded up to whole LONGs with zeros. For example, 13 bytes become 16 with a
    // count of 4.
    b.resize((length + 3) / 4 * 4, 0);
    w.AddBytes(33723, 4, b.data(), uint32_t(b.size()));
  }
  if (p.TIFF_ANNOTATIONS) {
    std::vector<uint8_t> a = WriteWangAnnotations(*p.TIFF_ANNOTATIONS.Get());
    // An empty annotation block makes no entry.
    if (!a.empty()) w.AddBytes(32932, 1, a.data(), uint32_t(a.size()));
  }
}

bool FindTIFFInsertLink(TStream& s, int64_t start, int index, int64_t& linkPos, uint32_t& oldValue, int& pages) {
  const int64_t size = s.Size();
  uint8_t h[8];
  s.SetPosition(start);
  // Only little-endian files are accepted. Until a directory is walked, the link is the header's
  // first-directory field.
  if (s.Read(h, 8) != 8 || h[0] != 'I' || h[1] != 'I') return false;
  linkPos = start + 4;
  oldValue = LE32(h + 4);
  pages = 0;
  // Remembering visited offsets ends the walk at a loop instead of cycling.
  std::set<uint32_t> visited;
  uint32_t offset = oldValue;
  // One directory: where its link to the next one lies and what it holds;
  // false at a loop or at a directory that runs past the data.
  auto nextDirectory = [&](uint32_t at, int64_t& linkAt, uint32_t& link) {
    if (!visited.insert(at).second) return false;
    const int64_t pos = start + at;
    if (pos + 2 > size) return false;
    uint8_t c[2];
    s.SetPosition(pos);
    if (s.Read(c, 2) != 2) return false;
    // The next-directory link lies after the 2-byte count and 12 bytes per entry.
    linkAt = pos + 2 + int64_t(c[0] | (c[1] << 8)) * 12;
    uint8_t nb[4];
    if (linkAt + 4 > size) return false;
    s.SetPosition(linkAt);
    if (s.Read(nb, 4) != 4) return false;
    link = LE32(nb);
    return true;
  };
  int64_t linkAt = 0;
  uint32_t link = 0;
  // This loop stops after `index` directories, at the end of the chain, or at a bad directory.
  // Index 0 keeps the header link, so the new page comes first. With index 2 in a five-page file,
  // linkPos is the second directory's link and oldValue points at the third.
  while (offset != 0 && pages != index && nextDirectory(offset, linkAt, link)) {
    ++pages;
    linkPos = linkAt;
    oldValue = link;
    offset = link;
  }
  // Pages after the insertion point count too.
  int total = pages;
  // The visited set carries over, so the count stays bounded on looping chains.
  while (offset != 0 && nextDirectory(offset, linkAt, link)) {
    ++total;
    offset = link;
  }
  pages = total;
  // True is returned even when the chain breaks early. In that case pages counts only the
  // directories that could be reached.
  return true;
}
