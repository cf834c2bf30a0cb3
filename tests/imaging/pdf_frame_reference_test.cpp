// A document written with the PDF frame is accepted by qpdf.
#include <gtest/gtest.h>

#include <string>

#include "common/test_support.h"
#include "imaging/pdf_frame.h"
#include "imaging/ps_encoders.h"
#include "platform/streams.h"

namespace {

// A one-page document holding a 2 x 2 RGB picture drawn at 200 x 100 points,
// its data run-length coded and then ASCII base-85 coded, as the picture
// writers do.
// Returns the picture's object number.
int WriteSamplePDF(TStream& s) {
  // Objects are numbered by PDFAddObject in the order they are added, the catalog first, so the
  // image, its resources and the contents follow it in that order.
  TIEPDFObjectList list;
  TIEPDFPageList pages;
  PDFCreateCatalog(list);

  // Four pixels, red, green, blue and white, three bytes each: 2 x 2 x 3 = 12.
  const uint8_t rgb[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  uint8_t rle[64];
  const int rleLength = RLEEncodePS(rgb, 12, rle);
  // The string is sized by the encoder's bound, then cut to the count of characters the encoder
  // reports.
  std::string a85(static_cast<size_t>(ASCII85EncodedBound(rleLength)), '\0');
  const uint8_t* src = rle;
  char* dst = a85.data();
  // The encoder carries this line counter between calls to place its line breaks; 0 starts on a
  // fresh line.
  int counter = 0;
  a85.resize(static_cast<size_t>(ASCII85EncodeBuffer(src, rleLength, dst, counter)));

  auto* image = PDFAddObject(list, TIEPDFStreamObject::CreateFromData(a85.data(), static_cast<int32_t>(a85.size())));
  image->Dictionary->Add("Type", new TIEPDFNameObject("XObject"));
  image->Dictionary->Add("Subtype", new TIEPDFNameObject("Image"));
  image->Dictionary->Add("Width", new TIEPDFNumericObject(2));
  image->Dictionary->Add("Height", new TIEPDFNumericObject(2));
  image->Dictionary->Add("ColorSpace", new TIEPDFNameObject("DeviceRGB"));
  image->Dictionary->Add("BitsPerComponent", new TIEPDFNumericObject(8));
  // The filters are listed in decoding order, the reverse of the encoding above: base-85 text
  // first, then the run-length code.
  auto* filters = image->Dictionary->Add("Filter", new TIEPDFArrayObject);
  filters->Add(new TIEPDFNameObject("ASCII85Decode"));
  filters->Add(new TIEPDFNameObject("RunLengthDecode"));

  // Added right after the image, so the test reads it back as object imageNumber + 1.
  auto* resources = PDFAddObject(list, new TIEPDFDictionaryObject);
  auto* xobjects = resources->Add("XObject", new TIEPDFDictionaryObject);
  xobjects->Add("Im1", new TIEPDFRefObject(image->ObjectNumber, 0));
  auto* procset = resources->Add("ProcSet", new TIEPDFArrayObject);
  procset->Add(new TIEPDFNameObject("PDF"));
  procset->Add(new TIEPDFNameObject("ImageC"));

  // Save the graphics state, map the unit square to 200 x 100 points with its corner at (10.5,
  // 20), draw the picture, restore; the fractional offset exercises decimal number text.
  const std::string content = "q\n200 0 0 100 10.5 20 cm\n/Im1 Do\nQ";
  auto* contents =
      PDFAddObject(list, TIEPDFStreamObject::CreateFromData(content.data(), static_cast<int32_t>(content.size())));
  auto* media = new TIEPDFArrayObject;
  for (double v : {0.0, 0.0, 595.0, 841.89}) media->Add(new TIEPDFNumericObject(v));
  PDFCreatePage(list, pages, resources, contents->ObjectNumber, media);
  // The tree is built after its pages so it can fill in each page's Parent and its own Kids and
  // Count.
  PDFCreatePages(list, pages);

  auto* info = PDFAddObject(list, new TIEPDFDictionaryObject);
  // Parentheses and a backslash in the title exercise string escaping.
  info->Add("Title", new TIEPDFStringObject("Test (frame) \\ check"));
  info->Add("Producer", new TIEPDFStringObject("Vardo"));

  // Objects record their offsets while being written, and the cross-reference table reads those
  // offsets, so this order is required.
  PDFWriteHeader(s);
  PDFWriteObjects(s, list);
  PDFWriteXRefTrailer(s, list, *info);
  return image->ObjectNumber;
}

TEST(PDFFrameReference, QpdfAcceptsTheDocument) {
  if (!testsupport::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed; skipping the PDF check";
  const auto dir = testsupport::MakeTempDir("pdf");
  const auto path = dir / "frame.pdf";
  int imageNumber = 0;
  {
    // The stream lives only in this block, so the file is closed before qpdf opens it.
    TFileStream f(path, fmCreate);
    imageNumber = WriteSamplePDF(f);
  }
  std::string out;
  // Standard error is merged into the captured text so that warnings can be searched for.
  const int rc = testsupport::RunCommand("qpdf --check '" + path.string() + "' 2>&1", &out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("No syntax or stream encoding errors found"), std::string::npos) << out;
  EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;

  // The picture data decodes through both filters to the 12 bytes written.
  std::string raw;
  // The stream is printed after both decode filters; od -An -tu1 writes each byte as an unsigned
  // decimal without address columns.
  ASSERT_EQ(testsupport::RunCommand("qpdf --show-object=" + std::to_string(imageNumber) + " --filtered-stream-data '" + path.string() + "' | od -An -tu1", &raw), 0);
  std::string numbers;
  for (char c : raw)
    if (c != '\n') numbers.push_back(c);
  // od pads its numbers with runs of spaces; leading spaces are dropped, runs collapse to one and
  // trailing ones are cut, so "  255    0" becomes "255 0".
  std::string squeezed;
  for (char c : numbers)
    if (!(c == ' ' && (squeezed.empty() || squeezed.back() == ' '))) squeezed.push_back(c);
  while (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
  EXPECT_EQ(squeezed, "255 0 0 0 255 0 0 0 255 255 255 255");

  // The resource name reads back as the key it was written with.
  std::string resources;
  ASSERT_EQ(testsupport::RunCommand("qpdf --show-object=" + std::to_string(imageNumber + 1) + " '" + path.string() + "'",
                                    &resources),
            0);
  EXPECT_NE(resources.find("/Im1 " + std::to_string(imageNumber) + " 0 R"), std::string::npos) << resources;
}

}  // namespace
