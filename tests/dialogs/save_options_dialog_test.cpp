// The save-options dialog driven offscreen: the pages asked for, every
// control writing the parameter its format's writer reads, the preview's
// size equal to the size of the file then written for every page and every
// format a page serves, the preview computed away from the window's thread
// (the newest request wins, closing never waits), the lock and apply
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
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>

#include "common/test_support.h"
#include "imageio/imageio_init.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "platform/bitmap.h"
#include "platform/newest_work.h"
#include "platform/streams.h"

namespace {

namespace fs = std::filesystem;

// A photo-like 120 x 80 picture: smooth shading with some detail, so that
// quality and compression change the size of the file.
void PaintPhoto(TBitmap& b) {
  // Drives TIOSaveOptionsDialog against a TImagingIO component. The fixture initializes the image
  // I/O layer, paints a picture and attaches it, and TearDown waits for background work before
  // finalizing. Tests build a dialog for a mask of pages, act on its public controls, then read
  // its Params(), its preview size and label, or the component's params after ApplyToComponent,
  // Apply or DoPreviews. Preview timing is steered by PumpUntil, which runs the Qt event loop
  // until a condition or deadline, and by TPreviewGate, whose write step holds a preview worker
  // until the test opens it. JpegSize gives reference sizes from a separate component.
  b.SetPixelFormat(pf24bit);
  b.SetSize(120, 80);
  // Each of the colour's three bytes follows position and wraps at 256: the low byte is x * 2, the
  // middle byte y * 3 plus a small (x*y) % 7 ripple, and the high byte x + y.
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 120; ++x)
      b.SetPixel(x, y, TColor(((x * 2) & 255) | (((y * 3 + (x * y) % 7) & 255) << 8) | (((x + y) & 255) << 16)));
}

// Processes events in slices of at most 20 ms until done holds or boundMs have passed, then asks
// done once more, so the caller learns whether the condition was met in time.
bool PumpUntil(const std::function<bool()>& done, int boundMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < boundMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// Uses EXPECT rather than ASSERT: a text the combo lacks is reported, and setCurrentIndex(-1) then
// leaves the combo with no selection.
int Select(QComboBox* combo, const QString& text) {
  const int index = combo->findText(text);
  EXPECT_GE(index, 0) << text.toStdString();
  combo->setCurrentIndex(index);
  return index;
}

class SaveOptionsDialogTest : public ::testing::Test {
 protected:
  // Each test gets a freshly initialized I/O layer, a newly painted picture attached to the
  // component, and its own temporary directory.
  void SetUp() override {
    IEInitialize();
    PaintPhoto(picture);
    io.SetAttachedBitmap(&picture);
    dir = testsupport::MakeTempDir("saveoptions");
  }
  void TearDown() override {
    // Previews abandoned by closed dialogs still use the codecs.
    WaitForBackgroundWork();
    // The hooks are cleared so that a dialog or hook installed by one test does not reach the
    // next.
    SetSaveOptionsDialogHook(nullptr);
    SetSaveOptionsDialog(nullptr);
    io.SetAttachedBitmap(nullptr);
    IEFinalize();
  }
  // Returns the tab captions in page order, the form the tab tests compare against.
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
      {iepTGA | iepJ2000 | iepPXM | iepPS | iepPDF | iepICO,
       {"Targa", "JPEG 2000", "PBM / PGM / PPM", "PostScript", "PDF", "Icon"}},
      {iepJ2K, {"JPEG 2000 Code Stream"}},
  };
  // Each bit set in the mask is expected to give one tab, in the fixed order listed.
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
      {"JPEG 2000 code stream rate", iepJ2K, [](auto& d) { d.J2kRate->setValue(0.5); },
       [](auto& p) { return p.J2000_RATE == 0.5; }},
      {"PostScript letter paper", iepPS, [](auto& d) { Select(d.PsPaperSize, "Letter"); },
       [](auto& p) { return p.PS_PAPERWIDTH == 612 && p.PS_PAPERHEIGHT == 792; }},
      {"PostScript JPEG", iepPS, [](auto& d) { Select(d.PsCompression, "JPEG"); },
       [](auto& p) { return p.PS_COMPRESSION == 3; }},
      {"PostScript title", iepPS, [](auto& d) { d.PsTitle->setText("Harbour"); },
       [](auto& p) { return p.PS_TITLE == "Harbour"; }},
      {"PDF letter paper", iepPDF, [](auto& d) { Select(d.PdfPaperSize, "Letter"); },
       [](auto& p) { return p.PDF_PAPERWIDTH == 612 && p.PDF_PAPERHEIGHT == 792; }},
      {"PDF LZW", iepPDF, [](auto& d) { Select(d.PdfCompression, "LZW"); },
       [](auto& p) { return p.PDF_COMPRESSION == 5; }},
      {"PDF author", iepPDF, [](auto& d) { d.PdfAuthor->setText("Nela"); },
       [](auto& p) { return p.PDF_AUTHOR == "Nela"; }},
      {"icon size", iepICO, [](auto& d) { Select(d.IcoSize, "48 x 48"); },
       [](auto& p) { return p.ICO_SIZES[0].Width == 48 && p.ICO_SIZES[0].Height == 48; }},
      {"icon colours", iepICO, [](auto& d) { Select(d.IcoColors, "True colour (24 bits)"); },
       [](auto& p) { return p.ICO_BITCOUNTS[0] == 24; }},
  };
  // Each case builds its own dialog over the same component, whose params the check at the end
  // shows unchanged, so every case starts from the same values.
  for (const auto& c : cases) {
    TIOParamsVals before;
    before.Assign(io.Params());
    TIOSaveOptionsDialog d(io, c.page);
    EXPECT_FALSE(c.holds(d.Params())) << c.what << ": the fixture must start elsewhere";
    c.act(d);
    // The dialog's Params() holds the edited copy, while io.Params() is expected to stay as it
    // was.
    EXPECT_TRUE(c.holds(d.Params())) << c.what;
    EXPECT_FALSE(c.holds(io.Params())) << c.what << ": nothing reaches the component before OK";
  }
}

