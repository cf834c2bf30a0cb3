// The reader family's format list, the picture registry it fills and the
// base class of the readers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "formats/file_format_list.h"
#include "formats/graphic_classes.h"
#include "formats/photoshop_reader.h"
#include "formats/psd_test_writer.h"
#include "formats/reader_support.h"
#include "imageio/imageio_init.h"
#include "platform/streams.h"

namespace {

namespace fs = std::filesystem;

// Each test starts from a freshly registered family. TearDown unregisters until the global list is
// null because registration is counted per start-up; otherwise a test that registers again would
// leave the list, and its picture-registry entries, in place for the next test.
class FormatList : public ::testing::Test {
 protected:
  void SetUp() override { RegisterGraphicReaderFormats(); }
  void TearDown() override {
    while (GraphicFormatList) UnregisterGraphicReaderFormats();
  }
  // Filters the picture registry by class pointer, not by name, and keeps registry order. An empty
  // result means the class has no extension left there.
  std::vector<std::string> ExtensionsOf(const TGraphicClass& c) {
    std::vector<std::string> out;
    for (const TPictureFormat& f : PictureFormats())
      if (f.GraphicClass == &c) out.push_back(f.Extension);
    return out;
  }
};

TEST_F(FormatList, HoldsTheFamilysExtensionsInOrder) {
  // These are 39 extensions in three rows of 13. The list and the registry must agree in count and
  // order, and the index lookups in the next test rely on that.
  const std::vector<std::string> expected = {
      "bmp", "ico", "wmf", "emf", "jfif", "jpg", "jpe", "jpeg", "rle", "dib", "win", "vst", "vda",
      "tga", "icb", "tiff", "tif", "fax", "eps", "pcx", "pcc", "scr", "rpf", "rla", "sgi", "rgba",
      "rgb", "bw", "psd", "pdd", "ppm", "pgm", "pbm", "cel", "pic", "pcd", "cut", "psp", "png"};
  std::vector<std::string> listed;
  for (const auto& e : GraphicFormatList->Extensions()) listed.push_back(e->Extension);
  EXPECT_EQ(listed, expected);
  std::vector<std::string> registered;
  for (const TPictureFormat& f : PictureFormats()) registered.push_back(f.Extension);
  EXPECT_EQ(registered, expected);
}

TEST_F(FormatList, DescriptionsAndClasses) {
  struct Case {
    const char* extension;
    const char* description;  // as the picture registry shows it
    const TGraphicClass* cls;
    TFormatKinds kinds;
  };
  // Several classes cover more than one extension (bmp and dib share the bitmap class; fax belongs
  // to the TIFF class). The kinds are flags combined with |, so fax checks both raster and
  // multi-image.
  const std::vector<Case> cases = {
      {"bmp", "Windows bitmaps", &BitmapGraphicClass(), fkRaster},
      {"emf", "Windows enhanced meta files", &MetafileGraphicClass(), fkVector},
      {"wmf", "Windows metafiles", &MetafileGraphicClass(), fkVector},
      {"jpg", "JPG images", &JPEGGraphicClass(), fkRaster},
      {"dib", "Device independant Windows bitmaps", &BitmapGraphicClass(), fkRaster},
      {"icb", "Truevision images", &TargaGraphicClass(), fkRaster},
      {"fax", "GFI fax images", &TIFFGraphicClass(), fkRaster | fkMultiImage},
      {"pcc", "ZSoft Paintbrush images", &PCXGraphicClass(), fkRaster},
      {"bw", "SGI black/white images", &SGIGraphicClass(), fkRaster},
      {"pdd", "Photoshop images", &PSDGraphicClass(), fkRaster | fkLayered},
      {"pgm", "Portable gray map images", &PPMGraphicClass(), fkRaster},
      {"pic", "Autodesk images", &AutodeskGraphicClass(), fkRaster},
      {"pcd", "Kodak Photo-CD images", &PCDGraphicClass(), fkRaster},
      {"cut", "Dr. Halo images", &CUTGraphicClass(), fkRaster},
      {"psp", "Paintshop Pro images", &PSPGraphicClass(), fkRaster | fkVector},
      {"png", "Portable network graphic images", &PNGGraphicClass(), fkRaster},
  };
  // Taken once. An index from GraphicFormatList is used directly into this copy, which holds only
  // because both keep the same order.
  const std::vector<TPictureFormat> formats = PictureFormats();
  for (const Case& c : cases) {
    const int i = GraphicFormatList->IndexOfExtension(c.extension);
    ASSERT_GE(i, 0) << c.extension;
    EXPECT_EQ(GraphicFormatList->Extensions()[size_t(i)]->ClassReference->GraphicClass, c.cls) << c.extension;
    EXPECT_EQ(GraphicFormatList->Extensions()[size_t(i)]->FormatTypes, c.kinds) << c.extension;
    EXPECT_EQ(formats[size_t(i)].Description, c.description) << c.extension;
    EXPECT_EQ(PictureClassOfExtension(c.extension), c.cls) << c.extension;
  }
  // Extension lookup ignores case, and an empty or unknown extension gives -1 rather than
  // throwing.
  EXPECT_EQ(GraphicFormatList->IndexOfExtension("PSD"), GraphicFormatList->IndexOfExtension("psd"));
  EXPECT_EQ(GraphicFormatList->IndexOfExtension(""), -1);
  EXPECT_EQ(GraphicFormatList->IndexOfExtension("xyz"), -1);
  // The registry lookup also accepts a leading dot and upper case.
  EXPECT_EQ(PictureClassOfExtension(".TGA"), &TargaGraphicClass());
  const int targa = GraphicFormatList->IndexOfClass(&TargaGraphicClass());
  ASSERT_GE(targa, 0);
  // The Targa class carries five extensions: win, vst, vda, tga and icb.
  EXPECT_EQ(GraphicFormatList->Classes()[size_t(targa)]->Count, 5);
  // Filter entries are joined by ";;" in the form "Description (*.ext)".
  EXPECT_NE(PictureFilter().find(";;Photoshop images (*.psd)"), std::string::npos);
}

TEST_F(FormatList, RegisteringAnExtensionTwice) {
  try {
    // Without the replace flag, an extension already listed is refused with EInvalidGraphic,
    // whatever class is given.
    GraphicFormatList->RegisterFileFormat("png", "", "", fkRaster, false, &PNGGraphicClass());
    ADD_FAILURE() << "registered twice";
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Attempt to register png twice.");
  }
  // With replace, the extension moves to the other class; a class whose last
  // extension leaves goes.
  GraphicFormatList->RegisterFileFormat("png", "", "", fkRaster, true, &PSDGraphicClass());
  // png was the PNG class's only extension, so moving it removed the class from both the list and
  // the picture registry.
  EXPECT_EQ(GraphicFormatList->IndexOfClass(&PNGGraphicClass()), -1);
  EXPECT_EQ(PictureClassOfExtension("png"), &PSDGraphicClass());
  EXPECT_FALSE(PictureClassRegistered(&PNGGraphicClass()));
  // An empty extension adds no entry and does not bring the class back.
  GraphicFormatList->RegisterFileFormat("", "", "", fkRaster, false, &PNGGraphicClass());  // empty: nothing
  EXPECT_EQ(GraphicFormatList->IndexOfClass(&PNGGraphicClass()), -1);
}

TEST_F(FormatList, ReplacingAnExtensionRegistersItWithTheDescriptionGivenNow) {
  struct Case {
    const char* extension;
    const char* individual;
    const TGraphicClass* cls;
    const char* description;  // shown by the picture registry afterwards
  };
  // An extension listed with its own description, replaced with another one
  // or with none (then the class's common description). The registry gets
  // the extension as it is given now, also in another case than the listed.
  const std::vector<Case> cases = {
      {"jpg", "Joint pictures", &JPEGGraphicClass(), "Joint pictures"},
      {"emf", "", &BitmapGraphicClass(), "Windows bitmaps"},
      {"fax", "Fax pages", &PCXGraphicClass(), "Fax pages"},
      {"TIF", "Tagged pages", &PCXGraphicClass(), "Tagged pages"},
      {"Bw", "", &TIFFGraphicClass(), "Tagged image file format images"},
  };
  // Each call passes replace as true. An empty individual description falls back to the new
  // class's common description, as for emf and Bw.
  for (const Case& c : cases) {
    GraphicFormatList->RegisterFileFormat(c.extension, "", c.individual, fkRaster, true, c.cls);
    std::string shown;
    for (const TPictureFormat& f : PictureFormats())
      if (f.Extension == c.extension && f.GraphicClass == c.cls) shown = f.Description;
    EXPECT_EQ(shown, c.description) << c.extension;
    EXPECT_EQ(PictureClassOfExtension(c.extension), c.cls) << c.extension;
  }
}

TEST(PictureClasses, ThePNGClassRegistersItselfBeforeTheFamily) {
  // Registration counts start-ups, so the second call adds no second entry. The PNG class lists
  // its extension in upper case.
  RegisterPngPictureClass();
  RegisterPngPictureClass();  // a second start-up only counts
  bool listed = false;
  for (const TPictureFormat& f : PictureFormats())
    listed |= f.Extension == "PNG" && f.Description == "Portable Network Graphics" &&
              f.GraphicClass == &PngImageGraphicClass();
  EXPECT_TRUE(listed);
  EXPECT_EQ(PictureClassOfExtension("png"), &PngImageGraphicClass());
  // The family's reader, registered next, answers PNG files.
  RegisterGraphicReaderFormats();
  // Lookup answers with the class registered last for an extension, here the family's reader over
  // the PNG class.
  EXPECT_EQ(PictureClassOfExtension("png"), &PNGGraphicClass());
  UnregisterGraphicReaderFormats();
  UnregisterPngPictureClass();
  // Two registrations need two unregistrations before the class leaves the registry.
  EXPECT_TRUE(PictureClassRegistered(&PngImageGraphicClass())) << "one registration is left";
  UnregisterPngPictureClass();
  EXPECT_FALSE(PictureClassRegistered(&PngImageGraphicClass()));
}

TEST_F(FormatList, UnregisteringExtensionsAndClasses) {
  // The bitmap class had bmp, rle and dib, so removing rle leaves a count of 2.
  GraphicFormatList->UnregisterFileFormat("rle", &BitmapGraphicClass());
  EXPECT_EQ(GraphicFormatList->IndexOfExtension("rle"), -1);
  EXPECT_EQ(GraphicFormatList->Classes()[size_t(GraphicFormatList->IndexOfClass(&BitmapGraphicClass()))]->Count, 2);
  // The class still has extensions, so the picture registry is not touched.
  EXPECT_EQ(PictureClassOfExtension("rle"), &BitmapGraphicClass());

  GraphicFormatList->UnregisterFileFormat("nothing", &BitmapGraphicClass());  // not listed: nothing
  // An empty extension removes every extension of the given class, here all five Targa ones, and
  // with them the class itself.
  GraphicFormatList->UnregisterFileFormat("", &TargaGraphicClass());
  for (const char* ext : {"win", "vst", "vda", "tga", "icb"}) EXPECT_EQ(GraphicFormatList->IndexOfExtension(ext), -1) << ext;
  EXPECT_EQ(GraphicFormatList->IndexOfClass(&TargaGraphicClass()), -1);
  EXPECT_TRUE(ExtensionsOf(TargaGraphicClass()).empty());
  // The 39 extensions, less rle and the five Targa ones, leave 33.
  EXPECT_EQ(GraphicFormatList->Extensions().size(), 33u);
  GraphicFormatList->UnregisterFileFormat("bmp", &BitmapGraphicClass());
  GraphicFormatList->UnregisterFileFormat("dib", &BitmapGraphicClass());
  EXPECT_EQ(GraphicFormatList->IndexOfClass(&BitmapGraphicClass()), -1);
  EXPECT_TRUE(ExtensionsOf(BitmapGraphicClass()).empty()) << "the last extension takes the class out";
}

TEST_F(FormatList, FinalisationLeavesNoClassBehind) {
  // The fixture's SetUp was the first start-up and this is a second. The first unregistration only
  // lowers the count, and the second tears the list down, so TearDown's loop has nothing left to
  // do.
  RegisterGraphicReaderFormats();  // a second start-up only counts
  UnregisterGraphicReaderFormats();
  ASSERT_NE(GraphicFormatList, nullptr) << "the first start-up still holds the list";
  EXPECT_FALSE(PictureFormats().empty());
  UnregisterGraphicReaderFormats();
  EXPECT_EQ(GraphicFormatList, nullptr);
  EXPECT_TRUE(PictureFormats().empty());
}

// LoadPictureFile chooses the class from the extension without regard to case, as "a.PSD" shows.
TEST_F(FormatList, LoadingPicturesByExtension) {
  IEInitialize();
  const fs::path dir = testsupport::MakeTempDir("registry");
  psdtest::Spec s;
  // Three planes of 12 samples make a picture 4 pixels wide, the width checked below. Pixel (2, 0)
  // takes sample 2 of each plane: 3, 50 and 60.
  s.planes = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, std::vector<uint16_t>(12, 50), std::vector<uint16_t>(12, 60)};
  const psdtest::Bytes psd = psdtest::Make(s);
  std::ofstream(dir / "a.PSD", std::ios::binary).write(reinterpret_cast<const char*>(psd.data()), long(psd.size()));
  auto picture = LoadPictureFile(dir / "a.PSD");
  ASSERT_EQ(picture->Width(), 4);
  EXPECT_EQ(picture->GetPixel(2, 0), RGB(3, 50, 60));
  // A plain bitmap goes through the input/output component.
  TBitmap bmp(3, 2);
  bmp.SetPixel(1, 1, clRed);
  bmp.SaveToFile(dir / "b.bmp");
  picture = LoadPictureFile(dir / "b.bmp");
  EXPECT_EQ(picture->GetPixel(1, 1), clRed);
  struct Refusal {
    const char* name;
    const char* message;
  };
  std::ofstream(dir / "c.sgi") << "x";
  std::ofstream(dir / "d.xyz") << "x";
  std::ofstream(dir / "e.psd") << "not a photoshop file, but long enough to hold a header";
  // All three refusals surface as EInvalidGraphic: a file too short for its header, an extension
  // no class is registered for, and a wrong signature.
  for (const Refusal& r : {Refusal{"c.sgi", "Stream read error in SGI file: the file ends inside its 512-byte header, after 1 bytes."},
                           Refusal{"d.xyz", "Unknown picture file extension (.xyz)"},
                           Refusal{"e.psd", "Cannot load image. Invalid or unexpected PSD or PDD image format: the signature at byte 0 is \"not \", not \"8BPS\"."}}) {
    try {
      LoadPictureFile(dir / r.name);
      ADD_FAILURE() << r.name << ": loaded";
    } catch (const EInvalidGraphic& e) {
      EXPECT_STREQ(e.what(), r.message) << r.name;
    }
  }
  IEFinalize();
}

