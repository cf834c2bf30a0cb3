// PostScript and PDF files against Ghostscript, qpdf and pdfimages: every
// compression for 1-bit and colour pictures, and documents of several pages,
// rasterised by gs at one pixel per point give the pictures back (JPEG within
// its loss); qpdf --check passes; pdfimages -list shows the filters.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "imageio/imageio_fixture.h"
#include "imageio/io_params.h"
#include "imageio/ps_pdf_writers.h"
#include "imageio/rgba_pictures.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_progress.h"
#include "platform/streams.h"

namespace fs = std::filesystem;

namespace {

// Fixture: each test is skipped without Ghostscript. Otherwise the IOFrameTest setup runs,
// followed by a fresh scratch directory.
class PSPDFReferenceTest : public IOFrameTest {
 protected:
  void SetUp() override {
    if (!testsupport::HaveTool("gs")) GTEST_SKIP() << "gs (ghostscript) is not installed";
    IOFrameTest::SetUp();
    dir_ = testsupport::MakeTempDir("pspdf");
  }
  fs::path dir_;
};

// The seed shifts the pattern, so the three pages of a document differ and a swapped or repeated
// page is detected.
std::unique_ptr<TIEBitmap> Picture(int w, int h, bool bw, int seed) {
  auto b = std::make_unique<TIEBitmap>(w, h, bw ? ieBW1 : ieRGB24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (bw)
        b->SetPixelBW(x, y, ((x + seed) / 5 + y / 3) % 3 != 0);
      else  // smooth, so that JPEG keeps it close
        b->SetPixelRGB24(x, y, TIERGB{uint8_t(100 + 2 * y + seed), uint8_t(3 * x), uint8_t(200 - x - y)});
    }
  return b;
}

// A binary PPM as gs writes it (with a comment line in its header).
rgba::Picture ReadPpm(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string token;
  std::vector<int> numbers;
  in >> token;
  if (token != "P6") return {};
  // Width, height and maxval are read as whitespace-separated tokens. A token starting with '#'
  // begins a comment, and the rest of that line is discarded.
  while (numbers.size() < 3 && in >> token) {
    if (token[0] == '#') {
      std::getline(in, token);
      continue;
    }
    numbers.push_back(std::stoi(token));
  }
  // Exactly one whitespace byte separates maxval from the binary pixels, and it is consumed here.
  in.get();
  // Only maxval 255 is accepted. Anything else gives an empty picture, whose size then fails to
  // match in Differ.
  if (numbers.size() < 3 || numbers[2] != 255) return {};
  // Alpha is pre-filled with 255, and each read below fills only the first three bytes of a pixel.
  rgba::Picture p{numbers[0], numbers[1], std::vector<uint8_t>(size_t(numbers[0]) * size_t(numbers[1]) * 4, 255)};
  for (int i = 0; i < p.width * p.height; ++i) in.read(reinterpret_cast<char*>(&p.data[size_t(i) * 4]), 3);
  return p;
}

// gs's rendering of every page at 72 dpi (one pixel per point).
std::vector<rgba::Picture> Rasterise(const fs::path& file, int w, int h, bool ps) {
  // gs replaces %d with the page number, starting at 1.
  const fs::path pattern = file.parent_path() / (file.stem().string() + "-%d.ppm");
  std::string cmd = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r72 ";
  // For PostScript, the device is fixed at the paper size in points, so the output is w x h
  // pixels. PDF pages take their size from the file.
  if (ps) cmd += "-dDEVICEWIDTHPOINTS=" + std::to_string(w) + " -dDEVICEHEIGHTPOINTS=" + std::to_string(h) + " -dFIXEDMEDIA ";
  cmd += "-o '" + pattern.string() + "' '" + file.string() + "' 2>&1";
  std::string out;
  EXPECT_EQ(testsupport::RunCommand(cmd, &out), 0) << out;
  std::vector<rgba::Picture> pages;
  // Consecutive page files are read until the first missing number. Because of this, each case
  // writes a differently named document, so no pages from an earlier one are counted.
  for (int i = 1;; ++i) {
    const fs::path p = file.parent_path() / (file.stem().string() + "-" + std::to_string(i) + ".ppm");
    if (!fs::exists(p)) break;
    pages.push_back(ReadPpm(p));
  }
  return pages;
}

// Pixels farther apart than the tolerance on any channel.
int Differ(TIEBitmap& b, const rgba::Picture& p, int tolerance) {
  // A size mismatch returns -1, so an expectation of 0 differing pixels fails.
  if (p.width != b.GetWidth() || p.height != b.GetHeight()) return -1;
  int n = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const TIERGB c = b.GetPixelAsRGB(x, y);
      const uint8_t* q = p.At(x, y);
      // Only the colour channels are compared. A pixel counts once, however many channels differ.
      n += std::abs(c.r - q[0]) > tolerance || std::abs(c.g - q[1]) > tolerance || std::abs(c.b - q[2]) > tolerance;
    }
  return n;
}

