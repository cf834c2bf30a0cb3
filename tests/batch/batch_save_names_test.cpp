/*
 * Checks the naming rules of a batch run without any dialog. BatchTargetName joins the stored
 * folder with either the source's file stem or a fixed name plus a zero-padded number, then adds
 * the stored extension. When that name is taken in any letter case, it inserts the first free
 * "(n)". BatchNumberText gives the number alone. ReadBatchSaveOptions fills TBatchSaveOptions from
 * the settings section, with defaults where nothing is stored. Each test builds options by hand or
 * from settings and compares full paths.
 */
#include "batch/batch_save_names.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "common/test_support.h"
#include "platform/registry.h"
#include "platform/settings.h"

namespace fs = std::filesystem;

// The number is start + project - 1, padded to format + 1 digits. Example: format 2, start 5,
// project 6 gives 10, padded to "010".
TEST(BatchSaveNames, NumberedNamesAndPadding) {
  struct Case {
    int format, start, project;
    const char* name;
  };
  const Case cases[] = {
      {1, 1, 1, "pic01.PNG"},  {1, 1, 10, "pic10.PNG"},   {1, 1, 100, "pic100.PNG"},
      {0, 1, 7, "pic7.PNG"},   {2, 1, 1, "pic001.PNG"},   {2, 5, 6, "pic010.PNG"},
      {3, 1, 1000, "pic1000.PNG"}, {4, 99999, 2, "pic100000.PNG"}, {4, 1, 1, "pic00001.PNG"},
      // Every power of ten has exactly its own digits counted.
      {2, 100, 1, "pic100.PNG"},   {6, 1000000, 1, "pic1000000.PNG"}, {8, 999999999, 2, "pic1000000000.PNG"},
      {2, 99, 1, "pic099.PNG"},
  };
  const fs::path dir = testsupport::MakeTempDir("names");
  TBatchSaveOptions o;
  o.Directory = dir.string() + "/";
  o.KeepOriginalNames = false;
  o.Extension = "PNG";
  // JPG is 1 and PNG 3 in the dialog's list.
  o.ExtensionIndex = 3;
  for (const Case& c : cases) {
    o.NumerationFormat = c.format;
    o.StartNumeration = c.start;
    EXPECT_EQ(BatchTargetName(o, "/pictures/holiday.jpg", c.project), dir / c.name)
        << c.format << " " << c.start << " " << c.project;
  }
  // A stored format beyond the window's list still counts every zero; only
  // more than a file name can hold is cut.
  const struct {
    int format, project;
    size_t zeros;
  } wide[] = {{65, 1, 65}, {100, 1, 100}, {100, 12, 99}, {255, 1, 255}, {2000000000, 1, 255}};
  for (const auto& c : wide) {
    o.NumerationFormat = c.format;
    o.StartNumeration = 1;
    EXPECT_EQ(BatchNumberText(o, c.project), std::string(c.zeros, '0') + std::to_string(c.project)) << c.format;
  }
  // The folder is joined as a path, with or without its trailing separator.
  o.Directory = dir.string();
  o.NumerationFormat = 1;
  o.StartNumeration = 1;
  EXPECT_EQ(BatchTargetName(o, "/pictures/holiday.jpg", 3), dir / "pic03.PNG");
}

TEST(BatchSaveNames, TakenNamesGetTheFirstFreeNumber) {
  const fs::path dir = testsupport::MakeTempDir("names");
  TBatchSaveOptions o;
  o.Directory = dir.string() + "/";
  o.KeepOriginalNames = true;
  o.Extension = "JPG";
  o.ExtensionIndex = 1;
  // The extension is the stored one, letter case included.
  std::ofstream(dir / "photo.JPG") << "x";
  const fs::path first = BatchTargetName(o, "/src/photo.jpg", 1);
  EXPECT_EQ(first, dir / "photo(1).JPG");
  std::ofstream(first) << "x";  // the first run wrote it
  EXPECT_EQ(BatchTargetName(o, "/src/photo.jpg", 1), dir / "photo(2).JPG");

  o.OverwriteExisting = true;  // overwriting applies to kept names only
  EXPECT_EQ(BatchTargetName(o, "/src/photo.jpg", 1), dir / "photo.JPG");
  o.KeepOriginalNames = false;
  o.FileName = "photo";
  o.NumerationFormat = 0;
  // For numbered names the "(n)" goes after the number: photo1 taken gives photo1(1).
  std::ofstream(dir / "photo1.JPG") << "x";
  EXPECT_EQ(BatchTargetName(o, "/src/any.tif", 1), dir / "photo1(1).JPG");

  // "original" keeps the source's extension as it is.
  o.ExtensionIndex = kBatchOriginalExtensionIndex;
  o.Extension = "original";
  // Format 0, start 1 and project 2 give "2", and ".TIF" keeps its upper case.
  EXPECT_EQ(BatchTargetName(o, "/src/scan.TIF", 2), dir / "photo2.TIF");
}