TEST_F(FormatList, GifFilesAreAnsweredByTheReaderRegisteredAfterTheGifClass) {
  IEInitialize();
  RegisterGIFPictureClass();
  RegisterGIFPictureClass();  // a second start-up only counts
  // Collects every registry entry for "gif" in registry order, expecting the GIF class first and
  // the imaging component's class after it.
  std::vector<const TGraphicClass*> gifClasses;
  for (const TPictureFormat& f : PictureFormats())
    if (f.Extension == "gif") {
      gifClasses.push_back(f.GraphicClass);
      EXPECT_EQ(f.Description, "GIF Image");
    }
  EXPECT_EQ(gifClasses, (std::vector<const TGraphicClass*>{&GIFGraphicClass(), &ImagingGIFGraphicClass()}));
  // Lookup takes the class registered later, whatever the case or leading dot of the query.
  EXPECT_EQ(PictureClassOfExtension(".GIF"), &ImagingGIFGraphicClass());
  const std::string filter = PictureFilter();
  int mentions = 0;
  // Counts each occurrence of "*.gif", restarting the search one character past the last hit.
  for (size_t at = filter.find("*.gif"); at != std::string::npos; at = filter.find("*.gif", at + 1)) ++mentions;
  EXPECT_EQ(mentions, 2) << "once under All, once on its own: " << filter;
  EXPECT_NE(PictureFilter().find(";;GIF Image (*.gif)"), std::string::npos);

  // Both classes read a GIF file to the same picture.
  const fs::path file = testsupport::DataDir() / "gif_image" / "interlaced.gif";
  const auto own = GIFGraphicClass().LoadFile(file);
  const auto answered = LoadPictureFile(file);
  ASSERT_FALSE(own->Empty());
  ASSERT_EQ(own->Width(), answered->Width());
  ASSERT_EQ(own->Height(), answered->Height());
  int differ = 0;
  // Counts the differing pixels instead of stopping at the first, so a failure reports how many
  // differ.
  for (int y = 0; y < own->Height(); ++y)
    for (int x = 0; x < own->Width(); ++x) differ += own->GetPixel(x, y) != answered->GetPixel(x, y);
  EXPECT_EQ(differ, 0);

  UnregisterGIFPictureClass();
  EXPECT_EQ(PictureClassOfExtension("gif"), &ImagingGIFGraphicClass()) << "still held by the first start-up";
  UnregisterGIFPictureClass();
  // Once the second unregistration brings the count to zero, no class answers gif at all.
  EXPECT_EQ(PictureClassOfExtension("gif"), nullptr);
  EXPECT_FALSE(PictureClassRegistered(&GIFGraphicClass()));
  IEFinalize();
}

