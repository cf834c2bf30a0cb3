// A JPEG opened, edited as a project and saved again keeps the EXIF and IPTC
// of its source, checked with exiftool and made with ImageMagick.
#include <gtest/gtest.h>

#include <QSlider>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/core_services_setup.h"
#include "app/picture_load_save.h"
#include "app/picture_open_save.h"
#include "dialogs/save_options_dialog.h"
#include "platform/ui/common_dialogs.h"
#include "document_fixture.h"
#include "imageio/imaging_io.h"
#include "platform/newest_work.h"

namespace {

namespace fs = std::filesystem;
using doctest::DocumentTest;

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

class JpegRoundTripTest : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    if (!testsupport::HaveTool("exiftool") || !testsupport::HaveTool("convert-im6.q16"))
      GTEST_SKIP() << "exiftool and convert-im6.q16 are needed";
  }
  std::string Tag(const fs::path& file, const std::string& tag) {
    return testsupport::CommandOutput("exiftool -s3 -" + tag + " '" + file.string() + "'");
  }
};

TEST_F(JpegRoundTripTest, AJpegOpensAsAProjectAndSavesWithItsExifAndIptc) {
  const fs::path source = files / "camera.jpg";
  ASSERT_EQ(testsupport::RunCommand("convert-im6.q16 -size 64x48 gradient:red-blue '" + source.string() + "'"), 0);
  ASSERT_EQ(testsupport::RunCommand("exiftool -q -overwrite_original -Make=Kelvara -Orientation#=6 "
                                    "-IPTC:Keywords=harbour -IPTC:City=Trieste '" + source.string() + "'"),
            0);

  std::vector<std::string> list = {source.string()};
  doc.OpenFileList(list);
  ASSERT_TRUE(messages.boxes.empty()) << messages.boxes[0].text;
  ASSERT_EQ(doc.State.ProjectCount, 1);
  EXPECT_EQ(doc.State.PictureWidth, 64) << "the photo opens as the file stores it";
  EXPECT_EQ(doc.State.PictureHeight, 48);
  doc.WaitInitialSave();
  EXPECT_TRUE(fs::exists(run / "$initial.bmp"));

  const fs::path saved = files / "edited.jpg";
  ASSERT_TRUE(SaveWithPlatformDialog(doc, [&](TSaveDialogRequest& r) {
    EXPECT_EQ(r.FilterIndex, 2);
    EXPECT_EQ(r.FileName, "camera.jpg");
    return saved.string();
  }));
  ASSERT_TRUE(fs::exists(saved));
  EXPECT_EQ(Tag(saved, "Software"), "Vardo Redivivaroz v. 5.2.1") << "exiftool shows the text without its blank";
  // exiftool trims trailing blanks when it prints; the file holds the text whole.
  const std::string bytes = doctest::ReadFileText(saved);
  EXPECT_NE(bytes.find(std::string("Vardo Redivivaroz v. 5.2.1 \0", 28)), std::string::npos)
      << "the trailing blank is written";
  EXPECT_EQ(Tag(saved, "Make"), "Kelvara");
  EXPECT_EQ(Tag(saved, "Keywords"), "harbour");
  EXPECT_EQ(Tag(saved, "City"), "Trieste");
  EXPECT_EQ(Tag(saved, "Orientation#"), "6") << "the EXIF goes over as it was, the pixels as stored";
  EXPECT_EQ(SourcePictureFile, saved.string()) << "the next metadata copy reads the saved file";
}


