// The open-picture dialog: its preview of the file under the cursor (size,
// page or frame count, a JPEG read at a reduced scale, the reader family's
// formats through the picture registry, files it cannot show), its file-type
// list, the files and web addresses it gives back, and Cancel.
#include <gtest/gtest.h>

#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPixmap>
#include <QTest>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "app/open_picture_dialog.h"
#include "app/picture_preview.h"
#include "app/program_folders.h"
#include "platform/canvas.h"
#include "common/test_support.h"
#include "document_fixture.h"
#include "formats/autodesk_reader.h"
#include "formats/drhalo_reader.h"
#include "formats/file_format_list.h"
#include "formats/graphic_classes.h"
#include "formats/pcx_reader.h"
#include "formats/photocd_reader.h"
#include "formats/photoshop_reader.h"
#include "formats/png_reader.h"
#include "formats/psp_reader.h"
#include "formats/pxm_reader.h"
#include "formats/rla_reader.h"
#include "formats/sgi_reader.h"
#include "formats/targa_reader.h"
#include "formats/tiff_graphic.h"
#include "imageio/imaging_io.h"
#include "imaging/ie_bitmap.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own fresh folder from MakeTempDir, and TearDown deletes it with everything
// the test wrote, so no test sees another's files.
class PicturePreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // EnsureCodecs runs before any picture is read or written, in every test that uses this
    // fixture or derives from it.
    doctest::EnsureCodecs();
    dir = testsupport::MakeTempDir("preview");
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

// Each row gives a file, its expected size, its page or frame count and the caption for that
// count. Only the AVI row counts "Frames"; every other row counts "Pages".
TEST_F(PicturePreviewTest, SizeAndCountOfEachKindOfFile) {
  const fs::path bmp = doctest::WritePatternBmp(dir / "one.bmp", 30, 20, 7);
  const fs::path data = testsupport::DataDir();
  const struct {
    fs::path file;
    int width, height, count;
    const char* caption;
  } cases[] = {
      {bmp, 30, 20, 1, "Pages"},
      {data / "tiff_reader" / "two_pages.tif", 24, 12, 2, "Pages"},
      {data / "pcx_reader" / "two_pages.dcx", 12, 7, 2, "Pages"},
      {data / "avi_frames" / "three.avi", 8, 6, 3, "Frames"},
      {data / "metafile_import" / "shapes.wmf", 64, 32, 1, "Pages"},  // 96 pixels to its inch
  };
  for (const auto& c : cases) {
    // 200 is the preview side. No file in the table exceeds 200 on either side, so each preview
    // picture keeps the file's own size.
    const TPicturePreview p = ReadPicturePreview(c.file.string(), 200);
    ASSERT_TRUE(p.Loaded) << c.file << ": " << p.Error;
    EXPECT_EQ(p.Width, c.width) << c.file;
    EXPECT_EQ(p.Height, c.height) << c.file;
    EXPECT_EQ(p.Count, c.count) << c.file;
    EXPECT_EQ(p.CountCaption, c.caption) << c.file;
    ASSERT_TRUE(p.Picture) << c.file;
    EXPECT_EQ(p.Picture->Width(), c.width) << "small pictures are shown whole: " << c.file;
    EXPECT_EQ(p.Picture->Height(), c.height) << c.file;
    // For the two-page TIFF the expected text is "24 x 12\nPages: 2": the size line, then the
    // caption and the count.
    EXPECT_EQ(PreviewText(p), std::to_string(c.width) + " x " + std::to_string(c.height) + "\n" + c.caption + ": " +
                                  std::to_string(c.count));
  }
}

TEST_F(PicturePreviewTest, ABigJpegIsReadAtTheSmallestScaleThatCoversThePreview) {
  TIEBitmap picture(1600, 1200, ieRGB24);
  // The red and green channels take x and y truncated to a byte, so they wrap every 256 pixels and
  // the picture is never a plain area.
  for (int y = 0; y < 1200; ++y)
    for (int x = 0; x < 1600; ++x) picture.SetPixelRGB24(x, y, TIERGB{uint8_t(x), uint8_t(y), 90});
  TImagingIO io;
  io.SetAttachedIEBitmap(&picture);
  const fs::path file = dir / "big.jpg";
  io.SaveToFile(file);
  // A failed save stops the test here and prints the reason, so the preview checks below never run
  // on a missing file.
  ASSERT_FALSE(io.Aborting) << io.AbortReason;

  const TPicturePreview p = ReadPicturePreview(file.string(), 200);
  ASSERT_TRUE(p.Loaded) << p.Error;
  EXPECT_EQ(p.Width, 1600) << "the size is the file's, not the reduced copy's";
  EXPECT_EQ(p.Height, 1200);
  ASSERT_TRUE(p.Picture);
  // 1/8 would leave the height below 200: 1/4 is the smallest that covers.
  EXPECT_EQ(p.Picture->Width(), 400) << "decoded at 1/4";
  EXPECT_EQ(p.Picture->Height(), 300);
  EXPECT_EQ(p.Count, 1);
}

