#include <gtest/gtest.h>

#include <QCheckBox>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "app/picture_load_save.h"
#include "app/picture_open_save.h"
#include "app/project_files.h"
#include "common/file_size_limit.h"
#include "dialogs/save_options_dialog.h"
#include "platform/ui/common_dialogs.h"
#include "platform/settings.h"
#include "document_fixture.h"
#include "imageio/format_registry.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "imaging/ie_bitmap.h"
#include "imaging/iptc_info.h"
#include "imageio/loopback_server.h"
#include "imageio/synthetic_gifs.h"

namespace {

namespace fs = std::filesystem;
using doctest::DocumentTest;
using doctest::FillPattern;
using doctest::SamePixels;
using doctest::WritePatternBmp;

TEST(SaveDialogTest, FilterIndexFollowsTheExtensionFamily) {
  const struct {
    const char* file;
    int index;
  } cases[] = {{"a.bmp", 1},  {"a.DIB", 1},  {"a.rle", 1},  {"photo.JPE", 2}, {"a.jpeg", 2}, {"a.gif", 3},
               {"a.png", 4},  {"a.tif", 5},  {"a.fax", 5},  {"a.pcx", 6},     {"a.tga", 7},  {"a.targa", 7},
               {"a.j2c", 12}, {"a.jpc", 12}, {"a.j2k", 13}, {"a.ico", 14},    {"a.vds", 0},  {"a", 0}};
  for (const auto& c : cases) EXPECT_EQ(SaveDialogFilterIndex(c.file), c.index) << c.file;
}

TEST(SaveDialogTest, ProjectsAndNamesWithoutAWritableExtensionAreOfferedAsBmp) {
  const struct {
    const char* file;
    const char* ext;
  } cases[] = {{"/p/photo.JPE", ".JPE"}, {"/p/x.png", ".png"}, {"/p/x.vds", ".bmp"},
               {"newimage", ".bmp"},    {"/p/x.psd", ".bmp"}, {"/p/x.tiff", ".tiff"},
               // Blanks around the extension do not count: it stays as the name has it.
               {"/p/photo.jpg ", ".jpg "}, {"/p/x.PNG\t", ".PNG\t"}, {"/p/x.vds ", ".bmp"},
               {"/p/x.psd ", ".bmp"}};
  for (const auto& c : cases) EXPECT_EQ(SaveDialogExtension(c.file), c.ext) << c.file;
}

class SaveParamsTest : public DocumentTest {};

TEST_F(SaveParamsTest, JpegQualityIsTheLastOneButNeverBelowNinety) {
  const struct {
    int stored;
    int offered;
  } cases[] = {{50, 90}, {95, 95}, {90, 90}};
  doc.State.PictureDPI = TPictureDPI{72, 144};
  for (const auto& c : cases) {
    WriteSettingInteger("general_settings", "Last_JPEG_Qty", c.stored);
    TImagingIO io;
    SetSaveParams(&io, doc.State);
    EXPECT_EQ(io.Params().JPEG_QUALITY, c.offered) << c.stored;
    EXPECT_EQ(io.Params().DPIX, 72) << "each axis keeps its resolution";
    EXPECT_EQ(io.Params().DPIY, 144);
  }
  apptest::ClearProgramSettings();
  TImagingIO io;
  SetSaveParams(&io, doc.State);
  EXPECT_EQ(io.Params().JPEG_QUALITY, 92) << "the default";
  SetSaveParams(nullptr, doc.State);  // nothing without a component
}

TEST_F(SaveParamsTest, TheOfferedIconImageFollowsTheMeanOfTheSides) {
  const struct {
    int w, h, size;
  } cases[] = {{40, 20, 16}, {64, 64, 64}, {63, 100, 64}, {100, 31, 64}, {32, 32, 32},
               {200, 64, 64}, {40, 40, 32}, {50, 13, 16}, {95, 32, 32}};
  for (const auto& c : cases) {
    doc.State.PictureWidth = c.w;
    doc.State.PictureHeight = c.h;
    TImagingIO io;
    SetSaveParams(&io, doc.State);
    EXPECT_EQ(io.Params().ICO_SIZES[0].Width, c.size) << c.w << " x " << c.h;
    EXPECT_EQ(io.Params().ICO_SIZES[0].Height, c.size) << c.w << " x " << c.h;
    EXPECT_EQ(io.Params().ICO_BITCOUNTS[0], 24);
  }
}

class OpenSaveTest : public DocumentTest {
 protected:
  // A chooser that records what the dialog was given and answers `answer`.
  TSaveFileChooser Chooser(const std::string& answer) {
    return [this, answer](TSaveDialogRequest& r) {
      asked.push_back(r);
      return answer;
    };
  }
  std::vector<TSaveDialogRequest> asked;
};

TEST_F(OpenSaveTest, TheDialogOffersTheNamesOwnExtensionWithItsFamilysFilter) {
  OpenPattern("photo.bmp", 6, 4, 1);
  const struct {
    const char* name;
    const char* offered;
    const char* ext;
    int filter;
  } cases[] = {{"photo.jpg ", "photo.jpg ", ".jpg ", 2},
               {"photo.JPE", "photo.JPE", ".JPE", 2},
               {"shot.Tiff\t", "shot.Tiff\t", ".Tiff\t", 5},
               {"layers.vds", "layers.bmp", ".bmp", 1}};
  for (const auto& c : cases) {
    asked.clear();
    PictureFileName = (files / c.name).string();
    EXPECT_FALSE(SaveWithPlatformDialog(doc, Chooser("")));  // cancelled
    ASSERT_EQ(asked.size(), 1u) << c.name;
    EXPECT_EQ(asked[0].FileName, c.offered);
    EXPECT_EQ(asked[0].DefaultExtension, c.ext);
    EXPECT_EQ(asked[0].FilterIndex, c.filter) << c.name;
  }
}

TEST_F(OpenSaveTest, SavingThroughTheDialogNamesTheProjectAfterTheNewFile) {
  OpenPattern("photo.bmp", 14, 9, 3);
  const fs::path target = files / "out" / "saved.bmp";
  fs::create_directories(target.parent_path());
  ASSERT_TRUE(SaveWithPlatformDialog(doc, Chooser(target.string())));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].FileName, "photo.bmp");
  EXPECT_EQ(asked[0].DefaultExtension, ".bmp");
  EXPECT_EQ(asked[0].FilterIndex, 1);
  EXPECT_EQ(asked[0].InitialFolder, files.string());
  TBitmap back;
  back.LoadFromFile(target);
  TBitmap expected;
  FillPattern(expected, 14, 9, 3);
  EXPECT_TRUE(SamePixels(back, expected));
  EXPECT_EQ(PictureFileName, target.string());
  EXPECT_EQ(SourcePictureFile, target.string());
  EXPECT_TRUE(doc.State.PictureSaved);
  EXPECT_EQ(doc.TabCaptions[0], " saved.bmp");
  EXPECT_EQ(ReadSettingString("SaveDialog", "last_directory", ""), target.parent_path().string());

  // The next dialog starts in the folder of the saved file.
  ASSERT_FALSE(SaveWithPlatformDialog(doc, Chooser("")));
  EXPECT_EQ(asked[1].InitialFolder, target.parent_path().string());
  EXPECT_EQ(asked[1].FileName, "saved.bmp");
}