TEST(BatchSaveNames, AFileOfTheSameNameInAnyLetterCaseTakesIt) {
  struct Case {
    std::vector<const char*> present;
    bool keep, overwrite;
    const char* expected;
  };
  // The first free number is taken, not one past the highest: with only photo(2) present the
  // result is photo(1). Other names, or a different extension, leave the plain name free.
  const Case cases[] = {
      {{"photo.jpg"}, true, false, "photo(1).JPG"},               // lower case takes the name too
      {{"photo.jpg", "photo(1).JPG"}, true, false, "photo(2).JPG"},  // the next run
      {{"Photo.Jpg", "PHOTO(1).JPG"}, true, false, "photo(2).JPG"},
      {{"photo.JPG"}, true, false, "photo(1).JPG"},
      {{"photo.JPG", "photo(1).jpg"}, true, false, "photo(2).JPG"},
      {{"photo.JPG", "photo(2).JPG"}, true, false, "photo(1).JPG"},
      {{"photos.JPG", "photo.jpeg", "photo(1)"}, true, false, "photo.JPG"},  // other names leave it free
      {{"photo.JPG"}, true, true, "photo.JPG"},                   // overwriting: used as it is
      {{"photo.jpg"}, true, true, "photo.JPG"},
      {{"PIC01.JPG"}, false, false, "pic01(1).JPG"},
      {{"pic01.JPG"}, false, false, "pic01(1).JPG"},
      {{"pic01.JPG"}, false, true, "pic01(1).JPG"},               // numbered names never overwrite
  };
  for (const Case& c : cases) {
    const fs::path dir = testsupport::MakeTempDir("names");
    // A fresh folder per case keeps one case's files from taking names in the next.
    for (const char* name : c.present) std::ofstream(dir / name) << "x";
    TBatchSaveOptions o;
    o.Directory = dir.string() + "/";
    o.KeepOriginalNames = c.keep;
    o.OverwriteExisting = c.overwrite;
    o.Extension = "JPG";
    o.ExtensionIndex = 1;
    o.NumerationFormat = 1;
    EXPECT_EQ(BatchTargetName(o, "/src/photo.jpg", 1), dir / c.expected) << c.present.front();
  }
}

TEST(BatchSaveNames, StoredValuesAreReadWithDefaults) {
  TRegistry reg;
  reg.RootKey = HKEY_CURRENT_USER;
  // Deleting the batch section makes the first read use defaults: names kept, fixed name "pic".
  reg.DeleteKey("\\Software\\Kelvara_software\\Vardo_5_0\\Batch");
  TBatchSaveOptions o = ReadBatchSaveOptions();
  EXPECT_TRUE(o.KeepOriginalNames);
  EXPECT_EQ(o.FileName, "pic");
  WriteSettingString(kBatchSaveSection, "filename", "img");
  WriteSettingInteger(kBatchSaveSection, "KeepOriginalNames", 0);
  WriteSettingInteger(kBatchSaveSection, "NumerationFormat", 1);
  WriteSettingInteger(kBatchSaveSection, "StartNumeration", 9);
  WriteSettingString(kBatchSaveSection, "directory", "/out/");
  WriteSettingString(kBatchSaveSection, "extension", "BMP");
  WriteSettingInteger(kBatchSaveSection, "extension_ix", 0);
  o = ReadBatchSaveOptions();
  // Start 9 plus project 2 minus 1 gives 10, two digits under format 1.
  EXPECT_EQ(BatchTargetName(o, "/src/a.jpg", 2), fs::path("/out/img10.BMP"));
  // A name edited by hand in the settings cannot leave the folder.
  WriteSettingString(kBatchSaveSection, "filename", "../../etc/x");
  o = ReadBatchSaveOptions();
  // Each '/' becomes '_', so the name stays inside /out; start 9 and project 1 give "09".
  EXPECT_EQ(BatchTargetName(o, "/src/a.jpg", 1), fs::path("/out/.._.._etc_x09.BMP"));
}

TEST(BatchSaveNames, NothingStoredNamesByTheSourceAsBmp) {
  TRegistry reg;
  reg.RootKey = HKEY_CURRENT_USER;
  reg.DeleteKey("\\Software\\Kelvara_software\\Vardo_5_0\\Batch");
  const fs::path dir = testsupport::MakeTempDir("names");
  TBatchSaveOptions defaults;
  defaults.Directory = dir.string() + "/";
  // The given defaults supply the folder; nothing stored means names are kept and the extension is
  // a lower-case "bmp".
  const TBatchSaveOptions o = ReadBatchSaveOptions(defaults);
  EXPECT_EQ(BatchTargetName(o, "/src/photo.jpg", 3), dir / "photo.bmp");
  TBatchSaveOptions numbered = o;
  numbered.KeepOriginalNames = false;
  // Unstored numbering gives project 3 as a plain "3".
  EXPECT_EQ(BatchTargetName(numbered, "/src/photo.jpg", 3), dir / "pic3.bmp");
}