TEST_F(PicturePreviewTest, WhatCannotBeShownSaysWhyAndHasNoPicture) {
  const fs::path damaged = dir / "damaged.jpg";
  std::ofstream(damaged, std::ios::binary) << std::string("\xFF\xD8\xFF\xE0 not really a picture", 26);
  const fs::path unknown = dir / "notes.xyz";
  std::ofstream(unknown) << "plain text";
  // There are four inputs: a damaged file, an unknown extension, a file that does not exist and a
  // web address. None of them may produce a picture.
  for (const std::string& name :
       {damaged.string(), unknown.string(), (dir / "missing.png").string(), std::string("http://127.0.0.1:1/a.jpg")}) {
    const TPicturePreview p = ReadPicturePreview(name, 200);
    EXPECT_FALSE(p.Loaded) << name;
    EXPECT_FALSE(p.Error.empty()) << name;
    EXPECT_FALSE(p.Picture) << name;
    // When nothing loaded, the preview text is exactly the error and has no size line.
    EXPECT_EQ(PreviewText(p), p.Error) << name;
  }
}

TEST_F(PicturePreviewTest, ThePreviewShowsThePictureAndItsPages) {
  // The dialog opens on the temporary folder with the full openable-file mask.
  TOpenPictureDialog dialog(nullptr, dir.string(), OpenableFileMask);
  dialog.ShowPreview(QString::fromStdString((testsupport::DataDir() / "tiff_reader" / "two_pages.tif").string()));
  EXPECT_EQ(dialog.PreviewInfo()->text().toStdString(), "24 x 12\nPages: 2");
  const QPixmap shown = dialog.PreviewPicture()->pixmap();
  EXPECT_EQ(shown.size(), QSize(24, 12)) << "a small picture is not blown up";

  const fs::path wide = doctest::WritePatternBmp(dir / "wide.bmp", 800, 100, 1);
  dialog.ShowPreview(QString::fromStdString(wide.string()));
  EXPECT_EQ(dialog.PreviewInfo()->text().toStdString(), "800 x 100\nPages: 1");
  // The width is scaled to kPreviewSide with the ratio kept. The fixed height 25 is 100 x 200 /
  // 800, so this check assumes a pane side of 200.
  EXPECT_EQ(dialog.PreviewPicture()->pixmap().size(), QSize(TOpenPictureDialog::kPreviewSide, 25))
      << "a large one fits the pane";

  // A folder clears both the text and the picture left by the previous call.
  dialog.ShowPreview(QString::fromStdString(dir.string()));
  EXPECT_TRUE(dialog.PreviewInfo()->text().isEmpty()) << "a folder has no preview";
  EXPECT_TRUE(dialog.PreviewPicture()->pixmap().isNull());
}

TEST_F(PicturePreviewTest, ChosenFilesAddressesAndCancel) {
  // Each braced block builds its own dialog and destroys it, so the accept and reject results
  // cannot leak between the three cases.
  const fs::path a = doctest::WritePatternBmp(dir / "a.bmp", 4, 4, 1);
  {
    TOpenPictureDialog dialog(nullptr, dir.string(), OpenableFileMask);
    auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    // The address is typed with spaces around it. ChosenFiles must return it trimmed and
    // untouched, not joined to the folder.
    name->setText("  http://pictures.example/b.jpg ");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.ChosenFiles(), std::vector<std::string>{"http://pictures.example/b.jpg"});
  }
  {
    TOpenPictureDialog dialog(nullptr, dir.string(), OpenableFileMask);
    // A file selected in the folder and accepted comes back as its full path.
    dialog.selectFile(QString::fromStdString(a.string()));
    dialog.accept();
    EXPECT_EQ(dialog.ChosenFiles(), std::vector<std::string>{a.string()});
  }
  {
    TOpenPictureDialog dialog(nullptr, dir.string(), OpenableFileMask);
    dialog.selectFile(QString::fromStdString(a.string()));
    // Reject gives no files, even though a file is selected.
    dialog.reject();
    EXPECT_TRUE(dialog.ChosenFiles().empty());
  }
}