// ---- the readers' base class --------------------------------------------------------------------

TEST(GraphicReader, AssignCopiesPropertiesAndPicture) {
  // Planes of constant 1, 2 and 3 give every pixel RGB(1, 2, 3).
  psdtest::Spec s;
  s.planes = {std::vector<uint16_t>(12, 1), std::vector<uint16_t>(12, 2), std::vector<uint16_t>(12, 3)};
  const psdtest::Bytes file = psdtest::Make(s);
  TMemoryStream m;
  m.Write(file.data(), int64_t(file.size()));
  m.SetPosition(0);
  TPSDGraphic a, b;
  a.LoadFromStream(m);
  // Assign copies the picture as well as the property record, so b never reads a stream of its
  // own.
  b.Assign(a);
  EXPECT_EQ(b.Width(), 4);
  EXPECT_EQ(b.GetPixel(3, 2), RGB(1, 2, 3));
  EXPECT_EQ(b.ImageProperties().Scheme, ssRGB);
  EXPECT_EQ(b.ImageProperties().ChannelCount, 3);
}

TEST(GraphicReader, StreamTestOfAFile) {
  const fs::path dir = testsupport::MakeTempDir("valid");
  psdtest::Spec s;
  s.planes.assign(3, std::vector<uint16_t>(12, 0));
  const psdtest::Bytes file = psdtest::Make(s);
  std::ofstream(dir / "x.psd", std::ios::binary).write(reinterpret_cast<const char*>(file.data()), long(file.size()));
  std::ofstream(dir / "y.psd") << "hello, not a picture at all....";
  EXPECT_TRUE(TGraphicReaderGraphic::IsValidFile<TPSDGraphic>(dir / "x.psd"));
  EXPECT_FALSE(TGraphicReaderGraphic::IsValidFile<TPSDGraphic>(dir / "y.psd"));
  // A missing file raises EFOpenError rather than returning false; only a file that opens gets the
  // stream test.
  EXPECT_THROW(TGraphicReaderGraphic::IsValidFile<TPSDGraphic>(dir / "missing.psd"), EFOpenError);
}