// The preview writes the picture as the save does: its size is the size of
// the file written afterwards with the same choices, for every page and every
// format a page serves. The page is the one the file's name asks for, as the
// save dialog asks for it.
TEST_F(SaveOptionsDialogTest, ThePreviewSizeIsTheSizeOfTheFileWritten) {
  const auto none = [](TIOSaveOptionsDialog&) {};
  const struct {
    const char* file;
    std::function<void(TIOSaveOptionsDialog&)> act;
  } cases[] = {
      {"q60.jpg", [](auto& d) { d.JpegQuality->setValue(60); }},
      {"q95.jpeg", [](auto& d) { d.JpegQuality->setValue(95); }},
      {"progressive.jpe", [](auto& d) { d.JpegProgressive->setChecked(true); }},
      {"lzw.tif", [](auto& d) { Select(d.TiffCompression, "LZW"); }},
      {"packbits.tiff", [](auto& d) { Select(d.TiffCompression, "PackBits"); }},
      {"fax.fax", [](auto& d) { Select(d.TiffCompression, "CCITT Group 4 fax (black and white)"); }},
      {"g16.gif", [](auto& d) { Select(d.GifColors, "16 colours (4 bits)"); }},
      {"rle8.bmp", [](auto& d) {
         Select(d.BmpColors, "256 colours (8 bits)");
         d.BmpCompression->setChecked(true);
       }},
      {"plain.dib", none},
      {"c16.pcx", [](auto& d) { Select(d.PcxColors, "16 colours (4 bits)"); }},
      {"p9.png", [](auto& d) { d.PngCompression->setValue(9); }},
      {"interlaced.png", [](auto& d) { d.PngInterlaced->setChecked(true); }},
      {"plain.tga", [](auto& d) { d.TgaCompressed->setChecked(false); }},
      {"rle.targa", [](auto& d) { d.TgaCompressed->setChecked(true); }},
      {"half.jp2", [](auto& d) { d.J2kRate->setValue(0.5); }},
      {"stream.j2k", [](auto& d) { d.J2kRate->setValue(0.5); }},
      {"stream.jpc", none},
      {"stream.j2c", [](auto& d) { Select(d.J2kColorSpace, "Grey"); }},
      {"grey.pgm", [](auto& d) { Select(d.PxmKind, "Grey (PGM)"); }},
      {"colour.ppm", none},
      {"bw.pbm", [](auto& d) { Select(d.PxmKind, "Black and white (PBM)"); }},
      {"any.pxm", none},
      {"rle.ps", [](auto& d) { Select(d.PsCompression, "Run-length"); }},
      {"jpeg.ps", [](auto& d) { Select(d.PsCompression, "JPEG"); }},
      {"letter.eps", [](auto& d) { Select(d.PsPaperSize, "Letter"); }},
      {"plain.pdf", [](auto& d) { Select(d.PdfCompression, "None"); }},
      {"jpeg.pdf", [](auto& d) { Select(d.PdfCompression, "JPEG"); }},
      {"lzw.pdf", [](auto& d) { Select(d.PdfCompression, "LZW"); }},
      {"icon.ico", [](auto& d) { Select(d.IcoSize, "32 x 32"); }},
  };
  std::map<std::string, int64_t> sizes;
  for (const auto& c : cases) {
    // Set for each case before the dialog is built.
    io.PreviewsParams = ioppDefaultLockPreview;
    // The pages come from the file name's extension; zero would mean no page serves it.
    const uint16_t pages = SaveOptionsPagesOf(c.file);
    ASSERT_NE(pages, 0) << c.file;
    TIOSaveOptionsDialog d(io, pages);
    c.act(d);
    // A preview with the case's choices is requested and waited for before its size is read.
    d.UpdatePreview();
    ASSERT_TRUE(d.WaitForPreview()) << c.file;
    const int64_t shown = d.PreviewSize();
    ASSERT_GT(shown, 0) << c.file << ": " << d.PreviewSizeLabel->text().toStdString();
    EXPECT_NE(d.PreviewSizeLabel->text().indexOf("bytes"), -1) << c.file;
    EXPECT_FALSE(d.PreviewImage->pixmap().isNull()) << c.file;
    EXPECT_TRUE(d.PreviewBusy->isHidden()) << c.file << ": nothing is computing any more";
    // The choices go to the component, which then writes the real file; its size on disk must
    // equal the preview's byte count.
    d.ApplyToComponent();
    io.SaveToFile(dir / c.file);
    ASSERT_FALSE(io.Aborting) << c.file << ": " << io.AbortReason;
    EXPECT_EQ(int64_t(fs::file_size(dir / c.file)), shown) << c.file;
    sizes[c.file] = shown;
  }
  EXPECT_LT(sizes["q60.jpg"], sizes["q95.jpeg"]) << "a lower quality makes a smaller file";
  EXPECT_NE(sizes["rle.ps"], sizes["jpeg.ps"]) << "the PostScript compression changes the preview";
  EXPECT_NE(sizes["half.jp2"], sizes["stream.j2k"]) << "a code stream is not previewed as a JP2 file";
}