// Shown, the dialog lists the pictures as thumbnails of themselves; a file
// it cannot read keeps the file's own icon.
TEST_F(PicturePreviewTest, TheFileListShowsThumbnailsOfThePictures) {
  // The helper writes a one-colour 24-bit BMP. It returns the path as a QString, so the path can
  // be compared directly with the model's FilePathRole.
  const auto solid = [&](const char* name, int w, int h, TColor colour) {
    TBitmap b(w, h, pf24bit);
    b.Canvas().Brush.Color = colour;
    b.Canvas().FillRect(Rect(0, 0, w, h));
    b.SaveToFile(dir / name);
    return QString::fromStdString((dir / name).string());
  };
  const struct {
    QString path;
    QSize size;  // the picture's in the thumbnail: fitted into its square, never enlarged
    TColor colour;
  } cases[] = {{solid("red.bmp", 300, 150, RGB(230, 20, 10)), QSize(96, 48), RGB(230, 20, 10)},
               {solid("blue.bmp", 100, 200, RGB(10, 30, 220)), QSize(48, 96), RGB(10, 30, 220)},
               {solid("small.bmp", 30, 20, RGB(20, 200, 20)), QSize(30, 20), RGB(20, 200, 20)}};
  // Text saved under a .jpg name gives a fourth row whose picture cannot be read.
  std::ofstream(dir / "broken.jpg") << "not a picture";
  const QString broken = QString::fromStdString((dir / "broken.jpg").string());
  TOpenPictureDialog dialog(nullptr, dir.string(), OpenableFileMask);
  dialog.show();
  auto* list = dialog.findChild<QListView*>("listView");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->viewMode(), QListView::IconMode);
  TThumbnailIconModel* model = dialog.Thumbnails();
  ASSERT_NE(model, nullptr);
  // The thumbnail model itself must be the list's model, otherwise the decorations read below
  // would come from a different source.
  ASSERT_EQ(list->model(), model) << "the list shows the thumbnails";
  // The rows arrive from the file model's thread.
  const auto rowOf = [&](const QString& path) {
    // The lambda scans the root rows in order. It returns an invalid index when the path is not
    // listed yet.
    for (int i = 0; i < model->rowCount(list->rootIndex()); ++i) {
      const QModelIndex at = model->index(i, 0, list->rootIndex());
      if (at.data(QFileSystemModel::FilePathRole).toString() == path) return at;
    }
    return QModelIndex();
  };
  // The wait is for four rows: the three BMPs and broken.jpg. It allows up to a minute.
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(list->rootIndex()) == 4; }, 60000));
  // The icons the list asks for as it draws the rows: the thumbnails follow.
  for (const auto& c : cases) rowOf(c.path).data(Qt::DecorationRole);
  rowOf(broken).data(Qt::DecorationRole);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model->Busy(); }, 60000));
  for (const auto& c : cases) {
    const QModelIndex at = rowOf(c.path);
    ASSERT_TRUE(at.isValid()) << c.path.toStdString();
    const QIcon icon = qvariant_cast<QIcon>(at.data(Qt::DecorationRole));
    // Each icon is drawn at 96 x 96, the side of the thumbnail square.
    const QImage shown = icon.pixmap(QSize(96, 96)).toImage();
    ASSERT_EQ(shown.size(), QSize(96, 96)) << c.path.toStdString() << ": every item keeps its size";
    // The picture stands in the middle, clear around it.
    const QRect picture((96 - c.size.width()) / 2, (96 - c.size.height()) / 2, c.size.width(), c.size.height());
    for (const QPoint p : {picture.topLeft(), picture.bottomRight(), picture.center()}) {
      const QColor seen = shown.pixelColor(p);
      // Only the colour channels are compared here; the alpha is checked separately, and must be
      // fully opaque.
      EXPECT_EQ(RGB(uint8_t(seen.red()), uint8_t(seen.green()), uint8_t(seen.blue())), c.colour)
          << c.path.toStdString() << " at " << p.x() << "," << p.y();
      EXPECT_EQ(seen.alpha(), 255);
    }
    // The pixel diagonally past each corner must be transparent. For red.bmp both (-1,23) and
    // (96,72) fall outside the square and are skipped. For small.bmp, (32,37) and (63,58) are both
    // checked.
    for (const QPoint p : {picture.topLeft() - QPoint(1, 1), picture.bottomRight() + QPoint(1, 1)})
      if (QRect(0, 0, 96, 96).contains(p)) {
        EXPECT_EQ(shown.pixelColor(p).alpha(), 0) << c.path.toStdString() << " at " << p.x() << "," << p.y();
      }
  }
  // Thumbnail gives a null result for the unreadable file, so its row keeps the file-system icon.
  EXPECT_TRUE(model->Thumbnail(broken).isNull()) << "a file that cannot be read keeps its own icon";
}

