// The image parameters: text forms of the access by name, linked setters,
// defaults, resets and copies.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include <QDate>
#include <QLocale>

#include "imageio/imageio_init.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_icc.h"
#include "imaging/imaging_annot.h"

namespace {

// Writing a "before" value first lets a case show whether a bad write keeps the earlier value or
// replaces it.
struct NameCase {
  const char* name;
  const char* before;  // written first ("" = nothing)
  const char* value;
  const char* expected;
};

TEST(IOParamsByName, TextFormsOfTheAccessByName) {
  // Name lookup ignores letter case and control characters. GIF_INTERLACED takes only 0 and 1
  // among numbers, keeps its value for any other number, and becomes false for any non-number,
  // including " 1". Colours need at least three parts; extra parts and a trailing comma are
  // dropped. 261 is 256 + 5.
  const NameCase cases[] = {
      {"jpeg_quality", "", "75", "75"},
      {"Jpeg_Quality", "", "75", "75"},
      {"JPEG\x01_QUALITY", "", "7\x02" "5", "75"},  // control characters removed
      {"GIF_INTERLACED", "", "1", "1"},
      {"GIF_INTERLACED", "1", "2", "1"},      // other numbers: unchanged
      {"GIF_INTERLACED", "1", "word", "0"},   // not a number: false
      {"GIF_INTERLACED", "1", "0", "0"},
      {"EXIF_HASEXIF", "", "TRUE", "1"},
      {"EXIF_HASEXIF", "", "true", "1"},
      {"EXIF_HASEXIF", "", "T", "1"},
      {"EXIF_HASEXIF", "1", "yes", "0"},
      {"GIF_BACKGROUND", "", " 10 , 20 , 30 ", "10,20,30"},
      {"GIF_BACKGROUND", "1,2,3", "10,20", "0,0,0"},  // any failure gives black
      {"GIF_BACKGROUND", "1,2,3", "", "0,0,0"},
      {"PNG_BACKGROUND", "", "10,20,30,40", "10,20,30"},  // red, green, blue: the first three parts
      {"TGA_BACKGROUND", "", "7, 8 ,9,", "7,8,9"},
      {"RAW_GAMMA", "", "1,25", "1.25"},
      {"RAW_GAMMA", "", "1.25", "1.25"},
      {"RAW_GAMMA", "", "nonsense", "0"},
      {"DPIX", "", "word", "1"},
      {"PS_PAPERWIDTH", "", "x", "595"},
      {"TIFF_COMPRESSION", "", "261", "5"},  // low 8 bits
      {"JPEG_QUALITY", "", "-7", "-7"},
      {"JPEG_QUALITY", "", "+75", "75"},
      // Integers are decimal only, nothing around them: else the bad-text value.
      {"JPEG_QUALITY", "75", "$1F", "0"},
      {"JPEG_QUALITY", "75", "0x1F", "0"},
      {"JPEG_QUALITY", "75", " 75", "0"},
      {"JPEG_QUALITY", "75", "75 ", "0"},
      {"JPEG_QUALITY", "75", "-", "0"},
      {"JPEG_QUALITY", "75", "--5", "0"},
      {"DPIX", "", "0x60", "1"},
      {"PNG_COMPRESSION", "", " 9", "1"},
      {"GIF_INTERLACED", "1", " 1", "0"},   // not a number: false
      {"GIF_BACKGROUND", "", "0x10,2,3", "0,2,3"},  // a part that is not a number is 0
  };
  for (const NameCase& c : cases) {
    TIOParamsVals p;
    // An empty "before" text skips the first write.
    if (*c.before) p.SetProperty(c.name, c.before);
    p.SetProperty(c.name, c.value);
    // The message shows the written value, so a failing row can be told apart from others with the
    // same name.
    EXPECT_EQ(p.GetProperty(c.name), c.expected) << c.name << " <- \"" << c.value << "\"";
  }
}

// Doubles read by name always carry a point, whatever the process locale
// (the editor takes the user's locale at start, and plug-ins parse these
// texts), in the program's float-to-text form: fixed down to 0.00001.
TEST(IOParamsByName, DoublesReadWithAPointUnderEveryLocale) {
  struct DoubleCase {
    const char* name;
    double value;
    const char* text;
  };
  // 0.00005 still prints in fixed form and -1.25e-5 prints as -0.0000125, but 9.5e-6 switches to
  // exponent form. 1e20 is also shown with an exponent. One third prints with 15 digits after the
  // point.
  const DoubleCase cases[] = {
      {"RAW_GAMMA", 0.6, "0.6"},           {"RAW_GAMMA", 1.25, "1.25"},
      {"J2000_RATE", -2.5, "-2.5"},        {"TGA_GAMMA", 0.00005, "0.00005"},
      {"TGA_ASPECTRATIO", -1.25e-5, "-0.0000125"}, {"EXIF_FNUMBER", 9.5e-6, "9.5E-6"},
      {"EXIF_EXPOSURETIME", 1e20, "1E20"}, {"RAW_BRIGHT", 1.0 / 3, "0.333333333333333"},
  };
  // de_DE uses a comma decimal separator. If setlocale returns null because that locale is not
  // installed, the loop still runs under the previous locale and the message marks the run as
  // absent.
  for (const char* locale : {"C", "de_DE.UTF-8"}) {
    const bool present = std::setlocale(LC_NUMERIC, locale) != nullptr;
    for (const DoubleCase& c : cases) {
      TIOParamsVals p;
      // All seven double fields get the same value, so every case name reads c.value whichever
      // field it maps to.
      p.RAW_GAMMA = p.J2000_RATE = p.TGA_GAMMA = p.TGA_ASPECTRATIO = p.EXIF_FNUMBER = p.EXIF_EXPOSURETIME =
          p.RAW_BRIGHT = c.value;
      const std::string text = p.GetProperty(c.name);
      EXPECT_EQ(text, c.text) << c.name << " under " << locale << (present ? "" : " (absent)");
      // Written back by name, the text gives the same value again.
      TIOParamsVals back;
      // A fresh object proves the text alone restores the value, with no help from fields set on
      // p.
      back.SetProperty(c.name, text);
      EXPECT_EQ(back.GetProperty(c.name), c.text) << c.name << " under " << locale;
    }
  }
  // LC_NUMERIC is put back to "C" so later tests do not run under the German separator.
  std::setlocale(LC_NUMERIC, "C");
}

// Dates by name are in the platform's short date form, both ways; a two-digit
// year reads back in the years around today.
TEST(IOParamsByName, DatesTakeThePlatformsShortDateForm) {
  struct DateCase {
    QLocale locale;
    int y, m, d;
    const char* text;
  };
  const int year = QDate::currentDate().year();
  // Rows with a null text skip the literal check and test only the round trip. The years 50 before
  // and 49 after the current year are the edges of the two-digit year window.
  const DateCase cases[] = {
      {QLocale(QLocale::German, QLocale::Germany), 2020, 1, 2, "02.01.20"},
      {QLocale(QLocale::English, QLocale::UnitedStates), 2020, 1, 2, "1/2/20"},
      {QLocale(QLocale::English, QLocale::UnitedStates), year - 50, 12, 31, nullptr},
      {QLocale(QLocale::English, QLocale::UnitedStates), year + 49, 6, 1, nullptr},
      {QLocale(QLocale::Chinese, QLocale::China), 1950, 7, 8, nullptr},
  };
  // The default locale is saved here and restored after the loop, because QLocale::setDefault
  // changes it for the whole process.
  const QLocale before;
  for (const DateCase& c : cases) {
    // The parameters format and parse dates with the default QLocale, so it is set before each
    // case.
    QLocale::setDefault(c.locale);
    const std::string text = c.locale.toString(QDate(c.y, c.m, c.d), QLocale::ShortFormat).toStdString();
    if (c.text) {
      EXPECT_EQ(text, c.text);
    }
    TIOParamsVals written;
    // The field is preset to another value so that the check below proves the write actually
    // changed it.
    written.TGA_DATE = 40000;
    written.SetProperty("TGA_DATE", text);
    // The field holds the same day as the date itself.
    EXPECT_EQ(written.TGA_DATE, double(QDate(1899, 12, 30).daysTo(QDate(c.y, c.m, c.d)))) << text;
    EXPECT_EQ(written.GetProperty("TGA_DATE"), text);
    // Text that is not a date, or a date followed by extra characters, leaves the stored day as it
    // was.
    written.SetProperty("TGA_DATE", "not a date");  // unchanged
    EXPECT_EQ(written.GetProperty("TGA_DATE"), text);
    written.SetProperty("TGA_DATE", "2020-01-02x");
    EXPECT_EQ(written.GetProperty("TGA_DATE"), text);
  }
  QLocale::setDefault(before);
}

// Unknown names read "INVALID PROPERTY", and writes to them are ignored. Writes to FILETYPE and
// FILETYPESTR by name are dropped as well, and FILETYPESTR reads "" while FILETYPE is 0.
TEST(IOParamsByName, UnknownAndReadOnlyNames) {
  TIOParamsVals p;
  EXPECT_EQ(p.GetProperty("NO_SUCH_NAME"), "INVALID PROPERTY");
  p.SetProperty("NO_SUCH_NAME", "1");  // ignored
  p.SetProperty("FILETYPE", "3");
  EXPECT_EQ(p.FILETYPE, 0);
  p.SetProperty("FILETYPESTR", "x");
  EXPECT_EQ(p.GetProperty("FILETYPESTR"), "");
}

// A write to DPIX by name goes through SetDPIX, so the bad-text value 1 also lands in
// EXIF_XRESOLUTION. Writing 72.9 to EXIF_YRESOLUTION truncates it to 72 in both fields.
TEST(IOParamsByName, WritingDpixByNameFollowsTheSetter) {
  TIOParamsVals p;
  p.SetProperty("DPIX", "word");
  EXPECT_EQ(p.DPIX, 1);
  EXPECT_EQ(p.EXIF_XRESOLUTION, 1.0);
  p.SetProperty("EXIF_YRESOLUTION", "72.9");
  EXPECT_EQ(p.DPIY, 72);
  EXPECT_EQ(p.EXIF_YRESOLUTION, 72.0);
}

// A single IMAGEINDEX write fans out to the five format-specific indexes.
TEST(IOParamsByName, ImageIndexSetsAllSix) {
  TIOParamsVals p;
  p.SetProperty("IMAGEINDEX", "4");
  for (int v : {p.IMAGEINDEX, p.TIFF_IMAGEINDEX, p.DCX_IMAGEINDEX, p.GIF_IMAGEINDEX, p.ICO_IMAGEINDEX,
                p.CUR_IMAGEINDEX})
    EXPECT_EQ(v, 4);
}

// The digits after COLORMAPITEM are the entry index, and a non-number means entry 0. An index
// outside the map reads black and ignores writes. The map size is fixed by SetColorMap.
TEST(IOParamsByName, ColourMapItemsStayInsideTheMap) {
  TIOParamsVals p;
  const TIERGB map[2] = {TIERGB{3, 2, 1}, TIERGB{30, 20, 10}};
  p.SetColorMap(map, 2);
  EXPECT_EQ(p.GetProperty("COLORMAPCOUNT"), "2");
  // The text lists a TIERGB's three members in the reverse of their initializer order, so
  // {30,20,10} reads "10,20,30".
  EXPECT_EQ(p.GetProperty("COLORMAPITEM1"), "10,20,30");
  EXPECT_EQ(p.GetProperty("COLORMAPITEMx"), "1,2,3");  // not a number: entry 0
  EXPECT_EQ(p.GetProperty("COLORMAPITEM2"), "0,0,0");
  EXPECT_EQ(p.GetProperty("COLORMAPITEM-1"), "0,0,0");
  p.SetProperty("COLORMAPITEM0", "7,8,9");
  EXPECT_EQ(p.GetProperty("COLORMAPITEM0"), "7,8,9");
  p.SetProperty("COLORMAPITEM5", "7,8,9");  // ignored
  // Even a very large index leaves the two-entry map unchanged.
  p.SetProperty("COLORMAPITEM99999999", "7,8,9");
  EXPECT_EQ(p.ColorMap().size(), 2u);
  TIOParamsVals empty;
  EXPECT_EQ(empty.GetProperty("COLORMAPITEM0"), "0,0,0");
  // An empty map ignores writes, so COLORMAPCOUNT stays 0.
  empty.SetProperty("COLORMAPITEM0", "1,1,1");
  EXPECT_EQ(empty.COLORMAPCOUNT, 0);
}

TEST(IOParamsLinkedSetters, OrientationsThumbnailsAndCounts) {
  TIOParamsVals p;
  // The TIFF and EXIF orientations track each other, whichever setter is called.
  p.SetEXIF_ORIENTATION(6);
  EXPECT_EQ(p.TIFF_ORIENTATION, 6);
  p.SetTIFF_ORIENTATION(3);
  EXPECT_EQ(p.EXIF_ORIENTATION, 3);
  p.SetGetThumbnail(true);
  EXPECT_TRUE(p.JPEG_GETEXIFTHUMBNAIL && p.RAW_GETEXIFTHUMBNAIL && p.GETTHUMBNAIL);
  // Clearing JPEG's flag also clears GETTHUMBNAIL, but RAW's flag stays set.
  p.SetJPEG_GETEXIFTHUMBNAIL(false);
  EXPECT_FALSE(p.GETTHUMBNAIL);
  EXPECT_TRUE(p.RAW_GETEXIFTHUMBNAIL);
  // One call sets four frame or image counts.
  p.SetImageCount(9);
  EXPECT_EQ(p.TIFF_IMAGECOUNT, 9);
  EXPECT_EQ(p.GIF_IMAGECOUNT, 9);
  EXPECT_EQ(p.AVI_FRAMECOUNT, 9);
  EXPECT_EQ(p.MEDIAFILE_FRAMECOUNT, 9);
  p.SetEXIF_WHITEPOINT(1, 0.5);
  EXPECT_EQ(p.GetEXIF_WHITEPOINT(1), 0.5);
  // Index 2 lies outside the white point pair, so the write is dropped and the read gives 0.
  p.SetEXIF_WHITEPOINT(2, 9.0);  // outside: ignored
  EXPECT_EQ(p.GetEXIF_WHITEPOINT(2), 0.0);
}

TEST(IOParamsDefaults, FreeStandingAndOwned) {
  // A free-standing object starts at zero resolution and size, unlike one owned by TImagingIO.
  TIOParamsVals loose;
  EXPECT_EQ(loose.DPIX, 0);
  EXPECT_EQ(loose.DPIY, 0);
  EXPECT_EQ(loose.WIDTH, 0);
  EXPECT_EQ(loose.HEIGHT, 0);
  // The inner block ends io before IEFinalize runs, so the whole life of the owned parameters
  // falls inside the initialized library.
  IEInitialize();
  {
    TImagingIO io;
    TIOParamsVals& p = io.Params();
    EXPECT_EQ(p.DPIX, 300);
    EXPECT_EQ(p.DPIY, 300);
    // Setting DPIX 300 would also set EXIF_XRESOLUTION, but the later EXIF reset puts it back to
    // 0.
    EXPECT_EQ(p.EXIF_XRESOLUTION, 0.0);  // ResetEXIF runs after the resolutions
    EXPECT_EQ(p.TIFF_ORIENTATION, 1);
    EXPECT_EQ(p.EXIF_ORIENTATION, 0);
    EXPECT_EQ(p.ICO_SIZES[0], (TIEIcoSize{64, 64}));
    EXPECT_EQ(p.ICO_BITCOUNTS[0], 8);
  }
  IEFinalize();
}

TEST(IOParamsDefaults, SetDefaultParamsKeepsOnlyWhatItShould) {
  TIOParamsVals p;
  p.CUR_XHOTSPOT = 5;
  p.CUR_YHOTSPOT = 6;
  p.JPEG_WARNINGTOT = 3;
  p.MEDIAFILE_FRAMECOUNT = 4;
  p.JPEG_QUALITY = 10;
  // SetDefaultParams restores writing choices such as the hotspots and JPEG_QUALITY 86. It leaves
  // the JPEG warning total and the media frame count as they were.
  p.SetDefaultParams();
  EXPECT_EQ(p.CUR_XHOTSPOT, 0);
  EXPECT_EQ(p.CUR_YHOTSPOT, 0);
  EXPECT_EQ(p.JPEG_QUALITY, 86);
  EXPECT_EQ(p.JPEG_WARNINGTOT, 3);
  EXPECT_EQ(p.MEDIAFILE_FRAMECOUNT, 4);
}

TEST(IOParamsResets, ResetInfoClearsMetadataAndKeepsChoices) {
  TIOParamsVals p;
  p.JPEG_QUALITY = 40;
  p.TIFF_DOCUMENTNAME = "doc";
  p.TGA_AUTHOR = "me";
  p.EXIF_HASEXIF = true;
  p.EXIF_MAKE = "Maker";
  p.GIF_COMMENTS.Add("c");
  p.PNG_TEXTKEYS.Add("k");
  p.EXIF_THUMBNAIL = std::make_unique<TIEBitmap>(2, 2, ieRGB24);
  p.SetDPIX(150);
  // ResetInfo clears metadata texts, flags, lists and the owned thumbnail, but keeps the quality
  // setting and DPIX. EXIF_XRESOLUTION goes to 0 even though SetDPIX(150) had linked it to 150.
  p.ResetInfo();
  EXPECT_EQ(p.JPEG_QUALITY, 40);
  EXPECT_EQ(p.TIFF_DOCUMENTNAME, "");
  EXPECT_EQ(p.TGA_AUTHOR, "");
  EXPECT_FALSE(p.EXIF_HASEXIF);
  EXPECT_EQ(p.EXIF_MAKE, "");
  EXPECT_EQ(p.EXIF_XRESOLUTION, 0.0);
  EXPECT_EQ(p.DPIX, 150);
  EXPECT_EQ(p.GIF_COMMENTS.Count(), 0);
  EXPECT_EQ(p.PNG_TEXTKEYS.Count(), 0);
  EXPECT_EQ(p.EXIF_THUMBNAIL, nullptr);
}

TEST(IOParamsCopies, AssignCopiesEverythingButTheWarningCounters) {
  TIOParamsVals src;
  src.JPEG_QUALITY = 55;
  src.SetDPIX(123);
  src.EXIF_XRESOLUTION = 122.5;
  src.JPEG_WARNINGTOT = 9;
  src.GIF_COMMENTS.Add("hello");
  src.TIFF_IMAGEINDEX = 1;
  src.CUR_IMAGEINDEX = 4;
  src.EXIF_XPTITLE = u"title";
  const TIERGB map[1] = {TIERGB{1, 2, 3}};
  src.SetColorMap(map, 1);
  src.EXIF_THUMBNAIL = std::make_unique<TIEBitmap>(3, 2, ieRGB24);
  TIOParamsVals dst;
  // Assign copies every field except JPEG_WARNINGTOT, which ends at 0. Owned objects such as the
  // thumbnail are duplicated rather than shared.
  dst.Assign(src);
  EXPECT_EQ(dst.JPEG_QUALITY, 55);
  EXPECT_EQ(dst.DPIX, 123);
  EXPECT_EQ(dst.EXIF_XRESOLUTION, 122.5);
  EXPECT_EQ(dst.JPEG_WARNINGTOT, 0);
  EXPECT_EQ(dst.GIF_COMMENTS.Count(), 1);
  EXPECT_EQ(dst.TIFF_IMAGEINDEX, 4);  // every index ends at the source's cursor index
  EXPECT_EQ(dst.IMAGEINDEX, 4);
  EXPECT_EQ(dst.EXIF_XPTITLE, u"title");
  EXPECT_EQ(dst.COLORMAPCOUNT, 1);
  ASSERT_NE(dst.EXIF_THUMBNAIL, nullptr);
  EXPECT_EQ(dst.EXIF_THUMBNAIL->GetWidth(), 3);
  EXPECT_NE(dst.EXIF_THUMBNAIL.get(), src.EXIF_THUMBNAIL.get());

  TIOParamsVals c;
  // AssignCompression copies compression settings like JPEG_QUALITY but no metadata, so the GIF
  // comments stay empty.
  c.AssignCompression(src);
  EXPECT_EQ(c.JPEG_QUALITY, 55);
  EXPECT_EQ(c.GIF_COMMENTS.Count(), 0);
}

// A stand-in metadata holder: the parameters own holders they only know by name.
struct FakeHolder {
  std::string text;
  // Counts Clear calls; Assign neither copies nor changes it.
  int clears = 0;
  // Only the text is copied, so CopyFrom yields an equal text in a separate object.
  void Assign(const FakeHolder& o) { text = o.text; }
  void Clear() {
    text.clear();
    ++clears;
  }
};

TEST(IOParamsHolders, ObtainCopyClearAndFree) {
  TIEHolder<FakeHolder> a, b;
  // A holder is empty, and tests false, until Obtain creates its object.
  EXPECT_FALSE(a);
  a.Obtain().text = "x";
  b.CopyFrom(a);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->text, "x");
  // CopyFrom gives b its own object rather than sharing a's.
  EXPECT_NE(a.Get(), b.Get());
  // ClearContents keeps the object but empties it through Clear.
  b.ClearContents();
  EXPECT_EQ(b->text, "");
  TIEHolder<FakeHolder> empty;
  // Copying from an empty holder frees the target's object.
  b.CopyFrom(empty);
  EXPECT_FALSE(b);
}