// A gate that a preview's worker waits at (through the JPEG metadata step)
// until the test opens it.
struct TPreviewGate {
  // Guards open, waiting and timedOut, which the worker thread and the test thread both touch.
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  // How many workers have reached the step; WaitForWorker waits for the first one.
  int waiting = 0;
  bool timedOut = false;
  // The step runs on the preview's worker thread. It counts itself in, wakes WaitForWorker, and
  // holds until Open or for 20 seconds; if the time runs out, timedOut records that the gate never
  // opened.
  TSaveWriteSteps Steps() {
    TSaveWriteSteps steps;
    steps.BeforeJpegWrite = [this](TIOParamsVals&, const TBitmap&) {
      std::unique_lock lock(mutex);
      ++waiting;
      changed.notify_all();
      if (!changed.wait_for(lock, std::chrono::seconds(20), [this] { return open; })) timedOut = true;
    };
    return steps;
  }
  // Returns false if no worker arrives within 20 seconds, so a preview that never starts fails the
  // test instead of hanging it.
  bool WaitForWorker() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [this] { return waiting > 0; });
  }
  // Set under the mutex so the waiting predicate cannot miss the change.
  void Open() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

// The size a JPEG of this quality has, written by the component itself.
int64_t JpegSize(TBitmap& picture, int quality) {
  // A separate component, so the fixture's params stay as the test set them.
  TImagingIO io;
  io.SetAttachedBitmap(&picture);
  io.Params().JPEG_QUALITY = quality;
  TMemoryStream s;
  io.SaveToStreamFormat(s, ioJPEG);
  return s.Size();
}

