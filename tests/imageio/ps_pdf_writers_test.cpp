// The PostScript and PDF writers: the page count line of a document of
// several pages, placement and scale on the paper, the forms each compression
// takes for 1-bit and colour pictures, the information dictionary, the date
// texts, and streams that do not take the bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imageio/codec_run.h"
#include "imageio/imageio_fixture.h"
#include "imageio/io_params.h"
#include "imageio/jpeg_codec.h"
#include "imageio/ps_pdf_writers.h"
#include "imaging/ie_bitmap.h"

namespace {

class PSPDFWritersTest : public IOFrameTest {};

// In the 1-bit picture, a pixel is set when x/3 + y/2 is even. Colour channels come from x*7, y*5
// and x*y, wrapped by the byte casts.
std::unique_ptr<TIEBitmap> Picture(int w, int h, bool bw) {
  auto b = std::make_unique<TIEBitmap>(w, h, bw ? ieBW1 : ieRGB24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (bw)
        b->SetPixelBW(x, y, (x / 3 + y / 2) % 2 == 0);
      else
        b->SetPixelRGB24(x, y, TIERGB{uint8_t(x * 7), uint8_t(y * 5), uint8_t(x * y)});
    }
  return b;
}

std::string Text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// These helpers encode a single page into memory and return it as text. The abort flag is reported
// only when a pointer is given.
std::string PS(TIEBitmap& b, TIOParamsVals& p, bool* aborted = nullptr) {
  return Text(WriteBytes([&](TStream& s, TIEProgressRec& r) { EncodePS(s, b, p, r); }, aborted));
}
std::string PDF(TIEBitmap& b, TIOParamsVals& p, bool* aborted = nullptr) {
  return Text(WriteBytes([&](TStream& s, TIEProgressRec& r) { EncodePDF(s, b, p, r); }, aborted));
}

TEST_F(PSPDFWritersTest, ThreePagesCountInTheHeaderLine) {
  TIOParamsVals p;
  p.PS_TITLE = "Pages";
  auto b = Picture(8, 6, false);
  TMemoryStream s;
  bool aborted = false;
  TIEProgressRec r;
  r.Aborting = &aborted;
  auto state = BeginPSDocument(s, p);
  // Snapshot of the header exactly as BeginPSDocument left it, before any page is added.
  const std::string header(reinterpret_cast<const char*>(s.Memory()), size_t(s.Size()));
  for (int i = 0; i < 3; ++i) AddPSPage(*state, s, *b, r, p);
  EndPSDocument(std::move(state), s, &r);
  ASSERT_FALSE(aborted);
  const std::string out(reinterpret_cast<const char*>(s.Memory()), size_t(s.Size()));
  EXPECT_NE(out.find("%%Pages: 3     \r\n"), std::string::npos);
  std::string expectedHeader = header;
  // The count sits in a 15-character space-padded field, so EndPSDocument can overwrite it in
  // place without moving later bytes. Patching the snapshot must therefore reproduce the start of
  // the final output.
  const size_t at = expectedHeader.find("%%Pages: 0     ");
  ASSERT_NE(at, std::string::npos);
  expectedHeader.replace(at, 15, "%%Pages: 3     ");
  EXPECT_EQ(out.substr(0, header.size()), expectedHeader) << "the rest of the header is unchanged";
  for (const char* page : {"%%Page: 1 1\r\n", "%%Page: 2 2\r\n", "%%Page: 3 3\r\n"})
    EXPECT_NE(out.find(page), std::string::npos) << page;
  // 23 bytes are the three CRLF lines: 11 + 5 + 7.
  EXPECT_EQ(out.substr(out.size() - 23), "%%Trailer\r\nend\r\n%%EOF\r\n");
}

TEST_F(PSPDFWritersTest, PicturesAreScaledToThePaperAtTheTopLeft) {
  TIOParamsVals p;
  p.PDF_COMPRESSION = 0;
  // The picture is 1190 x 842 on the default 595 x 842 paper. Fitting the width halves it to 595 x
  // 421. Placed at the top, its lower edge sits at y = 842 - 421 = 421.
  auto b = Picture(1190, 842, false);
  const std::string pdf = PDF(*b, p);
  EXPECT_NE(pdf.find("stream\nq\n595 0 0 421 0 421 cm\n/lm1 Do\nQ\nendstream"), std::string::npos);
  EXPECT_NE(pdf.find("/MediaBox [0 0 595 842 ]"), std::string::npos);
  const std::string ps = PS(*b, p);
  // PostScript moves the origin to the top edge and scales by a negative height so the rows run
  // downward. The image matrix maps the 1190 x 842 samples onto the unit square.
  EXPECT_NE(ps.find("0 842 translate\r\n595 -421 scale\r\n1190 842 8\r\n[ 1190 0 0 842 0 0 ]\r\n"), std::string::npos);
}

TEST_F(PSPDFWritersTest, EachCompressionWritesItsForm) {
  struct Case {
    const char* name;
    bool bw, pdf;
    int compression;
    std::vector<const char*> present, absent;
  };
  // PostScript 1-bit JPEG falls back to run-length, and colour CCITT becomes run-length decoding
  // with a string read per call. PDF colour Group 4 and the unknown code 9 are written
  // uncompressed, so the length is 40 * 30 * 3 = 3600.
  const Case cases[] = {
      {"PS 1-bit run-length", true, false, 0, {"/RunLengthDecode filter\r\n", "\r\nimage\r\n"}, {"CCITT"}},
      {"PS 1-bit Group 4", true, false, 1, {"<< /K -1 /BlackIs1 true /Columns 40 /Rows 30 ", "/CCITTFaxDecode filter"}, {}},
      {"PS 1-bit Group 3", true, false, 2, {"<< /K 1 /BlackIs1 true"}, {}},
      {"PS 1-bit JPEG falls back to run-length", true, false, 3, {"/RunLengthDecode filter\r\n"}, {"DCTDecode"}},
      {"PS colour JPEG", false, false, 3, {"<< >> /DCTDecode filter\r\nfalse 3\r\n"}, {"rstr"}},
      {"PS colour CCITT takes three strings", false, false, 1,
       {"/rstr 40 string def", "{currentfile /ASCII85Decode filter /RunLengthDecode filter bstr readstring pop}",
        "true 3\r\n"},
       {"CCITT"}},
      {"PDF 1-bit none", true, true, 0, {"/ColorSpace /DeviceGray", "/BitsPerComponent 1"}, {"/Filter"}},
      {"PDF 1-bit run-length", true, true, 1, {"/Filter [/RunLengthDecode ]"}, {}},
      {"PDF 1-bit Group 4", true, true, 2, {"/Filter /CCITTFaxDecode", "/K -1"}, {}},
      {"PDF 1-bit JPEG is Group 3", true, true, 4, {"/Filter /CCITTFaxDecode", "/K 1\n"}, {"DCT"}},
      {"PDF 1-bit LZW", true, true, 5, {"/Filter /LZWDecode"}, {}},
      {"PDF colour Group 4 is uncompressed", false, true, 2, {"/ColorSpace /DeviceRGB", "/Length 3600"}, {"/Filter"}},
      {"PDF colour JPEG", false, true, 4, {"/Filter /DCTDecode"}, {}},
      {"PDF colour LZW", false, true, 5, {"/Filter /LZWDecode"}, {}},
      {"PDF unknown compression is none", false, true, 9, {"/Length 3600"}, {"/Filter"}},
  };
  for (const Case& c : cases) {
    TIOParamsVals p;
    auto b = Picture(40, 30, c.bw);
    if (c.pdf)
      p.PDF_COMPRESSION = uint8_t(c.compression);
    else
      p.PS_COMPRESSION = uint8_t(c.compression);
    bool aborted = false;
    const std::string out = c.pdf ? PDF(*b, p, &aborted) : PS(*b, p, &aborted);
    ASSERT_FALSE(aborted) << c.name;
    for (const char* s : c.present) EXPECT_NE(out.find(s), std::string::npos) << c.name << ": " << s;
    for (const char* s : c.absent) EXPECT_EQ(out.find(s), std::string::npos) << c.name << ": " << s;
    // The writers also store the depth they wrote in the parameters: 1 for 1-bit pictures, 8 for
    // colour.
    EXPECT_EQ(p.BITSPERSAMPLE, c.bw ? 1 : 8) << c.name;
  }
}

// The keys of the first image dictionary of a PDF, in the order written.
std::vector<std::string> ImageKeys(const std::string& pdf) {
  std::vector<std::string> keys;
  size_t i = pdf.find("<< /Type /XObject");
  if (i == std::string::npos) return keys;
  // Skipping three characters passes "<< " and lands on "/Type", which is taken as the first key.
  i += 3;
  int depth = 1;
  // A name counts as a key only at the start of a line at depth 1. Values such as /XObject and the
  // keys inside nested dictionaries are skipped, so "/Filter /CCITTFaxDecode" yields only Filter.
  bool atKey = true;
  while (i < pdf.size() && depth > 0) {
    if (pdf.compare(i, 2, "<<") == 0) {
      ++depth, i += 2;
    } else if (pdf.compare(i, 2, ">>") == 0) {
      --depth, i += 2;
    } else if (depth == 1 && atKey && pdf[i] == '/') {
      // A key is expected to be followed by a space, which ends its name.
      const size_t end = pdf.find(' ', i);
      keys.push_back(pdf.substr(i + 1, end - i - 1));
      atKey = false;
      i = end;
    } else {
      if (depth == 1 && pdf[i] == '\n') atKey = true;
      ++i;
    }
  }
  return keys;
}

TEST_F(PSPDFWritersTest, ImageDictionaryStartsWithItsKindAndEndsWithItsSize) {
  using Keys = std::vector<std::string>;
  struct Case {
    const char* name;
    bool bw;
    int compression;
    Keys keys;
  };
  const Case cases[] = {
      {"1-bit none", true, 0, {"Type", "Subtype", "Length", "ColorSpace", "BitsPerComponent", "Width", "Height"}},
      {"1-bit Group 4", true, 2,
       {"Type", "Subtype", "Length", "Filter", "DecodeParms", "ColorSpace", "BitsPerComponent", "Width", "Height"}},
      {"1-bit run-length", true, 1,
       {"Type", "Subtype", "Length", "Filter", "ColorSpace", "BitsPerComponent", "Width", "Height"}},
      {"colour JPEG", false, 4,
       {"Type", "Subtype", "Length", "Filter", "ColorSpace", "BitsPerComponent", "Width", "Height"}},
      {"colour LZW", false, 5,
       {"Type", "Subtype", "Length", "Filter", "ColorSpace", "BitsPerComponent", "Width", "Height"}},
  };
  for (const Case& c : cases) {
    TIOParamsVals p;
    p.PDF_COMPRESSION = uint8_t(c.compression);
    auto b = Picture(40, 30, c.bw);
    const std::string pdf = PDF(*b, p);
    EXPECT_EQ(ImageKeys(pdf), c.keys) << c.name;
    // Width and Height must close the dictionary, and the stream must follow it directly.
    EXPECT_NE(pdf.find("/Width 40\n/Height 30\n>>\nstream\n"), std::string::npos) << c.name;
  }
}

TEST_F(PSPDFWritersTest, InformationDictionaryHoldsOnlyTheTextsGiven) {
  TIOParamsVals p;
  p.PDF_AUTHOR = "An (author)";
  auto b = Picture(4, 4, false);
  const std::string pdf = PDF(*b, p);
  EXPECT_EQ(pdf.find("/Title"), std::string::npos);
  // The parentheses are escaped with backslashes, as PDF literal strings require.
  EXPECT_NE(pdf.find("/Author (An \\(author\\))"), std::string::npos);
  // A creation date is written even though none was given.
  EXPECT_NE(pdf.find("/CreationDate (D:"), std::string::npos);
}

TEST_F(PSPDFWritersTest, EncoderFailuresGoOnToTheCaller) {
  // Wider than a JPEG may be: the JPEG writer's exception leaves both writers.
  auto wide = Picture(70000, 1, false);
  TIOParamsVals p;
  p.PS_COMPRESSION = 3;
  p.PDF_COMPRESSION = 4;
  EXPECT_THROW(PS(*wide, p), EIEJpegException);
  EXPECT_THROW(PDF(*wide, p), EIEJpegException);

  // A raised abort flag keeps neither the page nor the document back.
  auto b = Picture(8, 6, false);
  TIOParamsVals q;
  q.PDF_COMPRESSION = 0;
  TMemoryStream s;
  // The flag is raised before writing starts.
  bool aborted = true;
  TIEProgressRec r;
  r.Aborting = &aborted;
  // Despite the flag, the writer must emit the image dictionary, the page content and the end
  // marker.
  EncodePDF(s, *b, q, r);
  const std::string pdf(reinterpret_cast<const char*>(s.Memory()), size_t(s.Size()));
  EXPECT_NE(pdf.find("/Width 8"), std::string::npos);
  EXPECT_NE(pdf.find("/lm1 Do"), std::string::npos);
  EXPECT_NE(pdf.find("%%EOF"), std::string::npos);
}

TEST_F(PSPDFWritersTest, DatesInTheirFileForms) {
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from zero, as std::tm defines them.
  t.tm_year = 125, t.tm_mon = 11, t.tm_mday = 5, t.tm_wday = 5, t.tm_hour = 9, t.tm_min = 4, t.tm_sec = 3;
  // The PostScript form is weekday, month, zero-padded day, time and year. The PDF form is "D:"
  // followed by the digits of year, month, day, hour, minute and second.
  EXPECT_EQ(PSDateText(t), "Fri Dec 05 09:04:03 2025");
  EXPECT_EQ(PDFDateText(t), "D:20251205090403");
}

TEST_F(PSPDFWritersTest, ShortWritesSetTheAbortFlag) {
  auto b = Picture(60, 40, false);
  // Three room sizes make the stream run short at different depths of each document, and every one
  // must be reported.
  for (int64_t room : {int64_t(10), int64_t(400), int64_t(2000)}) {
    TIOParamsVals p;
    TFullStream ps(room), pdf(room);
    bool a1 = false, a2 = false;
    TIEProgressRec r1, r2;
    r1.Aborting = &a1;
    r2.Aborting = &a2;
    // Each writer gets its own stream and flag, so a report from one cannot satisfy the other's
    // expectation.
    EncodePS(ps, *b, p, r1);
    EncodePDF(pdf, *b, p, r2);
    EXPECT_TRUE(a1) << "PostScript, room " << room;
    EXPECT_TRUE(a2) << "PDF, room " << room;
  }
}

}  // namespace
