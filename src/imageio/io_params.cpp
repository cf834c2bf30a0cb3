// TIOParamsVals: defaults, resets, copies, linked setters and the access by name.
#include "imageio/io_params.h"
#include "imaging/ie_icc.h"
#include "imaging/imaging_annot.h"

#include "imaging/jpeg_markers.h"
#include "imaging/value_conversions.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>
#include <optional>
#include <utility>

#include <QDate>
#include <QLocale>
#include <QString>

#include "imageio/imaging_io.h"
#include "imaging/ie_bitmap.h"
#include "platform/bitmap.h"

// Empty until set elsewhere; SetDefaultParams and Assign copy these four LZW routines into each
// parameter object, so a routine set later reaches an object only at its next reset or copy.
TGIFLZWDecompressFunc GIFLZWDecompressProc = nullptr;
TGIFLZWCompressFunc GIFLZWCompressProc = nullptr;
TTIFFLZWDecompressFunc TIFFLZWDecompressProc = nullptr;
TTIFFLZWCompressFunc TIFFLZWCompressProc = nullptr;
// Called by SetDPIX and SetDPIY only when the object has an owner and the hook is set; the bool is
// true for the horizontal resolution and false for the vertical one.
TIEViewDPIHook IEViewDPIHook = nullptr;

namespace {

// ---- dates: days since 1899-12-30 --------------------------------------------------

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so January and February belong to the year before and a leap day
  // falls at the end of its year. Example 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080,
  // and 4*146097+135080-719468 = 0.
  y -= m <= 2;
  // Subtracting 399 first makes the division round down for negative years, so every era holds
  // whole 400-year cycles.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}
// The inverse of DaysFromCivil; z=0 gives 1970-01-01, and month and year are moved back from the
// March-based count at the end.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = int64_t(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp + (mp < 10 ? 3 : -9);
  y += m <= 2;
}
// The number of days from 1899-12-30 to 1970-01-01; adding it turns a count from 1970 into the
// stored day number.
constexpr int64_t kDays1899To1970 = 25569;

// ---- text forms ------------------------------------------------------------------------

std::string StripControl(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 32 && u != 127) out.push_back(c);
  }
  return out;
}

// Treats every byte up to 32 as blank, so control characters at either end go too, not only
// spaces.
std::string Trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= 32) ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= 32) --b;
  return std::string(s.substr(a, b - a));
}

// A 32-bit integer written in decimal, with an optional sign and nothing
// around it; nullopt when the text is not one (callers that allow blanks trim
// first).
std::optional<int32_t> ParseInt(std::string_view t) {
  size_t i = 0;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) ++i;
  // A digit must follow the optional sign, so from_chars only ever sees digits and yields a
  // non-negative value; the sign is applied afterwards.
  if (i >= t.size() || t[i] < '0' || t[i] > '9') return std::nullopt;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(t.data() + i, t.data() + t.size(), v);
  // Trailing text, including a trailing space, rejects the whole string, and a number too large
  // for int64 fails here as out of range.
  if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
  if (t[0] == '-') v = -v;
  // The range test runs after negation, so "-2147483648" is accepted while "2147483648" is not.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return int32_t(v);
}