TEST(GraphicReader, ReadPropertiesStartsFromAClearRecord) {
  psdtest::Spec s;
  // Mode 4 with four channels is read as CMYK, the scheme checked below.
  s.mode = 4;
  s.channels = 4;
  s.planes.assign(4, std::vector<uint16_t>(12, 0));
  psdtest::Bytes file = psdtest::Make(s);
  TMemoryStream m;
  m.Write(file.data(), int64_t(file.size()));
  m.SetPosition(0);
  TPSDGraphic psd;
  ASSERT_TRUE(psd.ReadProperties(m, 0));
  EXPECT_EQ(psd.ImageProperties().Scheme, ssCMYK);
  // Only the first byte in the stream is overwritten, which breaks the signature while the rest of
  // the data stays as it was.
  file[0] = 'X';
  m.SetPosition(0);
  m.Write(file.data(), 1);
  m.SetPosition(0);
  EXPECT_FALSE(psd.ReadProperties(m, 0));
  // After a failed read the record is cleared to its defaults, not left with the CMYK values of
  // the previous call: unknown scheme, gamma 1.0 and width 0.
  EXPECT_EQ(psd.ImageProperties().Scheme, ssUnknown);
  EXPECT_FLOAT_EQ(psd.ImageProperties().Gamma, 1.0f);
  EXPECT_EQ(psd.ImageProperties().Width, 0u);
}

}  // namespace