// PostScript and PDF are offered by the save dialog and written through the
// input/output's document writers.
TEST_F(OpenSaveTest, TheSaveDialogWritesPostScriptAndPdf) {
  OpenPattern("photo.bmp", 14, 9, 3);
  const struct {
    const char* name;
    const char* head;
  } cases[] = {{"saved.ps", "%!PS-Adobe"}, {"saved.eps", "%!PS-Adobe"}, {"saved.pdf", "%PDF-"}};
  for (const auto& c : cases) {
    const fs::path target = files / c.name;
    ASSERT_TRUE(SaveWithPlatformDialog(doc, Chooser(target.string()))) << c.name;
    std::ifstream in(target, std::ios::binary);
    std::string head(std::strlen(c.head), '\0');
    in.read(head.data(), std::streamsize(head.size()));
    EXPECT_EQ(head, c.head) << c.name;
    EXPECT_GT(fs::file_size(target), 14u * 9u) << "the picture is in it: " << c.name;
    EXPECT_EQ(PictureFileName, target.string());
  }
}

// Every extension is written by the input/output component's own codec with
// the parameters of the save dialog: values only those codecs write come back.
TEST_F(OpenSaveTest, EveryFormatIsWrittenByItsCodecWithTheDialogsParameters) {
  OpenPattern("photo.bmp", 40, 20, 3);
  const struct {
    const char* name;
    std::function<void(TIOParamsVals&)> set;
    std::function<void(const TIOParamsVals&)> check;
  } cases[] = {
      {"saved.tga", [](TIOParamsVals& p) { p.TGA_AUTHOR = "Nela"; p.TGA_COMPRESSED = false; },
       [](const TIOParamsVals& p) {
         EXPECT_EQ(p.FILETYPE, ioTGA);
         EXPECT_EQ(p.TGA_AUTHOR, "Nela") << "the Targa codec's extension area";
         EXPECT_FALSE(p.TGA_COMPRESSED);
       }},
      {"saved.gif", [](TIOParamsVals& p) { p.GIF_COMMENTS.Add("by the codec"); p.GIF_INTERLACED = true; },
       [](const TIOParamsVals& p) {
         EXPECT_EQ(p.FILETYPE, ioGIF);
         ASSERT_EQ(p.GIF_COMMENTS.Count(), 1);
         EXPECT_EQ(p.GIF_COMMENTS[0], "by the codec");
         EXPECT_TRUE(p.GIF_INTERLACED);
       }},
      {"saved.png", [](TIOParamsVals& p) { p.PNG_TEXTKEYS.Add("Title"); p.PNG_TEXTVALUES.Add("harbour"); p.PNG_INTERLACED = true; },
       [](const TIOParamsVals& p) {
         EXPECT_EQ(p.FILETYPE, ioPNG);
         ASSERT_EQ(p.PNG_TEXTVALUES.Count(), 1);
         EXPECT_EQ(p.PNG_TEXTVALUES[0], "harbour");
         EXPECT_TRUE(p.PNG_INTERLACED);
       }},
      // A 40 x 20 picture makes an icon of one 16 x 16 image of 24 bits.
      {"saved.ico", [](TIOParamsVals&) {},
       [](const TIOParamsVals& p) {
         EXPECT_EQ(p.FILETYPE, ioICO);
         EXPECT_EQ(p.WIDTH, 16);
         EXPECT_EQ(p.HEIGHT, 16);
         EXPECT_EQ(p.BITSPERSAMPLE * p.SAMPLESPERPIXEL, 24);
       }},
  };
  for (const auto& c : cases) {
    const fs::path target = files / c.name;
    ASSERT_TRUE(SaveWithPlatformDialog(doc, [&](TSaveDialogRequest& r) {
      c.set(r.IO->Params());
      return target.string();
    })) << c.name;
    TImagingIO reader;
    reader.ReadParamsFromFile(target);
    SCOPED_TRACE(c.name);
    c.check(reader.Params());
  }
}