// from_chars reads no '+' and ignores the locale, so one leading '+' is removed by hand;
// infinities and NaN are refused.
std::optional<double> ParseDoubleStrict(std::string_view text) {
  std::string t = Trim(text);
  if (t.empty()) return std::nullopt;
  if (t[0] == '+') t.erase(0, 1);
  double v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || p != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// With the decimal point; failing that with "." and "," exchanged; failing that 0.
double TextToDouble(std::string_view text) {
  // Example "3,5": the first attempt stops at the comma, the swapped "3.5" gives 3.5. Example
  // "1,234.5": both attempts fail and the result is 0.
  if (auto v = ParseDoubleStrict(text)) return *v;
  std::string swapped(text);
  for (char& c : swapped) c = c == '.' ? ',' : (c == ',' ? '.' : c);
  if (auto v = ParseDoubleStrict(swapped)) return *v;
  return 0;
}

// The program's float-to-text form, always with a point: the process locale
// (the user's, once the editor runs) must not turn it into a comma.
std::string DoubleToText(double v) { return FloatToStrDot(v); }

// Written red first, matching the order TextToColour reads back.
std::string ColourToText(TIERGB c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// "red,green,blue"; each part trimmed and read as a number (0 when not one);
// parts after the third are not read; fewer than three give black.
TIERGB TextToColour(std::string_view text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    parts.push_back(Trim(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (parts.size() < 3) return TIERGB{0, 0, 0};
  // The int-to-uint8_t conversion wraps: "256" gives 0 and "-1" gives 255.
  auto part = [](const std::string& s) { return uint8_t(ParseInt(s).value_or(0)); };
  // TIERGB is brace-initialised in its member order, which takes blue first, so the parts are
  // passed in reverse.
  return TIERGB{part(parts[2]), part(parts[1]), part(parts[0])};
}

// Case-insensitive but untrimmed: " 1" and "yes" both give false, and any other text is false as
// well.
bool TextToBool(std::string_view text) {
  std::string t;
  for (char c : text) t.push_back(char(std::toupper(static_cast<unsigned char>(c))));
  return t == "1" || t == "TRUE" || t == "T";
}

// Dates as text take the platform's short date form, both ways.
std::string DateToText(double date) {
  int64_t y;
  unsigned m, d;
  // floor drops the time-of-day fraction, and for negative day numbers moves to the earlier day
  // rather than towards zero.
  CivilFromDays(int64_t(std::floor(date)) - kDays1899To1970, y, m, d);
  return QLocale().toString(QDate(int(y), int(m), int(d)), QLocale::ShortFormat).toStdString();
}

std::optional<double> TextToDate(std::string_view text) {
  const QLocale locale;
  const QString format = locale.dateFormat(QLocale::ShortFormat);
  QDate date = locale.toDate(QString::fromStdString(Trim(text)), format);
  if (!date.isValid()) return std::nullopt;
  int y = date.year();
  // A two-digit year reads as one of the 50 years before or 49 after this
  // one, so that a date written in the short form reads back as itself.
  if (!format.contains(QStringLiteral("yyyy"))) {
    // Example in 2024: base is 1974, so "75" gives 1975 while "30" gives 1930, which lies below
    // base and becomes 2030; the window is 1974 to 2073.
    const int now = QDate::currentDate().year();
    const int base = now - 50;
    y = base / 100 * 100 + (y % 100 + 100) % 100;
    if (y < base) y += 100;
  }
  // Years outside 1 to 9999 make the text unreadable, and the caller then leaves the field
  // unchanged.
  if (y < 1 || y > 9999) return std::nullopt;
  return double(DaysFromCivil(y, unsigned(date.month()), unsigned(date.day())) + kDays1899To1970);
}

// ---- per-kind conversion of the access by name --------------------------------------------

template <TIEParamKind K>
struct KindText;

// Each kind gives Get, field to text, and Set, which takes the text, the row's value for
// unreadable text and the current value; a nullopt from Set leaves the field as it is.
template <>
struct KindText<TIEParamKind::Int> {
  static std::string Get(int32_t v) { return std::to_string(v); }
  // Unreadable text, including text with blanks around it, stores the row's bad-text value rather
  // than being refused.
  static std::optional<int32_t> Set(std::string_view t, int32_t bad, int32_t) { return ParseInt(t).value_or(bad); }
};
template <>
struct KindText<TIEParamKind::FormatId> : KindText<TIEParamKind::Int> {};
template <>
struct KindText<TIEParamKind::Byte> {
  static std::string Get(uint8_t v) { return std::to_string(v); }
  static std::optional<uint8_t> Set(std::string_view t, int32_t bad, uint8_t) {
    // Keeps only the low eight bits, so "300" stores 44.
    return uint8_t(ParseInt(t).value_or(bad) & 0xFF);
  }
};
template <>
struct KindText<TIEParamKind::Bool> {
  static std::string Get(bool v) { return v ? "1" : "0"; }
  // Never refuses, so any text that is not a true form stores false.
  static std::optional<bool> Set(std::string_view t, int32_t, bool) { return TextToBool(t); }
};
template <>
struct KindText<TIEParamKind::Bool01> {
  static std::string Get(bool v) { return v ? "1" : "0"; }
  // Only 0 and 1 are taken; unreadable text counts as 0 and stores false, while a number such as 2
  // leaves the field unchanged.
  static std::optional<bool> Set(std::string_view t, int32_t, bool) {
    const int32_t v = ParseInt(t).value_or(0);
    if (v == 1) return true;
    if (v == 0) return false;
    return std::nullopt;
  }
};
template <>
struct KindText<TIEParamKind::Text> {
  static std::string Get(const std::string& v) { return v; }
  static std::optional<std::string> Set(std::string_view t, int32_t, const std::string&) { return std::string(t); }
};
template <>
struct KindText<TIEParamKind::Colour> {
  static std::string Get(TIERGB v) { return ColourToText(v); }
  static std::optional<TIERGB> Set(std::string_view t, int32_t, TIERGB) { return TextToColour(t); }
};
template <>
struct KindText<TIEParamKind::Double> {
  static std::string Get(double v) { return DoubleToText(v); }
  // Never refuses: unreadable text stores 0 through TextToDouble.
  static std::optional<double> Set(std::string_view t, int32_t, double) { return TextToDouble(t); }
};
template <>
struct KindText<TIEParamKind::Date> {
  static std::string Get(double v) { return DateToText(v); }
  // An unreadable date leaves the field unchanged.
  static std::optional<double> Set(std::string_view t, int32_t, double) { return TextToDate(t); }
};

// Chosen when the table row's setter is nullptr: the field is written directly.
template <class T>
void Apply(TIOParamsVals&, T& field, std::nullptr_t, const T& v) {
  field = v;
}
// Chosen when the row names a member setter: the value goes through it, converted to its parameter
// type, so every linked field changes together.
template <class T, class A>
void Apply(TIOParamsVals& p, T&, void (TIOParamsVals::*setter)(A), const T& v) {
  (p.*setter)(A(v));
}

// Upper-cases after dropping control characters, so names match whatever their case and any
// control bytes inside them.
std::string NormaliseName(std::string_view name) {
  std::string n = StripControl(name);
  for (char& c : n) c = char(std::toupper(static_cast<unsigned char>(c)));
  return n;
}

}  // namespace

// Today's local calendar date as a whole day number from 1899-12-30, with no time-of-day fraction;
// localtime_r is the POSIX call.
double IETodayDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return double(DaysFromCivil(local.tm_year + 1900, unsigned(local.tm_mon + 1), unsigned(local.tm_mday)) +
                kDays1899To1970);
}

// ---- life ------------------------------------------------------------------------------------

TIOParamsVals::TIOParamsVals(TImagingIO* owner) : owner_(owner) { SetDefaultParams(); }

TIOParamsVals::~TIOParamsVals() = default;

void TIOParamsVals::SetDefaultParams() {
  // Empties the colour map and sets COLORMAPCOUNT to 0 before the table rows run.
  FreeColorMap();
#define IE_DEFAULT_Dflt(NAME, DEFAULT) NAME = DEFAULT;
#define IE_DEFAULT_Own(NAME, DEFAULT)
#define IE_DEFAULT_Keep(NAME, DEFAULT)
#define IE_DEFAULT_Warn(NAME, DEFAULT)
#define IE_DEFAULT_Exif(NAME, DEFAULT)
// Only rows whose reset column is Dflt take their default here; Exif rows are reset by the
// ResetEXIF call below, and Own, Keep and Warn rows keep their values.
#define IE_PARAM(KIND, NAME, DEFAULT, ACCESS, SETTER, BADTEXT, RESET) IE_DEFAULT_##RESET(NAME, DEFAULT)
#include "imageio/io_params_table.h"
#undef IE_PARAM
  // With an owner, the size follows its attached bitmap, if any, and the resolutions go through
  // the setters, so the EXIF resolutions and the view hook follow the default resolution.
  if (owner_) {
    if (TBitmap* b = owner_->GetAttachedTBitmap()) {
      WIDTH = b->Width();
      HEIGHT = b->Height();
    }
    SetDPIX(DefaultResolutionX());
    SetDPIY(DefaultResolutionY());
  }
  TIFF_LZWDECOMPRESS = TIFFLZWDecompressProc;
  TIFF_LZWCOMPRESS = TIFFLZWCompressProc;
  GIF_LZWDECOMPRESS = GIFLZWDecompressProc;
  GIF_LZWCOMPRESS = GIFLZWCompressProc;
  ICO_SIZES.fill(TIEIcoSize{});
  ICO_BITCOUNTS.fill(0);
  // One icon entry of 64 by 64 at 8 bits; every other entry stays zeroed.
  ICO_SIZES[0] = TIEIcoSize{64, 64};
  ICO_BITCOUNTS[0] = 8;
  IPTC_INFO.ClearContents();
  PXM_COMMENTS.Clear();
  ResetEXIF();
  TIFF_ANNOTATIONS.Free();
  INPUT_ICC.Free();
  DEFAULT_ICC.Free();
}

void TIOParamsVals::ForgetGifPlacement() {
  GIF_XPOS = GIF_YPOS = 0;
  GIF_WINWIDTH = GIF_WINHEIGHT = 0;
}

void TIOParamsVals::ForgetSourceProfilesAndMarkers() {
  INPUT_ICC.Free();
  DEFAULT_ICC.Free();
  JPEG_MARKERLIST.ClearContents();
}

// Drops what belongs to the image just read, ICC profiles, markers and GIF placement, and leaves
// every other setting in place.
void TIOParamsVals::ForgetSourceOnlyParams() {
  ForgetSourceProfilesAndMarkers();
  ForgetGifPlacement();
}

void TIOParamsVals::ResetEXIF() {
#define IE_EXIF_Exif(NAME, DEFAULT) NAME = DEFAULT;
#define IE_EXIF_Dflt(NAME, DEFAULT)
#define IE_EXIF_Own(NAME, DEFAULT)
#define IE_EXIF_Keep(NAME, DEFAULT)
#define IE_EXIF_Warn(NAME, DEFAULT)
// Only rows with the Exif reset column are reset here; the arrays, strings and blocks below are
// not in those rows and are cleared by hand.
#define IE_PARAM(KIND, NAME, DEFAULT, ACCESS, SETTER, BADTEXT, RESET) IE_EXIF_##RESET(NAME, DEFAULT)
#include "imageio/io_params_table.h"
#undef IE_PARAM
  EXIF_THUMBNAIL.reset();
  EXIF_SOURCEBLOCK.clear();
  EXIF_WHITEPOINT.fill(0);
  EXIF_PRIMARYCHROMATICITIES.fill(0);
  EXIF_YCBCRCOEFFICIENTS.fill(0);
  EXIF_REFERENCEBLACKWHITE.fill(0);
  EXIF_ISOSPEEDRATINGS.fill(0);
  EXIF_MAKERNOTE.ClearContents();
  EXIF_XPTITLE.clear();
  EXIF_XPCOMMENT.clear();
  EXIF_XPAUTHOR.clear();
  EXIF_XPKEYWORDS.clear();
  EXIF_XPSUBJECT.clear();
  // Removes the first APP1 (0xE1) marker, the JPEG marker that holds EXIF, and only when a marker
  // list exists.
  if (JPEG_MARKERLIST) IEDeleteFirstMarker(*JPEG_MARKERLIST.Get(), 0xE1);
}

// Clears the text and metadata of the last image; the default ICC profile is kept, only the input
// one is freed.
void TIOParamsVals::ResetInfo() {
  IPTC_INFO.ClearContents();
  TIFF_ANNOTATIONS.Free();
  JPEG_MARKERLIST.ClearContents();
  // Runs after the marker list was emptied, so the APP1 removal inside it finds nothing.
  ResetEXIF();
  GIF_COMMENTS.Clear();
  PNG_TEXTKEYS.Clear();
  PNG_TEXTVALUES.Clear();
  TIFF_DOCUMENTNAME.clear();
  TIFF_IMAGEDESCRIPTION.clear();
  TIFF_PAGENAME.clear();
  TGA_DESCRIPTOR.clear();
  TGA_AUTHOR.clear();
  TGA_IMAGENAME.clear();
  PXM_COMMENTS.Clear();
  INPUT_ICC.Free();
}

TIEICC& TIOParamsVals::GetDefaultICC() {
  // Made with the sRGB profile on first use; a profile put there later stays.
  if (DEFAULT_ICC) return DEFAULT_ICC.Obtain();
  TIEICC& icc = DEFAULT_ICC.Obtain();
  icc.LoadSRGBProfile();
  return icc;
}

TIEICC& TIOParamsVals::GetInputICC() { return INPUT_ICC.Obtain(); }

TIEImagingAnnot& TIOParamsVals::GetImagingAnnot() { return TIFF_ANNOTATIONS.Obtain(); }

// A missing-resolution value below 2 means unset; e.g. MissingDPIX = 1 gives DefaultDPIX.
int32_t TIOParamsVals::DefaultResolutionX() const { return MissingDPIX >= 2 ? MissingDPIX : DefaultDPIX; }
int32_t TIOParamsVals::DefaultResolutionY() const { return MissingDPIY >= 2 ? MissingDPIY : DefaultDPIY; }

void TIOParamsVals::Assign(const TIOParamsVals& source) {
  // Copying onto itself does nothing.
  if (&source == this) return;
#define IE_ASSIGN_Dflt(NAME) NAME = source.NAME;
#define IE_ASSIGN_Own(NAME) NAME = source.NAME;
#define IE_ASSIGN_Keep(NAME) NAME = source.NAME;
#define IE_ASSIGN_Exif(NAME) NAME = source.NAME;
#define IE_ASSIGN_Warn(NAME)
// Rows of every reset column but Warn are copied; Warn rows keep this object's values.
#define IE_PARAM(KIND, NAME, DEFAULT, ACCESS, SETTER, BADTEXT, RESET) IE_ASSIGN_##RESET(NAME)
#include "imageio/io_params_table.h"
#undef IE_PARAM
  // Resolutions through their setters (the view hears of them), then the
  // source's own EXIF resolutions again.
  SetDPIX(source.DPIX);
  SetDPIY(source.DPIY);
  // SetDPIX wrote the integer DPI into the EXIF resolutions, so the source's exact values are
  // restored afterwards.
  EXIF_XRESOLUTION = source.EXIF_XRESOLUTION;
  EXIF_YRESOLUTION = source.EXIF_YRESOLUTION;
  // The image indices in the order TIFF, GIF, DCX, ICO, CUR: all end equal to
  // the source's cursor index.
  SetImageIndex(source.TIFF_IMAGEINDEX);
  SetImageIndex(source.GIF_IMAGEINDEX);
  SetImageIndex(source.DCX_IMAGEINDEX);
  SetImageIndex(source.ICO_IMAGEINDEX);
  SetImageIndex(source.CUR_IMAGEINDEX);
  colorMap_ = source.colorMap_;
  // Recomputed from the copied vector, so the count always matches the map.
  COLORMAPCOUNT = int32_t(colorMap_.size());
  TIFF_LZWDECOMPRESS = source.TIFF_LZWDECOMPRESS;
  TIFF_LZWCOMPRESS = source.TIFF_LZWCOMPRESS;
  GIF_LZWDECOMPRESS = source.GIF_LZWDECOMPRESS;
  GIF_LZWCOMPRESS = source.GIF_LZWCOMPRESS;
  GIF_COMMENTS = source.GIF_COMMENTS;
  PNG_TEXTKEYS = source.PNG_TEXTKEYS;
  PNG_TEXTVALUES = source.PNG_TEXTVALUES;
  PXM_COMMENTS = source.PXM_COMMENTS;
  JPEG_MARKERLIST.CopyFrom(source.JPEG_MARKERLIST);
  IPTC_INFO.CopyFrom(source.IPTC_INFO);
  TIFF_ANNOTATIONS.CopyFrom(source.TIFF_ANNOTATIONS);
  EXIF_MAKERNOTE.CopyFrom(source.EXIF_MAKERNOTE);
  INPUT_ICC.CopyFrom(source.INPUT_ICC);
  DEFAULT_ICC.CopyFrom(source.DEFAULT_ICC);
  // The thumbnail bitmap is copied into this object's own, made if needed; when the source has
  // none, this object's thumbnail is left as it is.
  if (source.EXIF_THUMBNAIL) {
    if (!EXIF_THUMBNAIL) EXIF_THUMBNAIL = std::make_unique<TIEBitmap>();
    EXIF_THUMBNAIL->Assign(source.EXIF_THUMBNAIL.get());
  }
  EXIF_SOURCEBLOCK = source.EXIF_SOURCEBLOCK;
  EXIF_WHITEPOINT = source.EXIF_WHITEPOINT;
  EXIF_PRIMARYCHROMATICITIES = source.EXIF_PRIMARYCHROMATICITIES;
  EXIF_YCBCRCOEFFICIENTS = source.EXIF_YCBCRCOEFFICIENTS;
  EXIF_REFERENCEBLACKWHITE = source.EXIF_REFERENCEBLACKWHITE;
  EXIF_ISOSPEEDRATINGS = source.EXIF_ISOSPEEDRATINGS;
  EXIF_XPTITLE = source.EXIF_XPTITLE;
  EXIF_XPCOMMENT = source.EXIF_XPCOMMENT;
  EXIF_XPAUTHOR = source.EXIF_XPAUTHOR;
  EXIF_XPKEYWORDS = source.EXIF_XPKEYWORDS;
  EXIF_XPSUBJECT = source.EXIF_XPSUBJECT;
  ICO_SIZES = source.ICO_SIZES;
  ICO_BITCOUNTS = source.ICO_BITCOUNTS;
  ColorManagement = source.ColorManagement;
}

// Copies only the encoding settings; the orientation goes through its setter, so EXIF_ORIENTATION
// follows.
void TIOParamsVals::AssignCompression(const TIOParamsVals& s) {
  BITSPERSAMPLE = s.BITSPERSAMPLE;
  SAMPLESPERPIXEL = s.SAMPLESPERPIXEL;
  TIFF_COMPRESSION = s.TIFF_COMPRESSION;
  TIFF_PHOTOMETINTEPRET = s.TIFF_PHOTOMETINTEPRET;
  TIFF_PLANARCONF = s.TIFF_PLANARCONF;
  SetTIFF_ORIENTATION(s.TIFF_ORIENTATION);
  TIFF_LZWDECOMPRESS = s.TIFF_LZWDECOMPRESS;
  TIFF_LZWCOMPRESS = s.TIFF_LZWCOMPRESS;
  TIFF_ENABLEADJUSTORIENTATION = s.TIFF_ENABLEADJUSTORIENTATION;
  TIFF_JPEGQUALITY = s.TIFF_JPEGQUALITY;
  TIFF_JPEGCOLORSPACE = s.TIFF_JPEGCOLORSPACE;
  TIFF_FILLORDER = s.TIFF_FILLORDER;
  GIF_INTERLACED = s.GIF_INTERLACED;
  GIF_LZWDECOMPRESS = s.GIF_LZWDECOMPRESS;
  GIF_LZWCOMPRESS = s.GIF_LZWCOMPRESS;
  JPEG_COLORSPACE = s.JPEG_COLORSPACE;
  JPEG_QUALITY = s.JPEG_QUALITY;
  JPEG_DCTMETHOD = s.JPEG_DCTMETHOD;
  JPEG_OPTIMALHUFFMAN = s.JPEG_OPTIMALHUFFMAN;
  JPEG_SMOOTH = s.JPEG_SMOOTH;
  JPEG_PROGRESSIVE = s.JPEG_PROGRESSIVE;
  J2000_COLORSPACE = s.J2000_COLORSPACE;
  J2000_RATE = s.J2000_RATE;
  J2000_SCALABLEBY = s.J2000_SCALABLEBY;
  PCX_VERSION = s.PCX_VERSION;
  PCX_COMPRESSION = s.PCX_COMPRESSION;
  BMP_VERSION = s.BMP_VERSION;
  BMP_COMPRESSION = s.BMP_COMPRESSION;
  PNG_INTERLACED = s.PNG_INTERLACED;
  PNG_FILTER = s.PNG_FILTER;
  PNG_COMPRESSION = s.PNG_COMPRESSION;
  TGA_COMPRESSED = s.TGA_COMPRESSED;
  TGA_GRAYLEVEL = s.TGA_GRAYLEVEL;
}

// ---- colour map ----------------------------------------------------------------------------

void TIOParamsVals::SetColorMap(const TIERGB* colours, int count) {
  // A zero or negative count gives an empty map without reading colours; otherwise colours must
  // point to count entries.
  colorMap_.assign(colours, colours + (count > 0 ? count : 0));
  COLORMAPCOUNT = int32_t(colorMap_.size());
}

void TIOParamsVals::FreeColorMap() {
  colorMap_.clear();
  COLORMAPCOUNT = 0;
}

TIERGB TIOParamsVals::GetColorMapItem(int index) const {
  // Out-of-range indices read as black; SetColorMapItem ignores them, so the map never grows.
  if (index < 0 || index >= int(colorMap_.size())) return TIERGB{0, 0, 0};
  return colorMap_[size_t(index)];
}

void TIOParamsVals::SetColorMapItem(int index, TIERGB colour) {
  if (index < 0 || index >= int(colorMap_.size())) return;
  colorMap_[size_t(index)] = colour;
}

// ---- linked setters -----------------------------------------------------------------------

void TIOParamsVals::SetDPI(int32_t value) {
  SetDPIX(value);
  SetDPIY(value);
}

void TIOParamsVals::SetDPIX(int32_t value) {
  // DPIX and EXIF_XRESOLUTION are always set together, and the view hook is told afterwards.
  DPIX = value;
  EXIF_XRESOLUTION = value;
  if (owner_ && IEViewDPIHook) IEViewDPIHook(owner_, true, value);
}

void TIOParamsVals::SetDPIY(int32_t value) {
  DPIY = value;
  EXIF_YRESOLUTION = value;
  if (owner_ && IEViewDPIHook) IEViewDPIHook(owner_, false, value);
}

void TIOParamsVals::SetEXIF_XRESOLUTION(double value) {
  // Truncates towards zero: 299.9 gives 299 and -72.5 gives -72; NaN, infinities and magnitudes
  // from 2147483647 up give 0.
  SetDPIX(std::isfinite(value) && std::fabs(value) < 2147483647.0 ? int32_t(std::trunc(value)) : 0);
}

void TIOParamsVals::SetEXIF_YRESOLUTION(double value) {
  SetDPIY(std::isfinite(value) && std::fabs(value) < 2147483647.0 ? int32_t(std::trunc(value)) : 0);
}

void TIOParamsVals::SetImageIndex(int32_t value) {
  // One index serves every multi-image format, so setting it for one format sets it for all.
  IMAGEINDEX = TIFF_IMAGEINDEX = DCX_IMAGEINDEX = GIF_IMAGEINDEX = ICO_IMAGEINDEX = CUR_IMAGEINDEX = value;
}

void TIOParamsVals::SetImageCount(int32_t value) {
  IMAGECOUNT = TIFF_IMAGECOUNT = AVI_FRAMECOUNT = GIF_IMAGECOUNT = MEDIAFILE_FRAMECOUNT = value;
}

// Sets all three thumbnail flags, while the JPEG setter leaves the RAW flag alone and the RAW
// setter changes only its own.
void TIOParamsVals::SetGetThumbnail(bool value) { GETTHUMBNAIL = JPEG_GETEXIFTHUMBNAIL = RAW_GETEXIFTHUMBNAIL = value; }

void TIOParamsVals::SetJPEG_GETEXIFTHUMBNAIL(bool value) { GETTHUMBNAIL = JPEG_GETEXIFTHUMBNAIL = value; }

void TIOParamsVals::SetRAW_GETEXIFTHUMBNAIL(bool value) { RAW_GETEXIFTHUMBNAIL = value; }

// Both orientation setters write both fields, so TIFF_ORIENTATION and EXIF_ORIENTATION always stay
// equal.
void TIOParamsVals::SetTIFF_ORIENTATION(int32_t value) { TIFF_ORIENTATION = EXIF_ORIENTATION = value; }

void TIOParamsVals::SetEXIF_ORIENTATION(int32_t value) { TIFF_ORIENTATION = EXIF_ORIENTATION = value; }

namespace {
template <class A>
auto AtOrZero(const A& a, int i) {
  // An index outside the array reads as a value-initialised element, 0 for these arrays;
  // SetIfInside ignores such indices.
  return i >= 0 && i < int(a.size()) ? a[size_t(i)] : typename A::value_type{};
}
template <class A, class V>
void SetIfInside(A& a, int i, V v) {
  if (i >= 0 && i < int(a.size())) a[size_t(i)] = v;
}
}  // namespace

double TIOParamsVals::GetEXIF_WHITEPOINT(int i) const { return AtOrZero(EXIF_WHITEPOINT, i); }
void TIOParamsVals::SetEXIF_WHITEPOINT(int i, double v) { SetIfInside(EXIF_WHITEPOINT, i, v); }
double TIOParamsVals::GetEXIF_PRIMARYCHROMATICITIES(int i) const { return AtOrZero(EXIF_PRIMARYCHROMATICITIES, i); }
void TIOParamsVals::SetEXIF_PRIMARYCHROMATICITIES(int i, double v) { SetIfInside(EXIF_PRIMARYCHROMATICITIES, i, v); }
double TIOParamsVals::GetEXIF_YCBCRCOEFFICIENTS(int i) const { return AtOrZero(EXIF_YCBCRCOEFFICIENTS, i); }
void TIOParamsVals::SetEXIF_YCBCRCOEFFICIENTS(int i, double v) { SetIfInside(EXIF_YCBCRCOEFFICIENTS, i, v); }
double TIOParamsVals::GetEXIF_REFERENCEBLACKWHITE(int i) const { return AtOrZero(EXIF_REFERENCEBLACKWHITE, i); }
void TIOParamsVals::SetEXIF_REFERENCEBLACKWHITE(int i, double v) { SetIfInside(EXIF_REFERENCEBLACKWHITE, i, v); }
int32_t TIOParamsVals::GetEXIF_ISOSPEEDRATINGS(int i) const { return AtOrZero(EXIF_ISOSPEEDRATINGS, i); }
void TIOParamsVals::SetEXIF_ISOSPEEDRATINGS(int i, int32_t v) { SetIfInside(EXIF_ISOSPEEDRATINGS, i, v); }

// ---- access by name --------------------------------------------------------------------------

namespace {
constexpr std::string_view kColorMapItem = "COLORMAPITEM";
constexpr std::string_view kInvalidProperty = "INVALID PROPERTY";

// The text after the prefix is the index; "COLORMAPITEM3" gives 3, while unreadable text, or none,
// gives entry 0.
int ColorMapIndexOf(const std::string& name) { return ParseInt(name.substr(kColorMapItem.size())).value_or(0); }
}  // namespace

// Names are matched case-insensitively: the colour map prefix first, then FILETYPESTR, then each
// readable table row in table order; any other name gives "INVALID PROPERTY".
std::string TIOParamsVals::GetProperty(std::string_view name) const {
  const std::string n = NormaliseName(name);
  if (n.compare(0, kColorMapItem.size(), kColorMapItem) == 0) return ColourToText(GetColorMapItem(ColorMapIndexOf(n)));
  if (n == "FILETYPESTR") return GetFileTypeStr();
#define IE_PARAM(KIND, NAME, DEFAULT, ACCESS, SETTER, BADTEXT, RESET)                    \
  if (TIEParamAccess::ACCESS != TIEParamAccess::NA && n == #NAME) \
    return KindText<TIEParamKind::KIND>::Get(NAME);
#include "imageio/io_params_table.h"
#undef IE_PARAM
  return std::string(kInvalidProperty);
}

// The value loses its control characters but is not trimmed; unknown names and rows that are not
// RW change nothing, and a refused parse leaves the field unchanged.
void TIOParamsVals::SetProperty(std::string_view name, std::string_view value) {
  const std::string n = NormaliseName(name);
  const std::string v = StripControl(value);
  if (n.compare(0, kColorMapItem.size(), kColorMapItem) == 0) {
    SetColorMapItem(ColorMapIndexOf(n), TextToColour(v));
    return;
  }
#define IE_PARAM(KIND, NAME, DEFAULT, ACCESS, SETTER, BADTEXT, RESET)                           \
  if (n == #NAME) {                                                                               \
    if constexpr (TIEParamAccess::ACCESS == TIEParamAccess::RW) {                                 \
      if (auto parsed = KindText<TIEParamKind::KIND>::Set(v, BADTEXT, NAME))                      \
        Apply(*this, NAME, SETTER, static_cast<decltype(NAME)>(*parsed));                          \
    }                                                                                             \
    return;                                                                                       \
  }
#include "imageio/io_params_table.h"
#undef IE_PARAM
}

// Built once, on first call, with one entry for each table row in table order, giving its name,
// kind and access.
const std::vector<TIEParamInfo>& TIOParamsVals::ParamTable() {
  static const std::vector<TIEParamInfo> table = {
#define IE_PARAM(KIND, NAME, DEFAULT, ACCESS, SETTER, BADTEXT, RESET) \
  TIEParamInfo{#NAME, TIEParamKind::KIND, TIEParamAccess::ACCESS},
#include "imageio/io_params_table.h"
#undef IE_PARAM
  };
  return table;
}

std::string TIOParamsVals::GetFileTypeStr() const {
  std::string s;
  // With a known format record, starts with its full name and the upper-cased first extension;
  // otherwise only the detail below is added.
  if (const TIEFormatRecord* r = GetFormatRecord(FILETYPE)) {
    std::string ext = GetFormatExtension(FILETYPE, 0);
    for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
    s = r->FullName + " (" + ext + ")";
  }
  // An index outside the word list adds nothing rather than failing.
  auto pick = [](int i, std::initializer_list<const char*> words) -> std::string {
    if (i < 0 || i >= int(words.size())) return {};
    return *(words.begin() + i);
  };
  switch (FILETYPE) {
    case ioTIFF:
      s += pick(TIFF_COMPRESSION, {" Uncompressed", " Huffman", " Group 3 Fax", " Group 3 Fax 2D", " Group 4 Fax",
                                   " LZW", " Jpeg v.5", " Jpeg", " PackBits RLE"});
      break;
    case ioGIF:
      if (GIF_INTERLACED) s += " Interlaced";
      break;
    // JPEG colour spaces count from 1, so 3 gives " CMYK" and 0 adds nothing.
    case ioJPEG: s += pick(JPEG_COLORSPACE - 1, {" Gray level", " YCbCr", " CMYK", " YCbCrK"}); break;
    case ioPCX:
      if (PCX_COMPRESSION == 0) s += " Uncompressed";
      break;
    case ioBMP: s += pick(BMP_VERSION, {" ver.1", " ver.3", " OS/2 v.1", " OS/2 v.2"}); break;
    case ioPNG:
      if (PNG_INTERLACED) s += " Interlaced";
      break;
    case ioTGA: s += TGA_COMPRESSED ? " Compressed" : " Uncompressed"; break;
    case ioJP2:
    case ioJ2K: s += pick(J2000_COLORSPACE, {" Gray level", " RGB", " YCbCr"}); break;
    // The camera name is added in parentheses even when it is empty, giving " ()".
    case ioRAW: s += " (" + RAW_CAMERA + ")"; break;
    default: break;
  }
  return s;
}

// Sets only these nine RAW decoding fields; every other parameter keeps its value.
void SetRawLoadParams(TIOParamsVals& params) {
  params.RAW_GAMMA = 0.6;
  params.RAW_BRIGHT = 1.0;
  params.RAW_REDSCALE = 1.0;
  params.RAW_BLUESCALE = 1.0;
  params.RAW_QUICKINTERPOLATE = true;
  params.RAW_USEAUTOWB = true;
  params.RAW_USECAMERAWB = false;
  params.RAW_FOURCOLORRGB = false;
  params.RAW_AUTOADJUSTCOLORS = false;
}