// The dialog is there and answers while its preview is still computing; a
// change made meanwhile wins over the preview already running, whose result
// never shows.
TEST_F(SaveOptionsDialogTest, TheDialogAnswersWhileThePreviewComputesAndTheNewestRequestWins) {
  io.PreviewsParams = ioppDefaultLockPreview;
  io.Params().JPEG_QUALITY = 90;
  // Two sizes that differ, so the shown preview size tells which quality it was computed for.
  const int64_t q90 = JpegSize(picture, 90), q20 = JpegSize(picture, 20);
  ASSERT_NE(q90, q20);
  TPreviewGate gate;
  // The gate's steps go to the dialog, so its first preview blocks inside the JPEG write until the
  // gate opens.
  TIOSaveOptionsDialog d(io, iepJPEG, nullptr, gate.Steps());
  ASSERT_TRUE(gate.WaitForWorker()) << "the first preview starts with the dialog";
  EXPECT_TRUE(d.PreviewComputing());
  EXPECT_FALSE(d.PreviewBusy->isHidden()) << "a sign shows that the preview is computing";
  EXPECT_NE(d.PreviewSizeLabel->text().indexOf("computing"), -1) << d.PreviewSizeLabel->text().toStdString();
  // While the preview computes, PreviewSize is -1.
  EXPECT_EQ(d.PreviewSize(), -1);
  // The window answers while the worker waits.
  d.JpegQuality->setValue(20);
  EXPECT_EQ(d.Params().JPEG_QUALITY, 20);
  // A second request made while the first is held; only its result is expected to show.
  d.UpdatePreview();
  std::set<int64_t> seen;
  gate.Open();
  // Records every size shown until computing ends; the quality-90 size must not be among them.
  PumpUntil(
      [&] {
        seen.insert(d.PreviewSize());
        return !d.PreviewComputing();
      },
      20000);
  EXPECT_FALSE(d.PreviewComputing());
  EXPECT_EQ(d.PreviewSize(), q20) << "the newest choices are shown";
  EXPECT_EQ(seen.count(q90), 0u) << "the older preview never showed";
  EXPECT_TRUE(d.PreviewBusy->isHidden());
  EXPECT_FALSE(gate.timedOut);
}

// Closing the dialog while a preview computes does not wait for it, and the
// preview, which works on its own copy, survives the picture being freed.
TEST_F(SaveOptionsDialogTest, ClosingDuringAPreviewNeitherWaitsNorBreaks) {
  io.PreviewsParams = ioppDefaultLockPreview;
  TPreviewGate gate;
  {
    // The dialog is rejected and destroyed while its worker is held at the gate.
    auto d = std::make_unique<TIOSaveOptionsDialog>(io, iepJPEG, nullptr, gate.Steps());
    ASSERT_TRUE(gate.WaitForWorker());
    d->reject();
    d.reset();
  }
  {
    // Had destruction waited for the worker, it would have blocked until the 20-second wait ran
    // out and set timedOut. A gate still closed and not timed out shows that destruction returned
    // first.
    std::lock_guard lock(gate.mutex);
    EXPECT_FALSE(gate.open || gate.timedOut) << "the dialog was gone while its preview still waited";
  }
  // The component's owner frees the picture once the dialog is gone.
  io.SetAttachedBitmap(nullptr);
  // The picture is emptied before the held worker resumes, so the worker must finish on its own
  // copy.
  picture.SetSize(0, 0);
  gate.Open();
  // Lets the released worker finish, then pumps briefly so anything it posted for the gone dialog
  // is delivered.
  WaitForBackgroundWork();
  PumpUntil([] { return false; }, 50);
  EXPECT_FALSE(gate.timedOut);
}

