#include "imageio/exif_block.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

#include "imageio/io_params.h"
#include "imageio/jpeg_codec.h"
#include "imageio/tiff_directory.h"
#include "imageio/tiff_reader.h"
#include "imageio/tiff_tag_writer.h"
#include "imaging/exif_tags.h"
#include "imaging/flip_rotate.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_lists.h"
#include "platform/limits.h"
#include "platform/streams.h"

namespace {

// The EXIF fields of the TIFF structure at the stream position (offsets count
// from there) replace those of params, also when its first directory cannot
// be read whole (then they are what was read before the error); false in that
// case. The position is restored.
bool ReadEXIFTags(TStream& stream, TIOParamsVals& params) {
  const int64_t start = stream.Position();
  TIOParamsVals temp(params.Owner());
  bool abort = false;
  TIEProgressRec rec;
  rec.Aborting = &abort;
  int pages = 0;
  TTIFFVars vars;
  TTIFFDirectory dir;
  temp.TIFF_IMAGEINDEX = 0;
  const bool ok = DecodeTIFFDirectory(stream, true, &temp, rec, pages, vars, dir) && !abort;
  stream.SetPosition(start);
  CopyEXIFParams(temp, params);
  return ok;
}

// Page `page` of the TIFF structure at the stream position into picture; a
// page cut short keeps the rows read before the error.
void ReadTIFFPage(TStream& stream, int page, TIEBitmap& picture) {
  TIOParamsVals pageParams;
  pageParams.TIFF_IMAGEINDEX = page;
  bool abort = false;
  TIEProgressRec rec;
  rec.Aborting = &abort;
  int pages = 0;
  try {
    DecodeTIFF(&picture, stream, pages, false, false, true, false, rec, &pageParams);
  } catch (const std::exception&) {
    abort = true;
  }
}

bool BuildOnce(TIOParamsVals& params, bool withThumbnail, bool withIPTC, std::vector<uint8_t>& out) {
  TMemoryStream s;
  bool abort = false;
  TIEProgressRec rec;
  rec.Aborting = &abort;
  {
    // A copy: the writer may note what it wrote in the set it is given.
    TIOParamsVals tags;
    tags.Assign(params);
    tags.EXIF_THUMBNAIL.reset();
    if (!withIPTC) {
      tags.IPTC_INFO.Free();
      tags.TIFF_ANNOTATIONS.Free();
    }
    EncodeTIFF(s, false, nullptr, rec, tags);
  }
  if (abort) return false;
  if (withThumbnail && params.EXIF_THUMBNAIL && !params.EXIF_THUMBNAIL->IsEmpty()) {
    s.SetPosition(0);
    TIOParamsVals thumb;
    thumb.SetImageIndex(1);
    thumb.TIFF_IMAGEINDEX = 1;
    thumb.TIFF_COMPRESSION = 6;
    // The thumbnail is kept as shown (upright); the file stores it the way
    // the orientation written with it says.
    TIEBitmap stored;
    stored.Assign(params.EXIF_THUMBNAIL.get());
    ApplyEXIFOrientation(stored, InverseEXIFOrientation(params.EXIF_ORIENTATION));
    EncodeTIFF(s, true, &stored, rec, thumb);
    if (abort) return false;
  }
  out.assign({'E', 'x', 'i', 'f', 0, 0});
  out.insert(out.end(), s.Memory(), s.Memory() + s.Size());
  return true;
}

}  // namespace

bool BuildEXIFBlock(TIOParamsVals& params, std::vector<uint8_t>& out, bool keepThumbnail) {
  out.clear();
  if (!BuildOnce(params, true, true, out)) {
    out.clear();
    return false;
  }
  if (int64_t(out.size()) <= kJpegMaxSegmentPayload) return true;
  // Too long for one segment: the IPTC record and the annotations go first
  // (the IPTC has a marker of its own), then the thumbnail; the tags stay.
  if ((params.IPTC_INFO || params.TIFF_ANNOTATIONS) && BuildOnce(params, true, false, out) &&
      int64_t(out.size()) <= kJpegMaxSegmentPayload)
    return true;
  if (keepThumbnail) {
    out.clear();
    return false;
  }
  if (!BuildOnce(params, false, false, out) || int64_t(out.size()) > kJpegMaxSegmentPayload) {
    out.clear();
    return false;
  }
  return true;
}