// The EXIF and IPTC read from the JPEG a picture was opened from stay with it:
// saved as BMP in between, the next JPEG still gets them.
TEST_F(OpenSaveTest, APhotoSavedAsBmpAndThenAsJpegKeepsItsSourcesMetadata) {
  const fs::path photo = doctest::WritePatternJpeg(files / "camera.jpg", 24, 16, 5, [](TIOParamsVals& p) {
    p.EXIF_MAKE = "Kelvara";
    p.EXIF_MODEL = "K1";
    p.IPTC_INFO.Obtain().AddItem(2, 25, 7, "harbour");
  });
  std::vector<std::string> list = {photo.string()};
  doc.OpenFileList(list);
  ASSERT_EQ(doc.State.ProjectCount, 1);
  const fs::path bmp = files / "step.bmp", jpeg = files / "final.jpg", png = files / "other.png";
  ASSERT_TRUE(SaveWithPlatformDialog(doc, Chooser(bmp.string())));
  EXPECT_EQ(PictureFileName, bmp.string());
  EXPECT_EQ(SourcePictureFile, photo.string()) << "the JPEG stays the metadata source";
  EXPECT_EQ(JpegMetadataSourceFor(jpeg.string()), photo.string());
  EXPECT_EQ(JpegMetadataSourceFor(png.string()), "") << "only a JPEG takes metadata";
  ASSERT_TRUE(SaveWithPlatformDialog(doc, Chooser(jpeg.string())));
  TImagingIO reader;
  reader.ReadParamsFromFile(jpeg);
  EXPECT_EQ(reader.Params().EXIF_MAKE, "Kelvara");
  EXPECT_EQ(reader.Params().EXIF_MODEL, "K1");
  EXPECT_EQ(reader.Params().EXIF_SOFTWARE, "Vardo Redivivaroz v. 5.2.1 ");
  const TIEIPTCInfoList* iptc = reader.Params().IPTC_INFO.Get();
  ASSERT_NE(iptc, nullptr) << "the IPTC block";
  bool keyword = false;
  for (int i = 0; i < iptc->GetCount(); ++i)
    keyword = keyword || (iptc->GetDataSet(i) == 25 && iptc->GetItemLength(i) == 7 &&
                          std::memcmp(iptc->GetItemData(i), "harbour", 7) == 0);
  EXPECT_TRUE(keyword) << "the IPTC keyword";
  EXPECT_EQ(SourcePictureFile, jpeg.string()) << "the saved JPEG holds the metadata now";

  // A source that is not a JPEG is replaced by every save, as before.
  OpenPattern("plain.bmp", 6, 6, 1);
  ASSERT_TRUE(SaveWithPlatformDialog(doc, Chooser(png.string())));
  EXPECT_EQ(SourcePictureFile, png.string());
}

