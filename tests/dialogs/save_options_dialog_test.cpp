// The save-options dialog driven offscreen: the pages asked for, every
// control writing the parameter its format's writer reads, the preview's
// size equal to the size of the file then written, the lock and apply
// options, OK and Cancel, and the dialog reached through DoPreviews.
#include "dialogs/save_options_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <filesystem>
#include <functional>

#include "common/test_support.h"
#include "imageio/imageio_init.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "platform/bitmap.h"

namespace {

namespace fs = std::filesystem;

// A photo-like 120 x 80 picture: smooth shading with some detail, so that
// quality and compression change the size of the file.
void PaintPhoto(TBitmap& b) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(120, 80);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 120; ++x)
      b.SetPixel(x, y, TColor(((x * 2) & 255) | (((y * 3 + (x * y) % 7) & 255) << 8) | (((x + y) & 255) << 16)));
}

bool PumpUntil(const std::function<bool()>& done, int boundMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < boundMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

int Select(QComboBox* combo, const QString& text) {
  const int index = combo->findText(text);
  EXPECT_GE(index, 0) << text.toStdString();
  combo->setCurrentIndex(index);
  return index;
}

class SaveOptionsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IEInitialize();
    PaintPhoto(picture);
    io.SetAttachedBitmap(&picture);
    dir = testsupport::MakeTempDir("saveoptions");
  }
  void TearDown() override {
    SetSaveOptionsDialogHook(nullptr);
    SetSaveOptionsDialog(nullptr);
    io.SetAttachedBitmap(nullptr);
    IEFinalize();
  }
  QStringList Tabs(TIOSaveOptionsDialog& d) {
    QStringList t;
    for (int i = 0; i < d.Pages->count(); ++i) t << d.Pages->tabText(i);
    return t;
  }
  TBitmap picture;
  TImagingIO io;
  fs::path dir;
};

TEST_F(SaveOptionsDialogTest, ShowsOnePagePerFormatAskedFor) {
  const struct {
    uint16_t pages;
    QStringList tabs;
  } cases[] = {
      {iepJPEG, {"JPEG"}},
      {iepJPEG | iepTIFF, {"JPEG", "TIFF"}},
      {iepGIF | iepBMP | iepPCX | iepPNG, {"GIF", "BMP", "PCX", "PNG"}},
      {iepTGA | iepJ2000 | iepPXM | iepPSPDF | iepICO, {"Targa", "JPEG 2000", "PBM / PGM / PPM", "PostScript / PDF", "Icon"}},
  };
  for (const auto& c : cases) {
    TIOSaveOptionsDialog d(io, c.pages);
    EXPECT_EQ(Tabs(d), c.tabs) << c.pages;
  }
}