// The default profile is made with sRGB on first use; one already there is
// the caller's and is handed back as it is.
TEST(IOParamsHolders, DefaultProfileIsMadeOnFirstUseOnly) {
  TIOParamsVals fresh;
  // On a fresh object, GetDefaultICC has to create the profile, and it comes back already valid.
  EXPECT_TRUE(fresh.GetDefaultICC().IsValid());
  TIOParamsVals given;
  // Obtain creates an empty profile before GetDefaultICC is ever called. The getter must then
  // return that same object and leave it invalid.
  TIEICC& empty = given.DEFAULT_ICC.Obtain<TIEICC>();
  ASSERT_FALSE(empty.IsValid());
  EXPECT_EQ(&given.GetDefaultICC(), &empty);
  EXPECT_FALSE(given.GetDefaultICC().IsValid());
}

// The input profile and the annotations are made empty on first use, once;
// a read's reset frees both.
TEST(IOParamsHolders, InputProfileAndAnnotationsAreMadeEmptyOnFirstUse) {
  TIOParamsVals p;
  ASSERT_FALSE(p.INPUT_ICC);
  ASSERT_FALSE(p.TIFF_ANNOTATIONS);
  TIEICC& icc = p.GetInputICC();
  EXPECT_FALSE(icc.IsValid());
  EXPECT_EQ(p.INPUT_ICC.Get(), &icc);
  // Loading sRGB into the returned profile shows that a second call returns the same object
  // instead of making a new empty one.
  icc.LoadSRGBProfile();
  EXPECT_EQ(&p.GetInputICC(), &icc);
  EXPECT_TRUE(p.GetInputICC().IsValid()) << "a second call keeps the profile";
  TIEImagingAnnot& annot = p.GetImagingAnnot();
  EXPECT_EQ(annot.Count(), 0);
  EXPECT_EQ(p.TIFF_ANNOTATIONS.Get(), &annot);
  EXPECT_EQ(&p.GetImagingAnnot(), &annot);
  // After ResetInfo, both holders are empty, so the next getter call makes fresh empty objects.
  p.ResetInfo();
  EXPECT_FALSE(p.INPUT_ICC);
  EXPECT_FALSE(p.TIFF_ANNOTATIONS);
}