// A JPEG saved from a camera JPEG is written once, with the camera data
// inside: one temporary file written and renamed into place, never rewritten
// afterwards to put the EXIF and IPTC blocks in.
TEST_F(OpenSaveTest, AJpegWithItsSourcesCameraDataIsWrittenOnce) {
  const fs::path photo = doctest::WritePatternJpeg(files / "camera.jpg", 24, 16, 5, [](TIOParamsVals& p) {
    p.EXIF_MODEL = "K1";
    p.IPTC_INFO.Obtain().AddItem(2, 25, 7, "harbour");
  });
  std::vector<std::string> list = {photo.string()};
  doc.OpenFileList(list);
  ASSERT_EQ(doc.State.ProjectCount, 1);
  const fs::path out = testsupport::MakeTempDir("write_once");
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, out.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO), 0);
  ASSERT_TRUE(SaveWithPlatformDialog(doc, Chooser((out / "final.jpg").string())));
  int writes = 0, renames = 0;
  alignas(inotify_event) char buffer[16384];
  for (ssize_t got; (got = read(watch, buffer, sizeof buffer)) > 0;)
    for (char* at = buffer; at < buffer + got;) {
      const auto* e = reinterpret_cast<const inotify_event*>(at);
      if (e->mask & IN_CLOSE_WRITE) ++writes;
      if ((e->mask & IN_MOVED_TO) && e->len > 0 && std::string(e->name) == "final.jpg") ++renames;
      at += sizeof(inotify_event) + e->len;
    }
  close(watch);
  EXPECT_EQ(writes, 1) << "files written in the target's folder";
  EXPECT_EQ(renames, 1) << "files renamed onto the target";
  TImagingIO reader;
  reader.ReadParamsFromFile(out / "final.jpg");
  EXPECT_EQ(reader.Params().EXIF_MODEL, "K1");
  EXPECT_EQ(reader.Params().EXIF_SOFTWARE, "Vardo Redivivaroz v. 5.2.1 ");
  ASSERT_TRUE(reader.Params().IPTC_INFO);
  EXPECT_GE(reader.Params().IPTC_INFO->GetCount(), 1);
  EXPECT_TRUE(messages.boxes.empty()) << messages.boxes[0].text;
}

// The platform-style road: the file dialog, then the options dialog of the
// chosen format; the JPEG quality chosen there is written and remembered, and
// offered again as at least 90.
TEST_F(OpenSaveTest, TheFileDialogIsFollowedByTheOptionsOfTheChosenFormat) {
  InstallSaveOptionsDialog();
  OpenPattern("photo.bmp", 40, 30, 2);
  std::vector<TFileDialogRequest> fileDialogs;
  std::string answer;
  SetFileDialogHook([&](const TFileDialogRequest& r) {
    fileDialogs.push_back(r);
    return answer;
  });
  std::vector<QStringList> optionPages;
  std::vector<int> offeredQuality;
  int chosenQuality = 60, optionsAnswer = QDialog::Accepted;
  SetSaveOptionsDialogHook([&](TIOSaveOptionsDialog& d) {
    QStringList tabs;
    for (int i = 0; i < d.Pages->count(); ++i) tabs << d.Pages->tabText(i);
    optionPages.push_back(tabs);
    EXPECT_TRUE(d.LockPreview->isChecked()) << "the preview is locked by default";
    if (d.JpegQuality) {
      offeredQuality.push_back(d.JpegQualityValue->value());
      d.JpegQuality->setValue(chosenQuality);
    }
    return optionsAnswer;
  });
  const TSaveFileChooser chooser = PlatformSaveChooser(nullptr);

  answer = (files / "q60.jpg").string();
  ASSERT_TRUE(SaveWithPlatformDialog(doc, chooser));
  ASSERT_EQ(fileDialogs.size(), 1u);
  EXPECT_TRUE(fileDialogs[0].Save);
  EXPECT_EQ(fileDialogs[0].Title, "Save Picture to File");
  EXPECT_FALSE(fileDialogs[0].OverwritePrompt) << "the save dialog asks nothing of its own";
  EXPECT_EQ(fileDialogs[0].FileName, "photo.bmp");
  EXPECT_EQ(fileDialogs[0].FilterIndex, 1);
  EXPECT_EQ(fileDialogs[0].Folder, files.string());
  EXPECT_EQ(optionPages, std::vector<QStringList>{QStringList{"JPEG"}});
  EXPECT_EQ(ReadSettingInteger("general_settings", "Last_JPEG_Qty", 0), 60);
  TImagingIO reader;
  reader.LoadFromFile(files / "q60.jpg");
  EXPECT_EQ(reader.IEBitmap()->GetWidth(), 40) << "the picture was written";

  // Stored 60 is offered as 90, stored 95 as 95; a TIFF shows its own page.
  answer = (files / "next.tif").string();
  ASSERT_TRUE(SaveWithPlatformDialog(doc, chooser));
  EXPECT_EQ(optionPages.back(), QStringList{"TIFF"});
  answer = (files / "next.jpg").string();
  chosenQuality = 95;
  ASSERT_TRUE(SaveWithPlatformDialog(doc, chooser));
  answer = (files / "last.jpg").string();
  ASSERT_TRUE(SaveWithPlatformDialog(doc, chooser));
  EXPECT_EQ(offeredQuality, (std::vector<int>{92, 90, 95})) << "the default 92, then at least 90";

  // Cancel in the options dialog writes nothing; a format without options
  // goes straight to the file.
  optionsAnswer = QDialog::Rejected;
  answer = (files / "cancelled.png").string();
  EXPECT_FALSE(SaveWithPlatformDialog(doc, chooser));
  EXPECT_FALSE(fs::exists(files / "cancelled.png"));
  const size_t shown = optionPages.size();
  answer = (files / "plain.wbmp").string();
  EXPECT_TRUE(SaveWithPlatformDialog(doc, chooser));
  EXPECT_EQ(optionPages.size(), shown) << "WBMP has no options";
  EXPECT_TRUE(fs::exists(files / "plain.wbmp"));
  SetFileDialogHook(nullptr);
  SetSaveOptionsDialogHook(nullptr);
  SetSaveOptionsDialog(nullptr);
}