// A camera photo saved as BMP on the way and then as JPEG still carries its
// GPS position, camera model and date: they come from the file it was opened
// from, not from the BMP saved in between.
TEST_F(JpegRoundTripTest, GpsModelAndDateSurviveASaveAsBmpOnTheWay) {
  const fs::path source = files / "trip.jpg";
  ASSERT_EQ(testsupport::RunCommand("convert-im6.q16 -size 64x48 gradient:green-yellow '" + source.string() + "'"), 0);
  ASSERT_EQ(testsupport::RunCommand("exiftool -q -overwrite_original -Model=K1 -GPSLatitude=48.25 -GPSLatitudeRef=N "
                                    "-GPSLongitude=16.37 -GPSLongitudeRef=E -DateTimeOriginal='2021:05:04 10:11:12' '" +
                                    source.string() + "'"),
            0);
  const char* const tags[] = {"GPSLatitude", "GPSLongitude", "GPSLatitudeRef", "Model", "DateTimeOriginal"};
  std::map<std::string, std::string> before;
  for (const char* tag : tags) {
    before[tag] = Tag(source, tag);
    ASSERT_FALSE(before[tag].empty()) << tag << " is in the fixture";
  }
  std::vector<std::string> list = {source.string()};
  doc.OpenFileList(list);
  ASSERT_TRUE(messages.boxes.empty()) << messages.boxes[0].text;
  const fs::path bmp = files / "trip.bmp", jpeg = files / "trip-final.jpg";
  for (const fs::path& target : {bmp, jpeg})
    ASSERT_TRUE(SaveWithPlatformDialog(doc, [&](TSaveDialogRequest&) { return target.string(); })) << target;
  for (const char* tag : tags) EXPECT_EQ(Tag(jpeg, tag), before[tag]) << tag;
}

// The quality chosen in the options dialog is the quality of the file, as
// ImageMagick estimates it from the quantisation tables.
TEST_F(JpegRoundTripTest, TheQualityChosenInTheOptionsDialogIsTheFilesQuality) {
  InstallSaveOptionsDialog();
  const fs::path source = files / "photo.bmp";
  ASSERT_EQ(testsupport::RunCommand("convert-im6.q16 -seed 3 -size 96x64 plasma:fractal -type TrueColor '" +
                                    source.string() + "'"),
            0);
  std::vector<std::string> list = {source.string()};
  doc.OpenFileList(list);
  ASSERT_EQ(doc.State.ProjectCount, 1);
  for (int quality : {60, 85}) {
    const fs::path target = files / ("q" + std::to_string(quality) + ".jpg");
    SetFileDialogHook([&](const TFileDialogRequest&) { return target.string(); });
    SetSaveOptionsDialogHook([&](TIOSaveOptionsDialog& d) {
      d.JpegQuality->setValue(quality);
      return int(QDialog::Accepted);
    });
    ASSERT_TRUE(SaveWithPlatformDialog(doc, PlatformSaveChooser(nullptr)));
    std::string out;
    ASSERT_EQ(testsupport::RunCommand("identify-im6.q16 -format %Q '" + target.string() + "'", &out), 0);
    EXPECT_EQ(Trimmed(out), std::to_string(quality));
  }
  SetFileDialogHook(nullptr);
  SetSaveOptionsDialogHook(nullptr);
  SetSaveOptionsDialog(nullptr);
}

// A phone photo: portrait taken sideways (orientation 6), GPS, a maker note,
// interoperability, a tag the program has no field for and a thumbnail.
class CameraPhotoTest : public JpegRoundTripTest {
 protected:
  void SetUp() override {
    JpegRoundTripTest::SetUp();
    if (IsSkipped()) return;
    for (const char* tool : {"jpegtran", "djpeg"})
      if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " (libjpeg-turbo-progs) is needed";
    photo = files / "phone.jpg";
    // 64 x 48 is a whole number of MCUs, so jpegtran's turn is exact.
    ASSERT_EQ(testsupport::RunCommand("convert-im6.q16 -seed 7 -size 64x48 plasma:fractal -sampling-factor 1x1 -quality 92 '" +
                                      photo.string() + "'"),
              0);
    ASSERT_EQ(testsupport::RunCommand("convert-im6.q16 -size 16x12 gradient:yellow-green '" +
                                      (files / "thumb.jpg").string() + "'"),
              0);
    std::ofstream(files / "note.bin", std::ios::binary) << "MAKERNOTE-raw-bytes-0123456789";
    // A maker note of a maker exiftool does not know is written as raw bytes
    // through a tag definition of our own.
    std::ofstream(files / "raw.cfg") << "%Image::ExifTool::UserDefined = ( 'Image::ExifTool::Exif::Main' => {\n"
                                        "  0x927c => { Name => 'RawMakerNote', Writable => 'undef', "
                                        "WriteGroup => 'ExifIFD', Binary => 1 } } );\n1;\n";
    ASSERT_EQ(testsupport::RunCommand(
                  "exiftool -config '" + (files / "raw.cfg").string() + "' -q -overwrite_original "
                  "'-RawMakerNote<=" + (files / "note.bin").string() + "' '-ThumbnailImage<=" +
                  (files / "thumb.jpg").string() + "' -Make=Kelvara -Model=K1 -Orientation#=6 "
                  "-GPSLatitude=48.25 -GPSLatitudeRef=N -GPSLongitude=16.37 -GPSLongitudeRef=E "
                  "-InteropIndex=R98 -CameraLabel=secret -DateTimeOriginal='2021:05:04 10:11:12' "
                  "-IPTC:Keywords=harbour '" + photo.string() + "'"),
              0);
  }
  // Every tag exiftool lists, as "[group] name" -> value.
  std::map<std::string, std::string> AllTags(const fs::path& file) {
    std::string out;
    testsupport::RunCommand("exiftool -a -G1 -s -u -e '" + file.string() + "'", &out);
    std::map<std::string, std::string> tags;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      const size_t colon = line.find(" : ");
      if (colon == std::string::npos) continue;
      std::string key = line.substr(0, colon);
      while (!key.empty() && key.back() == ' ') key.pop_back();
      // "[IFD0]          Make" -> "[IFD0] Make"
      const size_t close = key.find(']');
      std::string name = key.substr(close + 1);
      name.erase(0, name.find_first_not_of(' '));
      tags[key.substr(0, close + 1) + " " + name] = line.substr(colon + 3);
    }
    return tags;
  }
  fs::path photo;
};