// Writes the pages as one document. PostScript goes through begin, add and end, with the stream
// given at every step. The PDF state collects the pages and writes everything when it is saved.
void Save(const fs::path& file, const std::vector<TIEBitmap*>& pages, TIOParamsVals& p, bool ps) {
  TMemoryStream s;
  bool aborted = false;
  TIEProgressRec r;
  r.Aborting = &aborted;
  if (ps) {
    auto state = BeginPSDocument(s, p);
    for (TIEBitmap* b : pages) AddPSPage(*state, s, *b, r, p);
    EndPSDocument(std::move(state), s, &r);
  } else {
    auto state = CreatePDFDocument();
    for (TIEBitmap* b : pages) AddPDFPage(*state, *b, p, r);
    SavePDFDocument(std::move(state), s, p, r);
  }
  ASSERT_FALSE(aborted);
  // The file is written to disk only after the whole document is in memory.
  s.SaveToFile(file);
}

TEST_F(PSPDFReferenceTest, EveryCompressionAndSeveralPagesRasteriseToThePictures) {
  // The paper equals the picture size in points, so at 72 dpi each page rasterises to 48 x 36
  // pixels.
  const int w = 48, h = 36;
  struct Case {
    bool ps, bw;
    int compression;
    int tolerance;
    const char* filter;  // pdfimages' name of the encoding
  };
  // Compression codes differ between the writers: PostScript uses 0 to 3, PDF 0 to 5. Only the
  // colour JPEG cases (PS 3 and PDF 4) have a tolerance, 24. A PDF 1-bit picture with code 3 is
  // expected as CCITT.
  const Case cases[] = {
      {true, true, 0, 0, ""},   {true, true, 1, 0, ""},    {true, true, 2, 0, ""},      {true, true, 3, 0, ""},
      {true, false, 0, 0, ""},  {true, false, 3, 24, ""},
      {false, true, 0, 0, "image"}, {false, true, 1, 0, "image"}, {false, true, 2, 0, "ccitt"},
      {false, true, 3, 0, "ccitt"}, {false, true, 5, 0, "image"}, {false, false, 0, 0, "image"},
      {false, false, 4, 24, "jpeg"}, {false, false, 5, 0, "image"},
  };
  int index = 0;
  for (const Case& c : cases) {
    const std::string name = std::string(c.ps ? "ps" : "pdf") + (c.bw ? " 1-bit" : " colour") + " compression " +
                             std::to_string(c.compression);
    TIOParamsVals p;
    p.PS_PAPERWIDTH = p.PDF_PAPERWIDTH = w;
    p.PS_PAPERHEIGHT = p.PDF_PAPERHEIGHT = h;
    (c.ps ? p.PS_COMPRESSION : p.PDF_COMPRESSION) = uint8_t(c.compression);
    // Quality 95 is set so the JPEG cases stay within their tolerance.
    p.JPEG_QUALITY = 95;
    std::vector<std::unique_ptr<TIEBitmap>> pictures;
    // The seeds are 0, 7 and 14, one per page.
    for (int k = 0; k < 3; ++k) pictures.push_back(Picture(w, h, c.bw, 7 * k));
    const fs::path file = dir_ / ("doc" + std::to_string(index++) + (c.ps ? ".ps" : ".pdf"));
    Save(file, {pictures[0].get(), pictures[1].get(), pictures[2].get()}, p, c.ps);
    const std::vector<rgba::Picture> pages = Rasterise(file, w, h, c.ps);
    ASSERT_EQ(pages.size(), 3u) << name;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(Differ(*pictures[size_t(k)], pages[size_t(k)], c.tolerance), 0) << name << ", page " << k + 1;
    // qpdf and pdfimages check only the PDF documents.
    if (c.ps) continue;
    if (testsupport::HaveTool("qpdf")) {
      std::string check;
      EXPECT_EQ(testsupport::RunCommand("qpdf --check '" + file.string() + "' 2>&1", &check), 0) << name << "\n" << check;
    }
    if (testsupport::HaveTool("pdfimages")) {
      std::string out;
      ASSERT_EQ(testsupport::RunCommand("pdfimages -list '" + file.string() + "' 2>&1", &out), 0) << out;
      // Lines after the two header lines: page num type width height color comp bpc enc ...
      std::istringstream lines(out);
      std::string line;
      // The two header lines of the listing are skipped.
      std::getline(lines, line);
      std::getline(lines, line);
      int images = 0;
      while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string page, num, type, width, height, color, comp, bpc, enc;
        f >> page >> num >> type >> width >> height >> color >> comp >> bpc >> enc;
        EXPECT_EQ(enc, c.filter) << name;
        // 1-bit pictures must keep one bit per component under every filter; colour pictures must
        // keep eight.
        EXPECT_EQ(bpc, c.bw ? "1" : "8") << name;
        ++images;
      }
      EXPECT_EQ(images, 3) << name;
    }
  }
}

}  // namespace