void CopyEXIFParams(TIOParamsVals& s, TIOParamsVals& d) {
  d.EXIF_IMAGEDESCRIPTION = s.TIFF_IMAGEDESCRIPTION;
  d.EXIF_MAKE = s.EXIF_MAKE;
  d.EXIF_MODEL = s.EXIF_MODEL;
  d.SetEXIF_ORIENTATION(s.EXIF_ORIENTATION);
  d.SetEXIF_XRESOLUTION(s.EXIF_XRESOLUTION);
  d.SetEXIF_YRESOLUTION(s.EXIF_YRESOLUTION);
  d.EXIF_RESOLUTIONUNIT = s.EXIF_RESOLUTIONUNIT;
  d.EXIF_SOFTWARE = s.EXIF_SOFTWARE;
  d.EXIF_XPTITLE = s.EXIF_XPTITLE;
  d.EXIF_XPCOMMENT = s.EXIF_XPCOMMENT;
  d.EXIF_XPAUTHOR = s.EXIF_XPAUTHOR;
  d.EXIF_XPKEYWORDS = s.EXIF_XPKEYWORDS;
  d.EXIF_XPSUBJECT = s.EXIF_XPSUBJECT;
  d.EXIF_ARTIST = s.EXIF_ARTIST;
  d.EXIF_DATETIME = s.EXIF_DATETIME;
  d.EXIF_WHITEPOINT = s.EXIF_WHITEPOINT;
  d.EXIF_PRIMARYCHROMATICITIES = s.EXIF_PRIMARYCHROMATICITIES;
  d.EXIF_YCBCRCOEFFICIENTS = s.EXIF_YCBCRCOEFFICIENTS;
  d.EXIF_YCBCRPOSITIONING = s.EXIF_YCBCRPOSITIONING;
  d.EXIF_REFERENCEBLACKWHITE = s.EXIF_REFERENCEBLACKWHITE;
  d.EXIF_COPYRIGHT = s.EXIF_COPYRIGHT;
  d.EXIF_EXPOSURETIME = s.EXIF_EXPOSURETIME;
  d.EXIF_FNUMBER = s.EXIF_FNUMBER;
  d.EXIF_EXPOSUREPROGRAM = s.EXIF_EXPOSUREPROGRAM;
  d.EXIF_ISOSPEEDRATINGS = s.EXIF_ISOSPEEDRATINGS;
  d.EXIF_EXIFVERSION = s.EXIF_EXIFVERSION;
  d.EXIF_DATETIMEORIGINAL = s.EXIF_DATETIMEORIGINAL;
  d.EXIF_DATETIMEDIGITIZED = s.EXIF_DATETIMEDIGITIZED;
  d.EXIF_COMPRESSEDBITSPERPIXEL = s.EXIF_COMPRESSEDBITSPERPIXEL;
  d.EXIF_SHUTTERSPEEDVALUE = s.EXIF_SHUTTERSPEEDVALUE;
  d.EXIF_APERTUREVALUE = s.EXIF_APERTUREVALUE;
  d.EXIF_BRIGHTNESSVALUE = s.EXIF_BRIGHTNESSVALUE;
  d.EXIF_EXPOSUREBIASVALUE = s.EXIF_EXPOSUREBIASVALUE;
  d.EXIF_MAXAPERTUREVALUE = s.EXIF_MAXAPERTUREVALUE;
  d.EXIF_SUBJECTDISTANCE = s.EXIF_SUBJECTDISTANCE;
  d.EXIF_METERINGMODE = s.EXIF_METERINGMODE;
  d.EXIF_LIGHTSOURCE = s.EXIF_LIGHTSOURCE;
  d.EXIF_FLASH = s.EXIF_FLASH;
  d.EXIF_FOCALLENGTH = s.EXIF_FOCALLENGTH;
  d.EXIF_SUBSECTIME = s.EXIF_SUBSECTIME;
  d.EXIF_SUBSECTIMEORIGINAL = s.EXIF_SUBSECTIMEORIGINAL;
  d.EXIF_SUBSECTIMEDIGITIZED = s.EXIF_SUBSECTIMEDIGITIZED;
  d.EXIF_FLASHPIXVERSION = s.EXIF_FLASHPIXVERSION;
  d.EXIF_COLORSPACE = s.EXIF_COLORSPACE;
  d.EXIF_EXIFIMAGEWIDTH = s.EXIF_EXIFIMAGEWIDTH;
  d.EXIF_EXIFIMAGEHEIGHT = s.EXIF_EXIFIMAGEHEIGHT;
  d.EXIF_RELATEDSOUNDFILE = s.EXIF_RELATEDSOUNDFILE;
  d.EXIF_FOCALPLANEXRESOLUTION = s.EXIF_FOCALPLANEXRESOLUTION;
  d.EXIF_FOCALPLANEYRESOLUTION = s.EXIF_FOCALPLANEYRESOLUTION;
  d.EXIF_FOCALPLANERESOLUTIONUNIT = s.EXIF_FOCALPLANERESOLUTIONUNIT;
  d.EXIF_EXPOSUREINDEX = s.EXIF_EXPOSUREINDEX;
  d.EXIF_SENSINGMETHOD = s.EXIF_SENSINGMETHOD;
  d.EXIF_FILESOURCE = s.EXIF_FILESOURCE;
  d.EXIF_SCENETYPE = s.EXIF_SCENETYPE;
  d.EXIF_USERCOMMENT = s.EXIF_USERCOMMENT;
  d.EXIF_USERCOMMENTCODE = s.EXIF_USERCOMMENTCODE;
  if (s.EXIF_MAKERNOTE) {
    TIETagsHandler& h = d.EXIF_MAKERNOTE.Obtain();
    h.Assign(*s.EXIF_MAKERNOTE.Get());
  } else {
    d.EXIF_MAKERNOTE.ClearContents();
  }
}