TEST_F(SaveOptionsDialogTest, LockedPreviewFollowsChangesElseWaitsForThePreviewButton) {
  io.PreviewsParams = ioppDefaultLockPreview;
  {
    TIOSaveOptionsDialog d(io, iepJPEG);
    // The locked mode starts checked, with the Preview button disabled.
    EXPECT_TRUE(d.LockPreview->isChecked());
    EXPECT_FALSE(d.PreviewButton->isEnabled());
    EXPECT_TRUE(d.ApplyButton->isHidden()) << "no Apply button unless asked for";
    ASSERT_TRUE(d.WaitForPreview()) << "the dialog computes its first preview by itself";
    const int64_t first = d.PreviewSize();
    ASSERT_GT(first, 0);
    d.JpegQuality->setValue(20);
    // Allows up to 2 seconds for the locked preview to follow the change without a further call.
    ASSERT_TRUE(PumpUntil([&] { return d.PreviewSize() != first; }, 2000))
        << "the locked preview follows the change by itself";
    EXPECT_LT(d.PreviewSize(), first);
  }
  io.PreviewsParams = ioppApplyButton;
  {
    TIOSaveOptionsDialog d(io, iepJPEG);
    // The Apply-button mode starts unlocked, with the Preview and Apply buttons available.
    EXPECT_FALSE(d.LockPreview->isChecked());
    EXPECT_TRUE(d.PreviewButton->isEnabled());
    EXPECT_FALSE(d.ApplyButton->isHidden());
    ASSERT_TRUE(d.WaitForPreview());
    const int64_t first = d.PreviewSize();
    ASSERT_GT(first, 0);
    d.JpegQuality->setValue(20);
    // Gives an unlocked preview 300 ms in which it could wrongly update.
    PumpUntil([] { return false; }, 300);
    EXPECT_FALSE(d.PreviewComputing());
    EXPECT_EQ(d.PreviewSize(), first) << "an unlocked preview waits";
    d.PreviewButton->click();
    ASSERT_TRUE(d.WaitForPreview());
    EXPECT_LT(d.PreviewSize(), first);
    // The dialog is still open when Apply is clicked.
    d.ApplyButton->click();
    EXPECT_EQ(io.Params().JPEG_QUALITY, 20) << "Apply hands the choices over";
  }
}

// The program's dialog reached through DoPreviews: OK hands the choices
// over, Cancel keeps the parameters as they were.
TEST_F(SaveOptionsDialogTest, DoPreviewsRunsTheInstalledDialog) {
  // Installs the program's dialog for DoPreviews; the hook then stands in for running it, sees the
  // dialog, sets quality 60, and returns answer.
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
  // An accepted dialog makes DoPreviews return true, and its choices reach the component.
  EXPECT_TRUE(io.DoPreviews(iepJPEG));
  EXPECT_EQ(seen, QStringList{"JPEG"});
  EXPECT_EQ(io.Params().JPEG_QUALITY, 60);
  // Reset to 90, so that a Cancel which still applied the hook's 60 would show.
  io.Params().JPEG_QUALITY = 90;
  answer = QDialog::Rejected;
  EXPECT_FALSE(io.DoPreviews(iepJPEG));
  EXPECT_EQ(io.Params().JPEG_QUALITY, 90) << "Cancel changes nothing";
}