// The photo opens as the file stores it (its orientation tag is not applied):
// the pixels djpeg decodes.
TEST_F(CameraPhotoTest, OpensAsTheFileStoresIt) {
  const fs::path plain = files / "plain.bmp";
  ASSERT_EQ(testsupport::RunCommand("djpeg -bmp -outfile '" + plain.string() + "' '" + photo.string() + "'"), 0);
  TBitmap stored;
  stored.LoadFromFile(plain.string());
  ASSERT_EQ(stored.Width(), 64);

  std::vector<std::string> list = {photo.string()};
  doc.OpenFileList(list);
  ASSERT_TRUE(messages.boxes.empty()) << messages.boxes[0].text;
  ASSERT_EQ(doc.State.PictureWidth, 64) << "the stored landscape";
  ASSERT_EQ(doc.State.PictureHeight, 48);
  const TBitmap& shown = *doc.State.Background;
  bool exact = true;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) exact = exact && shown.GetPixel(x, y) == stored.GetPixel(x, y);
  EXPECT_TRUE(exact) << "the decoded pixels as they are";
}

// Saved from the editor the photo keeps every tag as it was, the software
// text, the field the user changed and the new thumbnail aside.
TEST_F(CameraPhotoTest, SavedFromTheEditorKeepsEveryTag) {
  const std::map<std::string, std::string> before = AllTags(photo);
  ASSERT_TRUE(before.count("[GPS] GPSLatitude")) << "the fixture has GPS";
  ASSERT_TRUE(before.count("[ExifIFD] MakerNoteUnknownText")) << "the fixture has a maker note";
  std::vector<std::string> list = {photo.string()};
  doc.OpenFileList(list);
  ASSERT_TRUE(messages.boxes.empty()) << messages.boxes[0].text;
  const fs::path saved = files / "saved.jpg";
  ASSERT_TRUE(SaveWithPlatformDialog(doc, [&](TSaveDialogRequest& r) {
    r.IO->Params().EXIF_MAKE = "Edited";  // a field the user changed in the save dialog
    return saved.string();
  }));
  const std::map<std::string, std::string> after = AllTags(saved);
  // What must change, and to what.
  const std::map<std::string, std::string> changed = {{"[IFD0] Make", "Edited"},
                                                       {"[IFD0] Software", "Vardo Redivivaroz v. 5.2.1"}};
  for (const auto& [tag, value] : changed) {
    ASSERT_TRUE(after.count(tag)) << tag << " missing";
    EXPECT_EQ(after.at(tag), value) << tag;
  }
  // Everything else the photo held is still there, with its value. The file
  // layer, the JFIF header, the resolution (the editor's) and the thumbnail's
  // place are the new file's.
  for (const auto& [tag, value] : before) {
    if (changed.count(tag) || tag.rfind("[System]", 0) == 0 || tag.rfind("[File]", 0) == 0 ||
        tag.rfind("[JFIF]", 0) == 0 || tag.rfind("[Composite]", 0) == 0 || tag.rfind("[ExifTool]", 0) == 0 ||
        tag == "[IFD0] XResolution" || tag == "[IFD0] YResolution" || tag == "[IFD0] ResolutionUnit" ||
        tag == "[IFD1] ThumbnailOffset" || tag == "[IFD1] ThumbnailLength")
      continue;
    EXPECT_TRUE(after.count(tag)) << tag << " (" << value << ") was lost";
    if (after.count(tag)) { EXPECT_EQ(after.at(tag), value) << tag; }
  }
  ASSERT_TRUE(after.count("[IFD1] ThumbnailLength")) << "the thumbnail is kept";
  // It was made anew from the saved picture, with the old one's longer side.
  const fs::path thumb = files / "saved-thumb.jpg";
  ASSERT_EQ(testsupport::RunCommand("exiftool -b -ThumbnailImage '" + saved.string() + "' > '" + thumb.string() + "'"), 0);
  EXPECT_EQ(Tag(thumb, "ImageSize"), "16x12");
}