// A name typed into the name box shows that file in the preview pane; a name
// of no file clears it, an address says it is one.
TEST_F(PicturePreviewTest, ANameTypedIntoTheNameBoxIsPreviewed) {
  doctest::WritePatternBmp(dir / "typed.bmp", 30, 20, 7);
  TOpenPictureDialog dialog(nullptr, dir.string(), OpenableFileMask);
  auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(name, nullptr);
  const struct {
    const char* typed;
    const char* shown;
    bool picture;
  } cases[] = {{"typed.bmp", "30 x 20\nPages: 1", true},
               {"typed.bmpx", "", false},
               {"http://pictures.example/b.jpg", "A picture on the web: it is downloaded when opened", false},
               {"typed.bmp", "30 x 20\nPages: 1", true}};
  for (const auto& c : cases) {
    name->clear();
    QTest::keyClicks(name, c.typed);
    EXPECT_EQ(dialog.PreviewInfo()->text().toStdString(), c.shown) << c.typed;
    EXPECT_EQ(!dialog.PreviewPicture()->pixmap().isNull(), c.picture) << c.typed;
  }
  // The whole path works as well as a name in the folder.
  name->clear();
  // Typing the absolute path must give the same preview as the bare name in the dialog's folder.
  QTest::keyClicks(name, QString::fromStdString((dir / "typed.bmp").string()));
  EXPECT_EQ(dialog.PreviewInfo()->text().toStdString(), "30 x 20\nPages: 1");
}

// The picture registry filled as at start-up.
class FamilyPreviewTest : public PicturePreviewTest {
 protected:
  // The GIF class is registered before the reader formats. TearDown undoes them in reverse order,
  // leaving the registry as it was for the tests that follow.
  void SetUp() override {
    PicturePreviewTest::SetUp();
    RegisterGIFPictureClass();
    RegisterGraphicReaderFormats();
  }
  void TearDown() override {
    UnregisterGraphicReaderFormats();
    UnregisterGIFPictureClass();
    PicturePreviewTest::TearDown();
  }
  // Copy gives a fixture a new name. This lets the preview be tried on extensions such as .pcc,
  // .win and .cut rather than on the fixture's own.
  fs::path Copy(const fs::path& from, const std::string& name) {
    fs::copy_file(from, dir / name, fs::copy_options::overwrite_existing);
    return dir / name;
  }
  fs::path Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    // Write replaces any file of that name with exactly the given bytes.
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    return dir / name;
  }
};

using TDecode = std::function<std::shared_ptr<TBitmap>(const fs::path&)>;

// The reader's own decode of a file.
template <class Reader>
TDecode DecodeWith() {
  // The returned decoder loads the file with the reader alone and hands it back as its TBitmap
  // base. The preview's result is compared with this decode.
  return [](const fs::path& file) {
    auto reader = std::make_shared<Reader>();
    reader->LoadFromFile(file);
    return std::shared_ptr<TBitmap>(reader);
  };
}

// A Photo-CD pack whose Base image (768 x 512) has a diagonal luma ramp and
// a chroma that changes across the picture.
std::vector<uint8_t> PhotoCDPack() {
  // The header is 96 blocks of 2048 zero bytes, with the marker text at the start of the second
  // block. Image data is appended after it.
  std::vector<uint8_t> b(size_t(96) * 2048, 0);
  std::memcpy(&b[2048], "PCD_IPI", 7);
  for (int y = 0; y < 512; y += 2) {
    // For each pair of rows there are two full luma rows, then one half-width row for each of the
    // two chroma channels, 2304 bytes per pair. Luma at (1,0) is 3, and at (0,1) it is 5.
    for (int r = 0; r < 2; ++r)
      for (int x = 0; x < 768; ++x) b.push_back(uint8_t((x * 3 + (y + r) * 5) % 251));
    for (int x = 0; x < 384; ++x) b.push_back(uint8_t(100 + x % 100));
    for (int x = 0; x < 384; ++x) b.push_back(uint8_t(180 - y % 80));
  }
  return b;
}