TEST_F(OpenSaveTest, ACancelledDialogChangesNothing) {
  OpenPattern("keep.bmp", 5, 5, 1);
  doc.SetPictureUnchanged(false);
  EXPECT_FALSE(SaveWithPlatformDialog(doc, Chooser("")));
  EXPECT_FALSE(doc.State.PictureSaved);
  EXPECT_EQ(PictureFileName, (files / "keep.bmp").string());
}

TEST_F(OpenSaveTest, AFlatSaveOfAPictureWithLayersKeepsTheProjectUnsaved) {
  OpenPattern("layered.bmp", 6, 6, 1);
  doc.State.TextLayerCount = 1;
  doc.State.TextLayers[1].Text = "hi";
  doc.SetPictureUnchanged(false);
  ASSERT_TRUE(SaveWithPlatformDialog(doc, Chooser((files / "flat.bmp").string())));
  EXPECT_TRUE(fs::exists(files / "flat.bmp"));
  EXPECT_FALSE(doc.State.PictureSaved) << "the layers are in no file yet";
  EXPECT_TRUE(doc.State.LayersUnsaved);
  EXPECT_FALSE(doc.ProjectSaved(0)) << "the close query still warns";
  doc.ProjectFileSaved();
  EXPECT_TRUE(doc.State.PictureSaved);
}

// Whatever the options dialog left, an icon's first image is a 24-bit one of
// the size the picture's smaller side calls for.
TEST_F(OpenSaveTest, AnIconIsWrittenWithTheImageSizeThePictureCallsFor) {
  const struct {
    int w, h, size;
  } cases[] = {{40, 20, 16}, {100, 40, 32}, {70, 64, 64}};
  for (const auto& c : cases) {
    OpenPattern("small.bmp", c.w, c.h, 1);
    const fs::path target = files / "small.ico";
    TSaveFileChooser chooser = [&](TSaveDialogRequest& r) {
      r.IO->Params().ICO_SIZES[0] = TIEIcoSize{48, 48};  // the user's choice in the options
      r.IO->Params().ICO_BITCOUNTS[0] = 8;
      return target.string();
    };
    ASSERT_TRUE(SaveWithPlatformDialog(doc, chooser)) << c.w << " x " << c.h;
    std::ifstream in(target, std::ios::binary);
    unsigned char head[6 + 16] = {};
    ASSERT_TRUE(in.read(reinterpret_cast<char*>(head), sizeof head));
    EXPECT_EQ(head[4] | head[5] << 8, 1) << "one image";
    EXPECT_EQ(head[6], c.size) << c.w << " x " << c.h;
    EXPECT_EQ(head[7], c.size);
    EXPECT_EQ(head[12] | head[13] << 8, 24);
  }
}

// A picture opened from an icon of several images is saved as an icon with
// as many: the first takes the picture's size and 24 bits, the others stay
// as the source had them.
TEST_F(OpenSaveTest, AnIconSourceKeepsItsFurtherImages) {
  const fs::path source = files / "two.ico";
  {
    TBitmap picture;
    FillPattern(picture, 48, 48, 5);
    TImagingIO io;
    io.SetAttachedBitmap(&picture);
    io.Params().ICO_SIZES[0] = TIEIcoSize{48, 48};
    io.Params().ICO_BITCOUNTS[0] = 8;
    io.Params().ICO_SIZES[1] = TIEIcoSize{16, 16};
    io.Params().ICO_BITCOUNTS[1] = 4;
    io.SaveToFile(source.string());
    ASSERT_FALSE(io.Aborting);
  }
  std::vector<std::string> list = {source.string()};
  doc.OpenFileList(list);
  ASSERT_EQ(doc.State.PictureWidth, 48);
  const fs::path target = files / "again.ico";
  ASSERT_TRUE(SaveWithPlatformDialog(doc, Chooser(target.string())));
  TImagingIO written;
  written.ReadParamsFromFile(target.string());
  const TIOParamsVals& p = written.Params();
  const struct {
    int size, bits;
  } images[] = {{32, 24}, {16, 4}, {0, 0}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(p.ICO_SIZES[size_t(i)].Width, images[i].size) << "image " << i;
    EXPECT_EQ(p.ICO_SIZES[size_t(i)].Height, images[i].size) << "image " << i;
    EXPECT_EQ(p.ICO_BITCOUNTS[size_t(i)], images[i].bits) << "image " << i;
  }
}