int ParseEXIFBlock(const uint8_t* data, int64_t size, TIOParamsVals& params) {
  // "Exif" and its closing zero must be there; what follows may be empty.
  if (data == nullptr || size < 5 || std::memcmp(data, "Exif", 4) != 0 || data[4] != 0) return 0;
  TMemoryStream s;
  if (size > 6) s.WriteBuffer(data + 6, size - 6);
  s.SetPosition(0);

  ReadEXIFTags(s, params);
  params.EXIF_HASEXIF = true;
  params.EXIF_SOURCEBLOCK.assign(data, data + size);

  // The thumbnail of the second directory, turned upright.
  DecodeEXIFThumbnail(params);
  return 1;
}

bool DecodeEXIFThumbnail(TIOParamsVals& params, int64_t mainWidth, int64_t mainHeight) {
  if (!params.EXIF_THUMBNAIL) params.EXIF_THUMBNAIL = std::make_unique<TIEBitmap>();
  params.EXIF_THUMBNAIL->FreeImage(true);
  const std::vector<uint8_t>& block = params.EXIF_SOURCEBLOCK;
  if (block.size() < 14) return false;
  TMemoryStream s;
  s.WriteBuffer(block.data() + 6, int64_t(block.size()) - 6);
  s.SetPosition(0);
  // The second directory's JPEG interchange format.
  int64_t base;
  bool intel;
  uint32_t first;
  if (!ReadTIFFHeader(s, true, base, intel, first) || first == 0) return false;
  TTIFFDirectory thumbDir;
  bool found = false;
  WalkTIFFDirectories(s, base, intel, first, 1, thumbDir, found);
  if (!found) return false;
  const int64_t offset = thumbDir.GetInteger(513, 0);
  const int64_t length = thumbDir.GetInteger(514, 0);
  if (offset <= 0 && length <= 0) {
    // No JPEG interchange data: the second page is a TIFF page of its own
    // (strips of any compression) and is read as one.
    const int64_t w = thumbDir.GetInteger(256, 0);
    const int64_t h = thumbDir.GetInteger(257, 0);
    if (w <= 0 || h <= 0 || w > kMaxEXIFThumbnailSide || h > kMaxEXIFThumbnailSide) return false;
    s.SetPosition(0);
    ReadTIFFPage(s, 1, *params.EXIF_THUMBNAIL);
    ApplyEXIFOrientation(*params.EXIF_THUMBNAIL, params.EXIF_ORIENTATION);
    return !params.EXIF_THUMBNAIL->IsEmpty();
  }
  if (offset <= 0 || length <= 0 || offset > s.Size() || length > s.Size() - offset) return false;
  TIEMemStream js(s.Memory() + offset, length);
  // Its declared size first: a thumbnail larger than 1024 x 1024 (or than the
  // picture it stands for, where the caller names it) is no thumbnail, and is
  // not decoded.
  TIOParamsVals jp;
  TIEBitmap none;
  bool jabort = false;
  TIEProgressRec jrec;
  jrec.Aborting = &jabort;
  DecodeJpeg(js, nullptr, none, jp, jrec, false, false, false, false, true);
  if (jabort || jp.WIDTH <= 0 || jp.HEIGHT <= 0) return false;
  if (jp.WIDTH > kMaxEXIFThumbnailSide || jp.HEIGHT > kMaxEXIFThumbnailSide) return false;
  if (mainWidth > 0 && mainHeight > 0 && (jp.WIDTH > mainWidth || jp.HEIGHT > mainHeight)) return false;
  js.SetPosition(0);
  TIOParamsVals decodeParams;
  DecodeJpeg(js, nullptr, *params.EXIF_THUMBNAIL, decodeParams, jrec, false, false, false, false, false);
  if (jabort) {
    params.EXIF_THUMBNAIL->FreeImage(true);
    return false;
  }
  ApplyEXIFOrientation(*params.EXIF_THUMBNAIL, params.EXIF_ORIENTATION);
  return !params.EXIF_THUMBNAIL->IsEmpty();
}