namespace {

TEST(ReaderSupport, ByteOrderHelpers) {
  uint8_t words[6] = {1, 2, 3, 4, 5, 6};
  // The count is in words, so 2 swaps bytes 0-1 and 2-3 only.
  ReverseWords(words, 2);  // the third word stays
  EXPECT_EQ(std::vector<uint8_t>(words, words + 6), (std::vector<uint8_t>{2, 1, 4, 3, 5, 6}));
  uint8_t longs[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Each of the two 4-byte groups is reversed in place.
  ReverseLongs(longs, 2);
  EXPECT_EQ(std::vector<uint8_t>(longs, longs + 8), (std::vector<uint8_t>{4, 3, 2, 1, 8, 7, 6, 5}));
  EXPECT_EQ(ReverseLong(0x11223344u), 0x44332211u);
  const uint8_t be[4] = {0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(BigEndian16(be), 0x1234);
  EXPECT_EQ(BigEndian32(be), 0x12345678u);
  // LittleEndian16 reads the same bytes low byte first, giving 0x3412.
  EXPECT_EQ(LittleEndian16(be), 0x3412);
}

TEST(ReaderSupport, ErrorHelpers) {
  try {
    // The pieces are substituted into the message template, the compression-scheme phrase and then
    // the format name, giving the text checked below.
    RaiseGraphicErrorFmt(graphic_messages::kNotSupportedFor, {graphic_messages::kCompressionSchemeIs, "SGI"});
    ADD_FAILURE() << "nothing raised";
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Cannot load image. The compression scheme is not supported for SGI files.");
  }
  EXPECT_THROW(RaiseCompressionError("LZ77 decompression error."), EGraphicCompression);
  // A zero side is refused. 20000 x 20000, which is 400 000 000 pixels, is refused as too large,
  // while 6000 x 4000, which is 24 000 000, passes.
  EXPECT_THROW(CheckPictureSize(0, 10, "X"), EInvalidGraphic);
  EXPECT_THROW(CheckPictureSize(20000, 20000, "X"), EInvalidGraphic);
  EXPECT_NO_THROW(CheckPictureSize(6000, 4000, "X"));
}

}  // namespace
