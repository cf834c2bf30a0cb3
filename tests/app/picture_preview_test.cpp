// The open-picture dialog: its preview of the file under the cursor (size,
// page or frame count, a JPEG read at a reduced scale, files it cannot show),
// the files and web addresses it gives back, and Cancel.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPixmap>

#include <filesystem>
#include <fstream>

#include "app/open_picture_dialog.h"
#include "app/picture_preview.h"
#include "app/program_folders.h"
#include "common/test_support.h"
#include "document_fixture.h"
#include "imageio/imaging_io.h"
#include "imaging/ie_bitmap.h"

namespace {

namespace fs = std::filesystem;

class PicturePreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    doctest::EnsureCodecs();
    dir = testsupport::MakeTempDir("preview");
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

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
    const TPicturePreview p = ReadPicturePreview(c.file.string(), 200);
    ASSERT_TRUE(p.Loaded) << c.file << ": " << p.Error;
    EXPECT_EQ(p.Width, c.width) << c.file;
    EXPECT_EQ(p.Height, c.height) << c.file;
    EXPECT_EQ(p.Count, c.count) << c.file;
    EXPECT_EQ(p.CountCaption, c.caption) << c.file;
    ASSERT_TRUE(p.Picture) << c.file;
    EXPECT_EQ(p.Picture->Width(), c.width) << "small pictures are shown whole: " << c.file;
    EXPECT_EQ(p.Picture->Height(), c.height) << c.file;
    EXPECT_EQ(PreviewText(p), std::to_string(c.width) + " x " + std::to_string(c.height) + "\n" + c.caption + ": " +
                                  std::to_string(c.count));
  }
}

TEST_F(PicturePreviewTest, ABigJpegIsReadAtTheSmallestScaleThatCoversThePreview) {
  TIEBitmap picture(1600, 1200, ieRGB24);
  for (int y = 0; y < 1200; ++y)
    for (int x = 0; x < 1600; ++x) picture.SetPixelRGB24(x, y, TIERGB{uint8_t(x), uint8_t(y), 90});
  TImagingIO io;
  io.SetAttachedIEBitmap(&picture);
  const fs::path file = dir / "big.jpg";
  io.SaveToFile(file);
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
  for (const std::string& name :
       {damaged.string(), unknown.string(), (dir / "missing.png").string(), std::string("http://127.0.0.1:1/a.jpg")}) {
    const TPicturePreview p = ReadPicturePreview(name, 200);
    EXPECT_FALSE(p.Loaded) << name;
    EXPECT_FALSE(p.Error.empty()) << name;
    EXPECT_FALSE(p.Picture) << name;
    EXPECT_EQ(PreviewText(p), p.Error) << name;
  }
}

TEST_F(PicturePreviewTest, ThePreviewShowsThePictureAndItsPages) {
  TOpenPictureDialog dialog(nullptr, dir.string(), OpenableFileMask);
  dialog.ShowPreview(QString::fromStdString((testsupport::DataDir() / "tiff_reader" / "two_pages.tif").string()));
  EXPECT_EQ(dialog.PreviewInfo()->text().toStdString(), "24 x 12\nPages: 2");
  const QPixmap shown = dialog.PreviewPicture()->pixmap();
  EXPECT_EQ(shown.size(), QSize(24, 12)) << "a small picture is not blown up";

  const fs::path wide = doctest::WritePatternBmp(dir / "wide.bmp", 800, 100, 1);
  dialog.ShowPreview(QString::fromStdString(wide.string()));
  EXPECT_EQ(dialog.PreviewInfo()->text().toStdString(), "800 x 100\nPages: 1");
  EXPECT_EQ(dialog.PreviewPicture()->pixmap().size(), QSize(TOpenPictureDialog::kPreviewSide, 25))
      << "a large one fits the pane";

  dialog.ShowPreview(QString::fromStdString(dir.string()));
  EXPECT_TRUE(dialog.PreviewInfo()->text().isEmpty()) << "a folder has no preview";
  EXPECT_TRUE(dialog.PreviewPicture()->pixmap().isNull());
}

TEST_F(PicturePreviewTest, ChosenFilesAddressesAndCancel) {
  const fs::path a = doctest::WritePatternBmp(dir / "a.bmp", 4, 4, 1);
  {
    TOpenPictureDialog dialog(nullptr, dir.string(), OpenableFileMask);
    auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText("  http://pictures.example/b.jpg ");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.ChosenFiles(), std::vector<std::string>{"http://pictures.example/b.jpg"});
  }
  {
    TOpenPictureDialog dialog(nullptr, dir.string(), OpenableFileMask);
    dialog.selectFile(QString::fromStdString(a.string()));
    dialog.accept();
    EXPECT_EQ(dialog.ChosenFiles(), std::vector<std::string>{a.string()});
  }
  {
    TOpenPictureDialog dialog(nullptr, dir.string(), OpenableFileMask);
    dialog.selectFile(QString::fromStdString(a.string()));
    dialog.reject();
    EXPECT_TRUE(dialog.ChosenFiles().empty());
  }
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