// Every family file, read through the preview at the pane side, must match its reader's decode in
// size and in every pixel. This includes the 768 x 512 Photo-CD image.
TEST_F(FamilyPreviewTest, EveryReaderOfTheFamilyPreviewsWhatItDecodes) {
  const fs::path data = testsupport::DataDir();
  const struct {
    fs::path file;
    TDecode decode;
  } cases[] = {
      {Copy(data / "sgi_graphic" / "rgb_rle.sgi", "a.sgi"), DecodeWith<TSGIGraphic>()},
      {Copy(data / "rla_graphic" / "rla0.rla", "a.rla"), DecodeWith<TRLAGraphic>()},
      {Copy(data / "psp_graphic" / "psp0.psp", "a.psp"), DecodeWith<TPSPGraphic>()},
      {Copy(data / "autodesk_graphic" / "small.cel", "a.cel"), DecodeWith<TAutodeskGraphic>()},
      {Copy(data / "pcx_graphic" / "rgb.pcx", "a.pcc"), DecodeWith<TPCXGraphic>()},
      {Copy(data / "eps_graphic" / "preview.eps", "a.eps"), DecodeWith<TEPSGraphic>()},
      {Copy(data / "tiff_graphic" / "deflate_predictor.tif", "a.tif"), DecodeWith<TTIFFGraphic>()},
      {Copy(data / "targa_graphic" / "rgb_rle.tga", "a.win"), DecodeWith<TTargaGraphic>()},
      {Copy(data / "psd_reader" / "rgb_rle.psd", "a.psd"), DecodeWith<TPSDGraphic>()},
      {Copy(data / "pxm_graphic" / "p6.ppm", "a.ppm"), DecodeWith<TPPMGraphic>()},
      {Copy(data / "cut_reader" / "halo_9x4.cut", "a.cut"), DecodeWith<TCUTGraphic>()},
      {Copy(data / "png_graphic" / "rgb.png", "a.png"), DecodeWith<TPNGGraphic>()},
      {Write("a.pcd", PhotoCDPack()), DecodeWith<TPCDGraphic>()},
  };
  for (const auto& c : cases) {
    const std::string name = c.file.filename().string();
    const TPicturePreview p = ReadPicturePreview(c.file.string(), TOpenPictureDialog::kPreviewSide);
    ASSERT_TRUE(p.Loaded) << name << ": " << p.Error;
    const std::shared_ptr<TBitmap> own = c.decode(c.file);
    ASSERT_TRUE(p.Picture) << name;
    ASSERT_EQ(p.Picture->Width(), own->Width()) << name;
    ASSERT_EQ(p.Picture->Height(), own->Height()) << name;
    EXPECT_EQ(p.Width, own->Width()) << name;
    EXPECT_EQ(p.Height, own->Height()) << name;
    // The preview picture is always 24-bit, whatever format the reader produced.
    EXPECT_EQ(p.Picture->PixelFormat(), pf24bit) << name;
    int differ = 0;
    std::set<TColor> colours;
    for (int y = 0; y < own->Height(); ++y)
      for (int x = 0; x < own->Width(); ++x) {
        // The comparison adds one for each pixel that differs.
        differ += p.Picture->GetPixel(x, y) != own->GetPixel(x, y);
        colours.insert(own->GetPixel(x, y));
      }
    EXPECT_EQ(differ, 0) << name << ": pixels unlike the reader's";
    // A fixture of one colour would match trivially, so the test also requires at least two
    // distinct colours.
    EXPECT_GT(colours.size(), 1u) << name << ": the fixture should show a picture, not a plain area";
    EXPECT_EQ(PreviewText(p), std::to_string(own->Width()) + " x " + std::to_string(own->Height()) + "\nPages: 1")
        << name;
  }
}