TEST_F(OpenSaveTest, AFailedSaveKeepsTheNameAndSaysWhy) {
  OpenPattern("fail.bmp", 6, 6, 1);
  doc.SetPictureUnchanged(false);
  EXPECT_FALSE(SaveWithPlatformDialog(doc, Chooser((files / "no_such_folder" / "x.bmp").string())));
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].type, mtError);
  EXPECT_EQ(PictureFileName, (files / "fail.bmp").string());
  EXPECT_FALSE(doc.State.PictureSaved);
}

TEST_F(OpenSaveTest, ThreeDroppedFilesMakeThreeProjectsAndEachBadOneIsReportedOnce) {
  std::vector<std::string> dropped;
  for (int i = 1; i <= 3; ++i) {
    dropped.push_back(WritePatternBmp(files / ("d" + std::to_string(i) + ".bmp"), 8, 4 + i, uint8_t(i)).string());
    if (i == 2) {
      const fs::path bad = files / "bad.jpg";
      { std::ofstream(bad) << "garbage"; }
      dropped.push_back(bad.string());
      dropped.push_back(files.string());  // a folder
    }
  }
  DropFiles(doc, dropped);
  EXPECT_EQ(doc.State.ProjectCount, 3);
  EXPECT_EQ(doc.State.CurrentProject, 3);
  EXPECT_EQ(doc.State.PictureHeight, 7);
  ASSERT_EQ(messages.boxes.size(), 2u);
  for (const auto& box : messages.boxes) {
    EXPECT_EQ(box.text, "Error Opening File");
    EXPECT_EQ(box.type, mtInformation);
  }
}

// The current project cannot be parked (the disk is full): the user hears
// it once and the drop ends, the project staying current.
TEST_F(OpenSaveTest, ADropEndsWhenTheCurrentProjectCannotBeParked) {
  OpenPattern("current.bmp", 10, 6, 4);
  std::vector<std::string> dropped;
  for (int i = 1; i <= 3; ++i)
    dropped.push_back(WritePatternBmp(files / ("d" + std::to_string(i) + ".bmp"), 8, 5, uint8_t(i)).string());
  doc.WaitForWriters();
  messages.boxes.clear();
  {
    testsupport::FileSizeLimit full(16);
    DropFiles(doc, dropped);
  }
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text.rfind(kCannotCreateProjectFile, 0), 0u) << messages.boxes[0].text;
  EXPECT_EQ(doc.State.ProjectCount, 1);
  EXPECT_EQ(doc.State.CurrentProject, 1);
  EXPECT_EQ(PictureFileName, (files / "current.bmp").string());
  EXPECT_EQ(doc.State.PictureWidth, 10);
}