// The component's preview font is the dialog's font, down to its controls.
TEST_F(SaveOptionsDialogTest, TheComponentsPreviewFontIsTheDialogsFont) {
  {
    TIOSaveOptionsDialog d(io, iepJPEG);
    // A dialog for a new component takes a default TFont's name and size.
    EXPECT_EQ(d.font().family().toStdString(), TFont().Name) << "a new component's font";
    EXPECT_EQ(d.font().pointSize(), TFont().Size);
  }
  // Name, size and style are all set on the component before the second dialog is built, and its
  // controls are expected to inherit them.
  io.PreviewFont.Name = "DejaVu Serif";
  io.PreviewFont.Size = 13;
  io.PreviewFont.Style = fsBold;
  TIOSaveOptionsDialog d(io, iepJPEG);
  EXPECT_EQ(d.font().family(), "DejaVu Serif");
  EXPECT_EQ(d.font().pointSize(), 13);
  EXPECT_TRUE(d.font().bold());
  EXPECT_EQ(d.JpegQualityValue->font().pointSize(), 13);
  EXPECT_EQ(d.OkButton->font().family(), "DejaVu Serif");
}

// The component's language writes the dialog's numbers (the file size, the
// rate, the paper sizes) and its measure unit is the unit of the paper
// sizes, with a choice of unit when it says so.
TEST_F(SaveOptionsDialogTest, TheComponentsLanguageAndUnitShowInTheNumbers) {
  const struct {
    TIEDialogsMeasureUnit unit;
    TMsgLanguage language;
    const char* paper;
    const char* size;      // as shown first
    const char* switched;  // after the other unit is chosen; nullptr: no choice offered
  } cases[] = {
      {ieduInches, msEnglish, "Letter", "8.50 x 11.00 in", nullptr},
      {ieduInches, msEnglish, "A4", "8.26 x 11.69 in", nullptr},
      {ieduCm, msEnglish, "A4", "21.0 x 29.7 cm", nullptr},
      {ieduCm, msGerman, "A4", "21,0 x 29,7 cm", nullptr},
      {ieduSelectableDefInches, msEnglish, "Letter", "8.50 x 11.00 in", "21.6 x 27.9 cm"},
      {ieduSelectableDefCm, msFrench, "A5", "14,8 x 21,0 cm", "5,83 x 8,26 in"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.paper) + " " + c.size);
    io.DialogsMeasureUnit = c.unit;
    io.MsgLanguage = c.language;
    TIOSaveOptionsDialog d(io, iepPS | iepPDF);
    // The same checks run on the PostScript page and on the PDF page.
    for (auto [paper, dimensions, units] : {std::tuple{d.PsPaperSize, d.PsPaperDimensions, d.PsUnits},
                                            std::tuple{d.PdfPaperSize, d.PdfPaperDimensions, d.PdfUnits}}) {
      Select(paper, c.paper);
      EXPECT_EQ(dimensions->text().toStdString(), c.size);
      // A units combo exists only for the selectable units.
      ASSERT_EQ(units != nullptr, c.switched != nullptr);
      if (!units) continue;
      // Flips between indices 0 and 1, switching to the other unit.
      units->setCurrentIndex(1 - units->currentIndex());
      EXPECT_EQ(dimensions->text().toStdString(), c.switched);
    }
  }
  // The language's own way of writing numbers, in the rate and the file size.
  io.MsgLanguage = msGerman;
  TIOSaveOptionsDialog d(io, iepJ2000);
  // The dialog's locale follows the component's language.
  EXPECT_EQ(d.locale().language(), QLocale::German);
  d.J2kRate->setValue(0.5);
  // German writes the rate with a decimal comma and two decimals.
  EXPECT_EQ(d.J2kRate->text(), "0,50");
  ASSERT_TRUE(d.WaitForPreview());
  ASSERT_GT(d.PreviewSize(), 999) << "big enough for a thousands separator";
  EXPECT_EQ(d.PreviewSizeLabel->text(),
            "File size: " + QLocale(QLocale::German).toString(qlonglong(d.PreviewSize())) + " bytes");
  // German groups thousands with a dot, so a size of 1000 or more contains one.
  EXPECT_TRUE(d.PreviewSizeLabel->text().contains('.'));
}

}  // namespace