// Each control writes the parameter that its format's writer reads.
TEST_F(SaveOptionsDialogTest, EveryControlSetsItsParameter) {
  io.SimplifiedParamsDialogs = false;
  const struct {
    const char* what;
    uint16_t page;
    std::function<void(TIOSaveOptionsDialog&)> act;
    std::function<bool(const TIOParamsVals&)> holds;
  } cases[] = {
      {"JPEG quality", iepJPEG, [](auto& d) { d.JpegQuality->setValue(37); },
       [](auto& p) { return p.JPEG_QUALITY == 37; }},
      {"JPEG quality typed", iepJPEG, [](auto& d) { d.JpegQualityValue->setValue(64); },
       [](auto& p) { return p.JPEG_QUALITY == 64; }},
      {"progressive", iepJPEG, [](auto& d) { d.JpegProgressive->setChecked(true); },
       [](auto& p) { return p.JPEG_PROGRESSIVE; }},
      {"smoothing", iepJPEG, [](auto& d) { d.JpegSmooth->setValue(20); }, [](auto& p) { return p.JPEG_SMOOTH == 20; }},
      {"DCT", iepJPEG, [](auto& d) { Select(d.JpegDctMethod, "Floating point"); },
       [](auto& p) { return p.JPEG_DCTMETHOD == 2; }},
      {"TIFF LZW", iepTIFF, [](auto& d) { Select(d.TiffCompression, "LZW"); },
       [](auto& p) { return p.TIFF_COMPRESSION == 5; }},
      {"TIFF fax is black and white", iepTIFF, [](auto& d) { Select(d.TiffCompression, "CCITT Group 4 fax (black and white)"); },
       [](auto& p) { return p.TIFF_COMPRESSION == 4 && p.BITSPERSAMPLE == 1 && p.SAMPLESPERPIXEL == 1; }},
      {"TIFF 256 colours", iepTIFF, [](auto& d) { Select(d.TiffColors, "256 colours (8 bits)"); },
       [](auto& p) { return p.BITSPERSAMPLE == 8 && p.SAMPLESPERPIXEL == 1; }},
      {"GIF 16 colours", iepGIF, [](auto& d) { Select(d.GifColors, "16 colours (4 bits)"); },
       [](auto& p) { return p.BITSPERSAMPLE == 4 && p.SAMPLESPERPIXEL == 1; }},
      {"GIF interlaced", iepGIF, [](auto& d) { d.GifInterlaced->setChecked(true); },
       [](auto& p) { return p.GIF_INTERLACED; }},
      {"BMP RLE", iepBMP, [](auto& d) { d.BmpCompression->setChecked(true); },
       [](auto& p) { return p.BMP_COMPRESSION == 1; }},
      {"PCX 2 colours", iepPCX, [](auto& d) { Select(d.PcxColors, "2 colours (1 bit)"); },
       [](auto& p) { return p.BITSPERSAMPLE == 1 && p.SAMPLESPERPIXEL == 1; }},
      {"PNG level", iepPNG, [](auto& d) { d.PngCompression->setValue(9); },
       [](auto& p) { return p.PNG_COMPRESSION == 9; }},
      {"PNG filter", iepPNG, [](auto& d) { Select(d.PngFilter, "Paeth"); }, [](auto& p) { return p.PNG_FILTER == 2; }},
      {"Targa author", iepTGA, [](auto& d) { d.TgaAuthor->setText("Nela"); }, [](auto& p) { return p.TGA_AUTHOR == "Nela"; }},
      {"Targa plain", iepTGA, [](auto& d) { d.TgaCompressed->setChecked(false); },
       [](auto& p) { return !p.TGA_COMPRESSED; }},
      {"JPEG 2000 rate", iepJ2000, [](auto& d) { d.J2kRate->setValue(0.25); },
       [](auto& p) { return p.J2000_RATE == 0.25; }},
      {"PGM", iepPXM, [](auto& d) { Select(d.PxmKind, "Grey (PGM)"); },
       [](auto& p) { return p.BITSPERSAMPLE == 8 && p.SAMPLESPERPIXEL == 1; }},
      {"letter paper", iepPSPDF, [](auto& d) { Select(d.PaperSize, "Letter"); },
       [](auto& p) { return p.PS_PAPERWIDTH == 612 && p.PDF_PAPERHEIGHT == 792; }},
      {"PDF LZW", iepPSPDF, [](auto& d) { Select(d.PdfCompression, "LZW"); },
       [](auto& p) { return p.PDF_COMPRESSION == 5; }},
      {"icon size", iepICO, [](auto& d) { Select(d.IcoSize, "48 x 48"); },
       [](auto& p) { return p.ICO_SIZES[0].Width == 48 && p.ICO_SIZES[0].Height == 48; }},
      {"icon colours", iepICO, [](auto& d) { Select(d.IcoColors, "True colour (24 bits)"); },
       [](auto& p) { return p.ICO_BITCOUNTS[0] == 24; }},
  };
  for (const auto& c : cases) {
    TIOParamsVals before;
    before.Assign(io.Params());
    TIOSaveOptionsDialog d(io, c.page);
    EXPECT_FALSE(c.holds(d.Params())) << c.what << ": the fixture must start elsewhere";
    c.act(d);
    EXPECT_TRUE(c.holds(d.Params())) << c.what;
    EXPECT_FALSE(c.holds(io.Params())) << c.what << ": nothing reaches the component before OK";
  }
}