TEST_F(OpenSaveTest, ADroppedProjectFileIsReadAsAPicture) {
  TBitmap background;
  FillPattern(background, 6, 4, 8);
  TMemoryStream image;
  BitmapToStream(background, image);
  // No descriptor beside it: read as a project it would be unreadable.
  image.SaveToFile(files / "dropped.vds");
  DropFiles(doc, {(files / "dropped.vds").string()});
  ASSERT_EQ(doc.State.ProjectCount, 1);
  EXPECT_TRUE(SamePixels(*doc.State.Background, background)) << "read as a picture";
  EXPECT_EQ(PictureFileName, (files / "dropped.vds").string());
  EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(OpenSaveTest, ADroppedBitmapBecomesTheImportedProject) {
  OpenPattern("first.bmp", 5, 5, 1);
  TBitmap dropped;
  FillPattern(dropped, 7, 3, 9);
  dropped.SetPixelFormat(pf32bit);
  DropBitmap(doc, dropped);
  EXPECT_EQ(doc.State.ProjectCount, 2);
  EXPECT_EQ(PictureFileName, "ImportedBMP.bmp");
  EXPECT_EQ(doc.State.Background->PixelFormat(), pf24bit);
  EXPECT_EQ(doc.State.PictureWidth, 7);
  DropBitmap(doc, TBitmap());
  EXPECT_EQ(doc.State.ProjectCount, 2) << "an empty bitmap is skipped";
}

TEST_F(OpenSaveTest, TheOpenDialogOpensEveryChosenFileAndRemembersTheFolder) {
  const fs::path a = WritePatternBmp(files / "A.bmp", 4, 4, 1);
  const fs::path b = WritePatternBmp(files / "B.bmp", 5, 4, 2);
  std::string lastFolder = (files / "somewhere").string();
  fs::create_directories(lastFolder);
  std::string startedIn;
  OpenFilesFromDialog(
      doc,
      [&](const std::string& folder) {
        startedIn = folder;
        return std::vector<std::string>{a.string(), b.string()};
      },
      lastFolder);
  EXPECT_EQ(startedIn, (files / "somewhere").string());
  EXPECT_EQ(doc.State.ProjectCount, 2);
  EXPECT_EQ(PictureFileName, b.string());
  EXPECT_EQ(lastFolder, files.string());
}

// Formats added at run time (the raw plug-in, for one) are offered by the
// open dialog beside the fixed list, once each.
TEST(OpenDialogMaskTest, FormatsAddedAtRunTimeJoinTheFixedList) {
  doctest::EnsureCodecs();
  const std::string fixed = OpenPictureMask();
  EXPECT_EQ(fixed.rfind(OpenableFileMask, 0), 0u) << "the fixed list comes first";
  TIEFormatRecord r;
  r.FileType = 4321;
  r.FullName = "Test raw";
  r.Extensions = "NEF;DNG;XQZ";
  r.ReadFunction = [](TStream&, TIEBitmap&, TIOParamsVals&, bool, TIEProgressRec&) {};
  AddFileFormat(r);
  TIEFormatRecord unreadable = r;
  unreadable.FileType = 4322;
  unreadable.Extensions = "WRO";
  unreadable.ReadFunction = nullptr;
  AddFileFormat(unreadable);
  const std::string mask = OpenPictureMask();
  RemoveFileFormat(4321);
  RemoveFileFormat(4322);
  // A main window made earlier in this process has added the raw plug-in's
  // formats (DNG among them) already.
  const std::string dng = fixed.find("*.dng") == std::string::npos ? ";*.dng" : "";
  EXPECT_EQ(mask, fixed + dng + ";*.xqz") << "*.nef is listed already; a format that cannot be read is not offered";
  EXPECT_EQ(OpenPictureMask(), fixed);
}

// The open and save dialogs bring the GIF record in line with the LZW coders
// installed when they are made and when they list their formats.
TEST(OpenDialogMaskTest, DialogsBringTheGIFRecordInLineWithTheLZWCoders) {
  doctest::EnsureCodecs();
  const TGIFLZWDecompressFunc decompress = GIFLZWDecompressProc;
  const TGIFLZWCompressFunc compress = GIFLZWCompressProc;
  ASSERT_NE(decompress, nullptr);
  ASSERT_NE(compress, nullptr);
  const auto gif = [] { return GetFormatRecord(ioGIF); };
  ASSERT_NE(gif(), nullptr);

  GIFLZWDecompressProc = nullptr;
  OpenPictureMask();
  EXPECT_FALSE(gif()->ReadFunction) << "no decoder: GIF cannot be read";
  EXPECT_TRUE(gif()->WriteFunction);

  GIFLZWDecompressProc = decompress;
  GIFLZWCompressProc = nullptr;
  const TSaveFileChooser chooser = PlatformSaveChooser(nullptr);
  EXPECT_TRUE(gif()->ReadFunction);
  EXPECT_FALSE(gif()->WriteFunction) << "no encoder: GIF cannot be written";

  GIFLZWCompressProc = compress;
  OpenPictureMask();
  EXPECT_TRUE(gif()->ReadFunction);
  EXPECT_TRUE(gif()->WriteFunction);
}

// A web address typed into the open dialog is downloaded and becomes a
// project named after it, and the dialog's folder stays; in a list of files
// to open (the command line, a later start) an address names no file and is
// passed over without a word.
TEST_F(OpenSaveTest, AWebAddressIsDownloadedIntoAProject) {
  const fs::path source = WritePatternBmp(files / "served.bmp", 9, 5, 4);
  std::ifstream in(source, std::ios::binary);
  const std::string body((std::istreambuf_iterator<char>(in)), {});
  TLoopbackServer server([&](const std::string& request) -> std::string {
    if (request.rfind("GET /pictures/served.bmp ", 0) != 0) return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  });
  ASSERT_NE(server.Port(), 0);
  const std::string host = "http://127.0.0.1:" + std::to_string(server.Port());
  const std::string address = host + "/pictures/served.bmp";

  std::string lastFolder = files.string();
  OpenFilesFromDialog(doc, [&](const std::string&) { return std::vector<std::string>{address}; }, lastFolder);
  ASSERT_EQ(doc.State.ProjectCount, 1);
  EXPECT_EQ(PictureFileName, address);
  EXPECT_EQ(lastFolder, files.string()) << "an address has no folder to remember";
  TBitmap expected;
  FillPattern(expected, 9, 5, 4);
  EXPECT_TRUE(SamePixels(*doc.State.Background, expected));

  std::vector<std::string> list = {host + "/pictures/other.bmp", address};
  doc.OpenFileList(list);
  EXPECT_EQ(doc.State.ProjectCount, 1) << "an address in a list opened a project";
  EXPECT_TRUE(messages.boxes.empty());
  EXPECT_TRUE(list.empty());

  // An address that gives no picture opens nothing: its error leaves, naming it.
  std::string error;
  try {
    OpenFilesFromDialog(doc, [&](const std::string&) { return std::vector<std::string>{host + "/pictures/other.bmp"}; },
                        lastFolder);
  } catch (const std::exception& e) {
    error = e.what();
  }
  EXPECT_NE(error.find("other.bmp"), std::string::npos) << error;
  EXPECT_EQ(doc.State.ProjectCount, 1);
  EXPECT_EQ(PictureFileName, address);
}

}  // namespace

