// The golden table of the named image parameters: every name reads its
// default, every writable name takes a written value (and its bad-text
// value), every read-only name refuses a write, and the parameter table
// names exactly these fields in this order.
#include <gtest/gtest.h>

#include <QDate>
#include <QLocale>

#include <string>
#include <vector>

#include "imageio/io_params.h"

namespace {

using K = TIEParamKind;

// Each row holds the name that GetProperty and SetProperty take, the kind and writability the
// parameter table must report for it, the text a fresh TIOParamsVals reads for it, and the integer
// it falls back to after bad text is written.
struct GoldenParam {
  const char* name;
  K kind;
  bool writable;
  // "today" is resolved at run time by TodayText, so the expected default follows the current date
  // and the platform's date form instead of a fixed string.
  const char* defaultText;  // "today" for the date of today
  // Only writable Int and Byte rows use this field; other rows hold 0, which is never read. For
  // example, WIDTH reads "1" after "77" and then "seventy". PS_PAPERWIDTH goes back to 595, the
  // same as its default.
  int badText;              // what Int fields take from text that is not a number
};

// Order matters: TableNamesEveryNamedFieldInOrder compares these names, position by position, with
// the named entries of ParamTable. A new named field must therefore be inserted here at the same
// position it has in the table. Rows with writable false are the ones ReadOnlyNamesRefuseWrites
// checks.
const GoldenParam kGolden[] = {
    {"BITSPERSAMPLE", K::Int, true, "8", 8},
    {"FILENAME", K::Text, false, "", 0},
    {"SAMPLESPERPIXEL", K::Int, true, "3", 8},
    {"WIDTH", K::Int, true, "0", 1},
    {"HEIGHT", K::Int, true, "0", 1},
    {"DPIX", K::Int, true, "0", 1},
    {"DPIY", K::Int, true, "0", 1},
    {"FILETYPE", K::FormatId, false, "0", 0},
    {"IMAGEINDEX", K::Int, true, "0", 0},
    {"IMAGECOUNT", K::Int, true, "0", 0},
    {"GETTHUMBNAIL", K::Bool, true, "0", 0},
    {"TIFF_COMPRESSION", K::Byte, true, "0", 0},
    {"TIFF_IMAGEINDEX", K::Int, true, "0", 0},
    {"TIFF_PHOTOMETINTEPRET", K::Byte, true, "2", 0},
    {"TIFF_PLANARCONF", K::Int, true, "1", 0},
    {"TIFF_XPOS", K::Int, true, "0", 0},
    {"TIFF_YPOS", K::Int, true, "0", 0},
    {"TIFF_DOCUMENTNAME", K::Text, true, "", 0},
    {"TIFF_IMAGEDESCRIPTION", K::Text, true, "", 0},
    {"TIFF_PAGENAME", K::Text, true, "", 0},
    {"TIFF_PAGENUMBER", K::Int, true, "-1", 0},
    {"TIFF_PAGECOUNT", K::Int, true, "-1", 0},
    {"TIFF_ORIENTATION", K::Int, true, "1", 1},
    {"TIFF_ENABLEADJUSTORIENTATION", K::Bool, true, "0", 0},
    {"TIFF_JPEGQUALITY", K::Int, true, "80", 0},
    {"TIFF_JPEGCOLORSPACE", K::Byte, true, "2", 0},
    {"TIFF_IMAGECOUNT", K::Int, false, "0", 0},
    {"TIFF_FILLORDER", K::Int, true, "1", 1},
    {"DCX_IMAGEINDEX", K::Int, true, "0", 0},
    {"GIF_VERSION", K::Text, true, "GIF89a", 0},
    {"GIF_IMAGEINDEX", K::Int, true, "0", 0},
    {"GIF_XPOS", K::Int, true, "0", 0},
    {"GIF_YPOS", K::Int, true, "0", 0},
    {"GIF_DELAYTIME", K::Int, true, "0", 0},
    {"GIF_TRANSPARENT", K::Bool01, true, "0", 0},
    {"GIF_TRANSPCOLOR", K::Colour, true, "0,0,0", 0},
    {"GIF_INTERLACED", K::Bool01, true, "0", 0},
    {"GIF_WINWIDTH", K::Int, true, "0", 0},
    {"GIF_WINHEIGHT", K::Int, true, "0", 0},
    {"GIF_BACKGROUND", K::Colour, true, "0,0,0", 0},
    {"GIF_RATIO", K::Int, true, "0", 0},
    {"GIF_IMAGECOUNT", K::Int, false, "0", 0},
    {"JPEG_COLORSPACE", K::Byte, true, "2", 0},
    {"JPEG_QUALITY", K::Int, true, "86", 0},
    {"JPEG_DCTMETHOD", K::Byte, true, "0", 0},
    {"JPEG_OPTIMALHUFFMAN", K::Bool01, true, "0", 0},
    {"JPEG_SMOOTH", K::Int, true, "0", 0},
    {"JPEG_PROGRESSIVE", K::Bool01, true, "0", 0},
    {"JPEG_SCALE", K::Byte, true, "1", 0},
    {"JPEG_SCALE_USED", K::Int, true, "1", 0},
    {"JPEG_WARNINGTOT", K::Int, true, "0", 0},
    {"JPEG_WARNINGCODE", K::Int, true, "0", 0},
    {"JPEG_ORIGINALWIDTH", K::Int, true, "0", 0},
    {"JPEG_ORIGINALHEIGHT", K::Int, true, "0", 0},
    {"JPEG_ENABLEADJUSTORIENTATION", K::Bool, true, "0", 0},
    {"JPEG_GETEXIFTHUMBNAIL", K::Bool, true, "0", 0},
    {"J2000_COLORSPACE", K::Byte, true, "1", 0},
    {"J2000_RATE", K::Double, true, "1", 0},
    {"J2000_SCALABLEBY", K::Byte, true, "0", 0},
    {"PCX_VERSION", K::Int, true, "5", 0},
    {"PCX_COMPRESSION", K::Byte, true, "1", 0},
    {"BMP_VERSION", K::Byte, true, "1", 0},
    {"BMP_COMPRESSION", K::Byte, true, "0", 0},
    {"ICO_IMAGEINDEX", K::Int, true, "0", 0},
    {"ICO_BACKGROUND", K::Colour, true, "255,255,255", 0},
    {"CUR_IMAGEINDEX", K::Int, true, "0", 0},
    {"CUR_XHOTSPOT", K::Int, true, "0", 0},
    {"CUR_YHOTSPOT", K::Int, true, "0", 0},
    {"CUR_BACKGROUND", K::Colour, true, "255,255,255", 0},
    {"PNG_INTERLACED", K::Bool01, true, "0", 0},
    {"PNG_BACKGROUND", K::Colour, true, "0,0,0", 0},
    {"PNG_FILTER", K::Byte, true, "0", 0},
    {"PNG_COMPRESSION", K::Int, true, "5", 1},
    {"TGA_XPOS", K::Int, true, "0", 0},
    {"TGA_YPOS", K::Int, true, "0", 0},
    {"TGA_COMPRESSED", K::Bool01, true, "1", 0},
    {"TGA_DESCRIPTOR", K::Text, true, "", 0},
    {"TGA_AUTHOR", K::Text, true, "", 0},
    {"TGA_DATE", K::Date, true, "today", 0},
    {"TGA_IMAGENAME", K::Text, true, "", 0},
    {"TGA_BACKGROUND", K::Colour, true, "0,0,0", 0},
    {"TGA_ASPECTRATIO", K::Double, true, "1", 0},
    {"TGA_GAMMA", K::Double, true, "2.2", 0},
    {"TGA_GRAYLEVEL", K::Bool01, true, "0", 0},
    {"EXIF_HASEXIF", K::Bool, true, "0", 0},
    {"EXIF_IMAGEDESCRIPTION", K::Text, true, "", 0},
    {"EXIF_MAKE", K::Text, true, "", 0},
    {"EXIF_MODEL", K::Text, true, "", 0},
    {"EXIF_ORIENTATION", K::Int, true, "0", 0},
    {"EXIF_XRESOLUTION", K::Double, true, "0", 0},
    {"EXIF_YRESOLUTION", K::Double, true, "0", 0},
    {"EXIF_RESOLUTIONUNIT", K::Int, true, "0", 0},
    {"EXIF_SOFTWARE", K::Text, true, "", 0},
    {"EXIF_DATETIME", K::Text, true, "", 0},
    {"EXIF_COPYRIGHT", K::Text, true, "", 0},
    {"EXIF_EXPOSURETIME", K::Double, true, "0", 0},
    {"EXIF_FNUMBER", K::Double, true, "0", 0},
    {"EXIF_EXPOSUREPROGRAM", K::Int, true, "0", 0},
    {"EXIF_EXIFVERSION", K::Text, true, "", 0},
    {"EXIF_DATETIMEORIGINAL", K::Text, true, "", 0},
    {"EXIF_DATETIMEDIGITIZED", K::Text, true, "", 0},
    {"EXIF_COMPRESSEDBITSPERPIXEL", K::Double, true, "0", 0},
    {"EXIF_SHUTTERSPEEDVALUE", K::Double, true, "0", 0},
    {"EXIF_APERTUREVALUE", K::Double, true, "0", 0},
    {"EXIF_BRIGHTNESSVALUE", K::Double, true, "0", 0},
    {"EXIF_EXPOSUREBIASVALUE", K::Double, true, "0", 0},
    {"EXIF_MAXAPERTUREVALUE", K::Double, true, "0", 0},
    {"EXIF_SUBJECTDISTANCE", K::Double, true, "0", 0},
    {"EXIF_METERINGMODE", K::Int, true, "0", 0},
    {"EXIF_LIGHTSOURCE", K::Int, true, "0", 0},
    {"EXIF_FLASH", K::Int, true, "0", 0},
    {"EXIF_FOCALLENGTH", K::Double, true, "0", 0},
    {"EXIF_SUBSECTIME", K::Text, true, "", 0},
    {"EXIF_SUBSECTIMEORIGINAL", K::Text, true, "", 0},
    {"EXIF_SUBSECTIMEDIGITIZED", K::Text, true, "", 0},
    {"EXIF_FLASHPIXVERSION", K::Text, true, "", 0},
    {"EXIF_COLORSPACE", K::Int, true, "0", 0},
    {"EXIF_EXIFIMAGEWIDTH", K::Int, true, "0", 0},
    {"EXIF_EXIFIMAGEHEIGHT", K::Int, true, "0", 0},
    {"EXIF_RELATEDSOUNDFILE", K::Text, true, "", 0},
    {"EXIF_FOCALPLANEXRESOLUTION", K::Double, true, "0", 0},
    {"EXIF_FOCALPLANEYRESOLUTION", K::Double, true, "0", 0},
    {"EXIF_FOCALPLANERESOLUTIONUNIT", K::Int, true, "0", 0},
    {"EXIF_EXPOSUREINDEX", K::Double, true, "0", 0},
    {"EXIF_SENSINGMETHOD", K::Int, true, "0", 0},
    {"EXIF_FILESOURCE", K::Int, true, "0", 0},
    {"EXIF_SCENETYPE", K::Int, true, "0", 0},
    {"EXIF_USERCOMMENT", K::Text, true, "", 0},
    {"EXIF_USERCOMMENTCODE", K::Text, true, "", 0},
    {"MEDIAFILE_FRAMECOUNT", K::Int, true, "0", 0},
    {"MEDIAFILE_FRAMEDELAYTIME", K::Int, true, "0", 0},
    {"PS_PAPERWIDTH", K::Int, true, "595", 595},
    {"PS_PAPERHEIGHT", K::Int, true, "842", 842},
    {"PS_COMPRESSION", K::Byte, true, "1", 0},
    {"PS_TITLE", K::Text, true, "No Title", 0},
    {"PDF_PAPERWIDTH", K::Int, true, "595", 595},
    {"PDF_PAPERHEIGHT", K::Int, true, "842", 842},
    {"PDF_COMPRESSION", K::Byte, true, "2", 0},
    {"PDF_TITLE", K::Text, true, "", 0},
    {"PDF_AUTHOR", K::Text, true, "", 0},
    {"PDF_SUBJECT", K::Text, true, "", 0},
    {"PDF_KEYWORDS", K::Text, true, "", 0},
    {"PDF_CREATOR", K::Text, true, "", 0},
    {"PDF_PRODUCER", K::Text, true, "", 0},
    {"RAW_HALFSIZE", K::Bool, true, "0", 0},
    {"RAW_GAMMA", K::Double, true, "0.6", 0},
    {"RAW_BRIGHT", K::Double, true, "1", 0},
    {"RAW_REDSCALE", K::Double, true, "1", 0},
    {"RAW_BLUESCALE", K::Double, true, "1", 0},
    {"RAW_QUICKINTERPOLATE", K::Bool, true, "1", 0},
    {"RAW_USEAUTOWB", K::Bool, true, "0", 0},
    {"RAW_USECAMERAWB", K::Bool, true, "0", 0},
    {"RAW_FOURCOLORRGB", K::Bool, true, "0", 0},
    {"RAW_CAMERA", K::Text, true, "", 0},
    {"RAW_GETEXIFTHUMBNAIL", K::Bool, true, "0", 0},
    {"RAW_AUTOADJUSTCOLORS", K::Bool, true, "0", 0},
    {"ISNATIVEPIXELFORMAT", K::Bool, true, "0", 0},
    {"COLORMAPCOUNT", K::Int, false, "0", 0},
};

// A value to write for each kind, and the text it reads back as.
struct Sample {
  // write is the text passed to SetProperty; read is the text GetProperty must return afterwards.
  std::string write, read;
};
// Every writable row of one kind is tested with the same sample. A kind not listed in the switch
// falls through to empty write and read texts.
Sample SampleFor(K kind) {
  switch (kind) {
    // The literal is split so that the hex escape \x01 stops before "23"; a hex escape takes every
    // following hex digit. Once the control character is removed, the text parses as -123.
    case K::Int: return {"-1\x01" "23", "-123"};  // decimal; control characters removed first
    // 300 is 256 + 44, so keeping the low 8 bits leaves 44.
    case K::Byte: return {"300", "44"};  // low 8 bits kept
    // A single "t" is taken as true, and a true Bool reads back as "1".
    case K::Bool: return {"t", "1"};
    case K::Bool01: return {"1", "1"};
    // The split after \x7f keeps 'd', itself a hex digit, out of the escape. Removing the tab and
    // the DEL leaves "abcd".
    case K::Text: return {"ab\tc\x7f" "d", "abcd"};  // control characters removed
    // Spaces around each part are dropped, and the read-back text has no spaces.
    case K::Colour: return {" 1, 2 ,3 ", "1,2,3"};
    // The comma is accepted as a decimal separator on writes, but reads always use a point.
    case K::Double: return {"2,5", "2.5"};  // either decimal separator
    case K::Date: {  // the platform's short date form
      // Write and read use the same text. It is made with the current default QLocale, which the
      // parameters also use for dates, so the round trip holds under any locale.
      const std::string text = QLocale().toString(QDate(2021, 3, 4), QLocale::ShortFormat).toStdString();
      return {text, text};
    }
    case K::FormatId: return {"7", "7"};
  }
  return {};
}

// Today's date is formatted through the parameters' own getter, not through QLocale directly. The
// expected TGA_DATE default then matches whatever form GetProperty produces.
std::string TodayText() {
  TIOParamsVals p;
  p.TGA_DATE = IETodayDate();
  return p.GetProperty("TGA_DATE");
}

TEST(IOParamsGolden, TableNamesEveryNamedFieldInOrder) {
  std::vector<std::string> named;
  // Entries with NA access have no name reachable by lookup and are left out here.
  // FieldsWithoutANameAreNotReachedByName checks them separately.
  for (const TIEParamInfo& info : TIOParamsVals::ParamTable())
    if (info.Access != TIEParamAccess::NA) named.push_back(info.Name);
  std::vector<std::string> golden;
  for (const GoldenParam& g : kGolden) golden.push_back(g.name);
  // This single comparison catches a missing, extra or reordered name in either list.
  EXPECT_EQ(named, golden);
  // For each table entry, the matching golden row is found by name and its kind and writability
  // are checked. A name missing from kGolden is skipped here, but the comparison above has already
  // reported it.
  for (const TIEParamInfo& info : TIOParamsVals::ParamTable()) {
    for (const GoldenParam& g : kGolden) {
      if (info.Name != std::string(g.name)) continue;
      EXPECT_EQ(info.Kind, g.kind) << g.name;
      // Only RW counts as writable. Any other access that is not NA must match a row with writable
      // false.
      EXPECT_EQ(info.Access == TIEParamAccess::RW, g.writable) << g.name;
    }
  }
}

TEST(IOParamsGolden, EveryNameReadsItsDefault) {
  const std::string today = TodayText();
  for (const GoldenParam& g : kGolden) {
    // A fresh object per row keeps each default independent of reads or writes made for earlier
    // rows.
    TIOParamsVals p;
    const std::string expected = std::string(g.defaultText) == "today" ? today : g.defaultText;
    EXPECT_EQ(p.GetProperty(g.name), expected) << g.name;
  }
}

TEST(IOParamsGolden, EveryWritableNameTakesAWrittenValue) {
  for (const GoldenParam& g : kGolden) {
    if (!g.writable) continue;
    TIOParamsVals p;
    // The sample is copied so that the EXIF resolution override below affects only this row.
    Sample s = SampleFor(g.kind);
    // The EXIF resolutions go through the resolution setters, which keep the
    // integer part only.
    if (std::string(g.name) == "EXIF_XRESOLUTION" || std::string(g.name) == "EXIF_YRESOLUTION") s.read = "2";
    p.SetProperty(g.name, s.write);
    EXPECT_EQ(p.GetProperty(g.name), s.read) << g.name;
  }
}

TEST(IOParamsGolden, IntegerNamesTakeTheirBadTextValue) {
  for (const GoldenParam& g : kGolden) {
    if (!g.writable || (g.kind != K::Int && g.kind != K::Byte)) continue;
    TIOParamsVals p;
    // Writing "77" first proves that the bad text replaces an already changed value. It would
    // otherwise be indistinguishable from a write that is ignored and leaves the default.
    // TIFF_ORIENTATION must end at "1", not "77".
    p.SetProperty(g.name, "77");
    p.SetProperty(g.name, "seventy");
    // Byte rows all carry badText 0, so bad text on a Byte name reads "0".
    EXPECT_EQ(p.GetProperty(g.name), std::to_string(g.badText)) << g.name;
  }
}

TEST(IOParamsGolden, ReadOnlyNamesRefuseWrites) {
  const std::string today = TodayText();
  for (const GoldenParam& g : kGolden) {
    if (g.writable) continue;
    TIOParamsVals p;
    // The value is captured from a fresh object, so FILETYPE, for example, must stay at "0".
    const std::string before = p.GetProperty(g.name);
    p.SetProperty(g.name, SampleFor(g.kind).write);
    // A well-formed sample of the row's kind and then a plain number are both written. The refusal
    // must hold for both.
    p.SetProperty(g.name, "5");
    EXPECT_EQ(p.GetProperty(g.name), before) << g.name;
  }
}

TEST(IOParamsGolden, FieldsWithoutANameAreNotReachedByName) {
  for (const TIEParamInfo& info : TIOParamsVals::ParamTable()) {
    if (info.Access != TIEParamAccess::NA) continue;
    TIOParamsVals p;
    // A table entry without access by name answers exactly like an unknown name.
    EXPECT_EQ(p.GetProperty(info.Name), "INVALID PROPERTY") << info.Name;
  }
}

}  // namespace