// The preview writes the picture as the save does: its size is the size of
// the file written afterwards with the same choices.
TEST_F(SaveOptionsDialogTest, ThePreviewSizeIsTheSizeOfTheFileWritten) {
  const struct {
    const char* file;
    uint16_t page;
    std::function<void(TIOSaveOptionsDialog&)> act;
  } cases[] = {
      {"q60.jpg", iepJPEG, [](auto& d) { d.JpegQuality->setValue(60); }},
      {"q95.jpg", iepJPEG, [](auto& d) { d.JpegQuality->setValue(95); }},
      {"lzw.tif", iepTIFF, [](auto& d) { Select(d.TiffCompression, "LZW"); }},
      {"g16.gif", iepGIF, [](auto& d) { Select(d.GifColors, "16 colours (4 bits)"); }},
      {"p9.png", iepPNG, [](auto& d) { d.PngCompression->setValue(9); }},
      {"plain.tga", iepTGA, [](auto& d) { d.TgaCompressed->setChecked(false); }},
      {"icon.ico", iepICO, [](auto& d) { Select(d.IcoSize, "32 x 32"); }},
  };
  std::vector<int64_t> jpegSizes;
  for (const auto& c : cases) {
    io.PreviewsParams = ioppDefaultLockPreview;
    TIOSaveOptionsDialog d(io, c.page);
    c.act(d);
    d.UpdatePreview();
    const int64_t shown = d.PreviewSize();
    ASSERT_GT(shown, 0) << c.file;
    EXPECT_NE(d.PreviewSizeLabel->text().indexOf("bytes"), -1) << c.file;
    EXPECT_FALSE(d.PreviewImage->pixmap().isNull()) << c.file;
    d.ApplyToComponent();
    io.SaveToFile(dir / c.file);
    ASSERT_FALSE(io.Aborting) << c.file << ": " << io.AbortReason;
    EXPECT_EQ(int64_t(fs::file_size(dir / c.file)), shown) << c.file;
    if (c.page == iepJPEG) jpegSizes.push_back(shown);
  }
  ASSERT_EQ(jpegSizes.size(), 2u);
  EXPECT_LT(jpegSizes[0], jpegSizes[1]) << "a lower quality makes a smaller file";
}

TEST_F(SaveOptionsDialogTest, LockedPreviewFollowsChangesElseWaitsForThePreviewButton) {
  io.PreviewsParams = ioppDefaultLockPreview;
  {
    TIOSaveOptionsDialog d(io, iepJPEG);
    EXPECT_TRUE(d.LockPreview->isChecked());
    EXPECT_FALSE(d.PreviewButton->isEnabled());
    EXPECT_TRUE(d.ApplyButton->isHidden()) << "no Apply button unless asked for";
    const int64_t first = d.PreviewSize();
    d.JpegQuality->setValue(20);
    ASSERT_TRUE(PumpUntil([&] { return d.PreviewSize() != first; }, 2000))
        << "the locked preview follows the change by itself";
    EXPECT_LT(d.PreviewSize(), first);
  }
  io.PreviewsParams = ioppApplyButton;
  {
    TIOSaveOptionsDialog d(io, iepJPEG);
    EXPECT_FALSE(d.LockPreview->isChecked());
    EXPECT_TRUE(d.PreviewButton->isEnabled());
    EXPECT_FALSE(d.ApplyButton->isHidden());
    const int64_t first = d.PreviewSize();
    d.JpegQuality->setValue(20);
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(d.PreviewSize(), first) << "an unlocked preview waits";
    d.PreviewButton->click();
    EXPECT_LT(d.PreviewSize(), first);
    d.ApplyButton->click();
    EXPECT_EQ(io.Params().JPEG_QUALITY, 20) << "Apply hands the choices over";
  }
}

// The program's dialog reached through DoPreviews: OK hands the choices
// over, Cancel keeps the parameters as they were.
TEST_F(SaveOptionsDialogTest, DoPreviewsRunsTheInstalledDialog) {
  InstallSaveOptionsDialog();
  io.Params().JPEG_QUALITY = 90;
  int answer = QDialog::Accepted;
  QStringList seen;
  SetSaveOptionsDialogHook([&](TIOSaveOptionsDialog& d) {
    seen = Tabs(d);
    EXPECT_EQ(d.JpegQualityValue->value(), 90) << "the quality is offered as a number";
    d.JpegQuality->setValue(60);
    return answer;
  });
  EXPECT_TRUE(io.DoPreviews(iepJPEG));
  EXPECT_EQ(seen, QStringList{"JPEG"});
  EXPECT_EQ(io.Params().JPEG_QUALITY, 60);
  io.Params().JPEG_QUALITY = 90;
  answer = QDialog::Rejected;
  EXPECT_FALSE(io.DoPreviews(iepJPEG));
  EXPECT_EQ(io.Params().JPEG_QUALITY, 90) << "Cancel changes nothing";
}

}  // namespace