// A damaged file opens with what it holds, says so once naming the file, and
// its project is marked: unsaved (closing asks) and its tab says "damaged".
TEST_F(OpenSaveTest, ADamagedFileOpensWithOneMessageAndStaysMarked) {
  for (const char* file : {"progressive_truncated.jpg", "arithmetic_truncated.jpg"}) {
    const fs::path copy = files / file;
    fs::copy_file(testsupport::DataDir() / "hostile" / file, copy, fs::copy_options::overwrite_existing);
    messages.boxes.clear();
    std::vector<std::string> list = {copy.string()};
    doc.OpenFileList(list);
    ASSERT_EQ(messages.boxes.size(), 1u) << file;
    EXPECT_EQ(messages.boxes[0].text, "The file is damaged: part of the picture is missing\n" + copy.string());
    EXPECT_EQ(messages.boxes[0].type, mtWarning);
    EXPECT_EQ(doc.State.PictureWidth, 192) << "the picture is there";
    EXPECT_FALSE(doc.State.PictureSaved) << "nothing goes over the original without the user asking";
    EXPECT_NE(doc.TabCaptions.back().find("(damaged)"), std::string::npos) << doc.TabCaptions.back();
  }
  // A whole file says nothing.
  messages.boxes.clear();
  OpenPattern("whole.bmp", 6, 4, 1);
  EXPECT_TRUE(messages.boxes.empty());
  EXPECT_TRUE(doc.State.PictureSaved);
}

// Files opened together each say what became of them, naming themselves: a
// damaged JPEG and a GIF whose frame data ends early get the damaged
// message; a whole GIF whose screen is far larger than what its frames paint
// is shown as the part they paint, and the user is told that (its project is
// not marked damaged); a whole file says nothing.
TEST_F(OpenSaveTest, FilesOpenedTogetherEachSayWhatBecameOfThem) {
  auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
    const fs::path file = files / name;
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return file.string();
  };
  const std::vector<gifs::RGB> colours = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  gifs::Frame first = gifs::Solid(0, 0, 20, 10, 1), second = gifs::Solid(10, 5, 20, 15, 2);
  first.control = true;
  const std::string screen = write("screen.gif", gifs::Build(gifs::Spec{13000, 13000, colours, 0, {}, {first, second}}));
  std::vector<int> codes = {4};
  codes.insert(codes.end(), 12, 2);  // 12 pixels of a 20 x 15 frame
  codes.push_back(5);
  gifs::Frame cut = second;
  cut.data = gifs::Codes(2, codes);
  // The editor opens the first frame: its data is the one that ends early.
  const std::string shortGif = write("short.gif", gifs::Build(gifs::Spec{40, 30, colours, 0, {}, {cut, first}}));
  const fs::path jpeg = files / "progressive_truncated.jpg";
  fs::copy_file(testsupport::DataDir() / "hostile" / jpeg.filename(), jpeg, fs::copy_options::overwrite_existing);
  const std::string whole = WritePatternBmp(files / "whole.bmp", 6, 4, 1).string();

  std::vector<std::string> list = {jpeg.string(), screen, whole, shortGif};
  doc.OpenFileList(list);
  ASSERT_EQ(doc.State.ProjectCount, 4);
  const std::string damaged = "The file is damaged: part of the picture is missing\n";
  const struct {
    std::string text;
    TMsgDlgType type;
  } expected[] = {
      {damaged + jpeg.string(), mtWarning},
      {screen + "\nThe GIF declares a screen of 13000 x 13000 pixels, far more than its frames paint: only the "
                "30 x 20 pixels at (0, 0) are shown",
       mtInformation},
      {damaged + shortGif, mtWarning},
  };
  ASSERT_EQ(messages.boxes.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(messages.boxes[i].text, expected[i].text) << "message " << i;
    EXPECT_EQ(messages.boxes[i].type, expected[i].type) << "message " << i;
  }
  // The projects in the order opened: only the damaged files are marked.
  const bool marked[] = {true, false, false, true};
  ASSERT_EQ(doc.TabCaptions.size(), std::size(marked));
  for (size_t i = 0; i < std::size(marked); ++i)
    EXPECT_EQ(doc.TabCaptions[i].find("(damaged)") != std::string::npos, marked[i]) << doc.TabCaptions[i];
  // The last project is the GIF whose data ends early: the frames at their
  // place on its 40 x 30 screen.
  EXPECT_EQ(doc.State.PictureWidth, 40);
  EXPECT_FALSE(doc.State.PictureSaved);
}