TEST_F(FamilyPreviewTest, AFamilyFileThatCannotBeReadSaysWhy) {
  std::vector<uint8_t> sgi;
  {
    std::ifstream in(testsupport::DataDir() / "sgi_graphic" / "rgb_rle.sgi", std::ios::binary);
    sgi.assign(std::istreambuf_iterator<char>(in), {});
  }
  // After cutting to 600 bytes, the expected error counts 600 - 512 = 88 bytes left, against the
  // 216 its tables need.
  sgi.resize(600);  // the header and part of the offset tables
  const struct {
    fs::path file;
    const char* reason;
  } cases[] = {
      {Write("cut.sgi", sgi), "Stream read error in SGI file: its row tables at byte 512 take 216 bytes, 88 are left."},
      {Write("text.psp", std::vector<uint8_t>(64, 'x')),
       "Cannot load image. Invalid or unexpected PSP image format: the header text at byte 0 is "
       "\"xxxxxxxxxxxxxxxxxxxxxxxxx\", not \"Paint Shop Pro Image File\"."},
  };
  // One dialog is reused for all cases. The pane must show the same reason string as
  // ReadPicturePreview, with no picture.
  TOpenPictureDialog dialog(nullptr, dir.string(), OpenableFileMask);
  for (const auto& c : cases) {
    const TPicturePreview p = ReadPicturePreview(c.file.string(), TOpenPictureDialog::kPreviewSide);
    EXPECT_FALSE(p.Loaded) << c.file;
    EXPECT_EQ(p.Error, c.reason) << c.file;
    dialog.ShowPreview(QString::fromStdString(c.file.string()));
    EXPECT_EQ(dialog.PreviewInfo()->text().toStdString(), c.reason) << "the pane says why";
    EXPECT_TRUE(dialog.PreviewPicture()->pixmap().isNull()) << c.file;
  }
  // A family picture shows in the pane, with its size.
  const fs::path rla = Copy(testsupport::DataDir() / "rla_graphic" / "rla0.rla", "b.rla");
  // Decoding with the reader alone gives the size the pane text must show.
  const auto own = DecodeWith<TRLAGraphic>()(rla);
  dialog.ShowPreview(QString::fromStdString(rla.string()));
  EXPECT_FALSE(dialog.PreviewPicture()->pixmap().isNull());
  EXPECT_EQ(dialog.PreviewInfo()->text().toStdString(),
            std::to_string(own->Width()) + " x " + std::to_string(own->Height()) + "\nPages: 1");
}

TEST_F(FamilyPreviewTest, TheFileTypeListHoldsTheFamilysExtensions) {
  const QStringList filters = TOpenPictureDialog::OpenPictureFilters(OpenableFileMask);
  // The list has at least three entries: the all-pictures filter, the per-format entries and,
  // last, all files.
  ASSERT_GE(filters.size(), 3);
  const QString all = filters.front();
  ASSERT_TRUE(all.startsWith("All pictures (")) << all.toStdString();
  // The prefix "All pictures (" is 14 characters. Dropping it and the closing parenthesis leaves
  // the space-separated patterns.
  const QStringList patterns = all.mid(14, all.size() - 15).split(' ');
  for (const char* ext : {"sgi", "rgb", "rgba", "bw", "rla", "rpf", "psp", "cel", "pic", "pcc", "scr", "eps", "win",
                          "jfif", "tif", "tga", "psd", "pcd", "cut", "gif", "avi"})
    EXPECT_EQ(patterns.count(QString("*.") + ext), 1) << ext << " in " << all.toStdString();
  for (const char* entry : {"SGI true color images (*.sgi)", "SGI black/white images (*.bw)", "Autodesk images (*.cel)",
                            "Alias/Wavefront images (*.rpf)", "Paintshop Pro images (*.psp)",
                            "Word 5.x screen capture images (*.scr)", "ZSoft Paintbrush images (*.pcc)",
                            "Encapsulated Postscript images (*.eps)", "GIF Image (*.gif)"})
    EXPECT_TRUE(filters.contains(entry)) << entry;
  EXPECT_EQ(filters.back(), "All files (*)");
  TOpenPictureDialog dialog(nullptr, dir.string(), OpenableFileMask);
  // The dialog must offer exactly the list that OpenPictureFilters builds for the same mask.
  EXPECT_EQ(dialog.nameFilters(), filters);
}

TEST(WebAddressTest, OnlyHttpAddressesAreDownloaded) {
  const struct {
    const char* name;
    bool web;
  } cases[] = {{"http://host/a.jpg", true},    {"HTTP://HOST/A.JPG", true}, {"http:/", false},
               {"https://host/a.jpg", false}, {"/home/u/http://x", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(IsWebAddress(c.name), c.web) << c.name;
}

}  // namespace