struct FileTypeCase {
  TIEFormatId id;
  const char* name;
  const char* value;
  const char* expected;
};

// FILETYPESTR combines the format's name, its extension in parentheses and a detail taken from the
// named parameter. For RAW, the camera text appears in parentheses. AVI gets no text at all.
TEST(IOParamsFileTypeStr, RecordNameExtensionAndDetail) {
  // Like the owned-defaults test, this runs between IEInitialize and IEFinalize.
  IEInitialize();
  const FileTypeCase cases[] = {
      {ioJPEG, "JPEG_COLORSPACE", "2", "JPEG Bitmap (JPG) YCbCr"},
      {ioTIFF, "TIFF_COMPRESSION", "5", "TIFF Bitmap (TIF) LZW"},
      {ioBMP, "BMP_VERSION", "3", "Windows Bitmap (BMP) OS/2 v.2"},
      {ioTGA, "TGA_COMPRESSED", "0", "Targa Bitmap (TGA) Uncompressed"},
      {ioPCX, "PCX_COMPRESSION", "0", "PaintBrush (PCX) Uncompressed"},
      {ioJ2K, "J2000_COLORSPACE", "0", "JPEG2000 Code Stream (J2K) Gray level"},
      {ioRAW, "RAW_CAMERA", "Cam X", "Camera RAW (CRW) (Cam X)"},
      {ioAVI, "JPEG_QUALITY", "1", ""},
  };
  for (const FileTypeCase& c : cases) {
    TIOParamsVals p;
    p.FILETYPE = c.id;
    p.SetProperty(c.name, c.value);
    // Failures are labelled with the format id, because several cases differ only in their format.
    EXPECT_EQ(p.GetProperty("FILETYPESTR"), c.expected) << c.id;
  }
  IEFinalize();
}

}  // namespace