// The size the options dialog shows for a JPEG saved from the phone photo is
// the size of the file the save writes: EXIF (with the software text and a
// new thumbnail) and IPTC included, the photo's comment and
// XMP left out as the save leaves them out; the save dialog's own road
// through the file chooser and DoPreviews.
TEST_F(CameraPhotoTest, TheOptionsDialogShowsTheSizeTheSaveWrites) {
  ASSERT_EQ(testsupport::RunCommand("exiftool -q -overwrite_original '-Comment=taken from the pier' "
                                    "'-XMP-dc:Title=Harbour at dawn' '" + photo.string() + "'"),
            0);
  std::vector<std::string> list = {photo.string()};
  doc.OpenFileList(list);
  ASSERT_TRUE(messages.boxes.empty()) << messages.boxes[0].text;
  const struct {
    const char* file;
    int quality;
    bool withMetadata;
  } cases[] = {{"q60.jpg", 60, true}, {"q90.jpeg", 90, true}, {"plain.jpg", 90, false}};
  std::map<std::string, int64_t> shownOf, writtenOf;
  for (const auto& c : cases) {
    // The program installs the dialog with the save's metadata; without it
    // the dialog leaves the blocks out.
    if (c.withMetadata)
      InstallSaveOptionsDialog(SaveWriteStepsForPreview);
    else
      InstallSaveOptionsDialog();
    const fs::path target = files / c.file;
    SetFileDialogHook([&](const TFileDialogRequest&) { return target.string(); });
    int64_t shown = -1;
    SetSaveOptionsDialogHook([&](TIOSaveOptionsDialog& d) {
      d.JpegQuality->setValue(c.quality);
      d.UpdatePreview();
      EXPECT_TRUE(d.WaitForPreview()) << c.file;
      shown = d.PreviewSize();
      return int(QDialog::Accepted);
    });
    ASSERT_TRUE(SaveWithPlatformDialog(doc, PlatformSaveChooser(nullptr))) << c.file;
    ASSERT_GT(shown, 0) << c.file;
    EXPECT_EQ(Tag(target, "Software"), "Vardo Redivivaroz v. 5.2.1") << c.file << ": the save added its EXIF";
    EXPECT_EQ(Tag(target, "Keywords"), "harbour") << c.file << ": and its IPTC";
    EXPECT_EQ(Tag(target, "Comment"), "") << c.file << ": no kept marker is written";
    shownOf[c.file] = shown;
    writtenOf[c.file] = int64_t(fs::file_size(target));
    // The next save reads its metadata from the file just written: the
    // photo's own stays the source of every case.
    SourcePictureFile = photo.string();
  }
  EXPECT_EQ(shownOf["q60.jpg"], writtenOf["q60.jpg"]);
  EXPECT_EQ(shownOf["q90.jpeg"], writtenOf["q90.jpeg"]);
  EXPECT_NE(shownOf["plain.jpg"], writtenOf["plain.jpg"]) << "without the save's metadata the size is not the size written";
  SetFileDialogHook(nullptr);
  SetSaveOptionsDialogHook(nullptr);
  SetSaveOptionsDialog(nullptr);
  WaitForBackgroundWork();
}

}  // namespace