bool ReadEXIFFromRawStream(TStream& stream, TIOParamsVals& params) {
  const int64_t start = stream.Position();
  if (!params.EXIF_THUMBNAIL) params.EXIF_THUMBNAIL = std::make_unique<TIEBitmap>();
  TIEBitmap& thumbnail = *params.EXIF_THUMBNAIL;
  thumbnail.FreeImage(true);
  ReadEXIFTags(stream, params);
  params.EXIF_HASEXIF = true;
  // The first page is the preview; a camera that leaves it black keeps the
  // real one on the second page.
  for (int page = 0; page < 2; ++page) {
    stream.SetPosition(start);
    ReadTIFFPage(stream, page, thumbnail);
    if (!IsAllZeroImage(&thumbnail)) break;
    thumbnail.FreeImage(true);
  }
  stream.SetPosition(start);
  return true;
}

int64_t FindTIFFHeader(TStream& stream) {
  const int64_t pos = stream.Position();
  const int64_t size = stream.Size();
  std::vector<uint8_t> buf(131072);
  const int64_t got = std::max<int64_t>(0, stream.Read(buf.data(), int64_t(buf.size())));
  stream.SetPosition(pos);
  for (int64_t i = 0; i + 8 <= got; ++i) {
    const uint8_t* p = buf.data() + i;
    uint16_t magic;
    uint32_t offset;
    if (p[0] == 'I' && p[1] == 'I') {
      magic = uint16_t(p[2] | (p[3] << 8));
      offset = uint32_t(p[4]) | (uint32_t(p[5]) << 8) | (uint32_t(p[6]) << 16) | (uint32_t(p[7]) << 24);
    } else if (p[0] == 'M' && p[1] == 'M') {
      magic = uint16_t((p[2] << 8) | p[3]);
      offset = (uint32_t(p[4]) << 24) | (uint32_t(p[5]) << 16) | (uint32_t(p[6]) << 8) | uint32_t(p[7]);
    } else {
      continue;
    }
    if (int32_t(offset) < 0 || int64_t(offset) >= size) continue;
    if (magic == 42 || magic == 0x4F52 || magic == 0x5352) return i;
  }
  return -1;
}
