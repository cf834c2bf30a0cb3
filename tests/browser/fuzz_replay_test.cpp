// Inputs of the browser's fuzz targets (tests/data/exif_date/,
// tests/data/exif_thumbnail_block/ and tests/data/thumbs_cache_row/),
// replayed: seeds and any input a target once failed on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "browser/browser_dates.h"
#include "browser/exif_thumbnail.h"
#include "browser_fixtures.h"
#include "common/test_support.h"
#include "fuzz/thumbs_cache_row_input.h"

namespace fs = std::filesystem;

namespace {

// Reads every file of a data folder in path order, so each run replays the inputs in the same
// order and "the first seed" below is always the same file.
std::vector<std::string> Inputs(const char* folder) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(testsupport::DataDir() / folder)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::vector<std::string> out;
  for (const fs::path& f : files) out.push_back(browsertest::ReadFile(f));
  return out;
}

}  // namespace

TEST(BrowserFuzzReplay, ExifDates) {
  const std::vector<std::string> inputs = Inputs("exif_date");
  ASSERT_FALSE(inputs.empty());
  static const char kDateSeparators[] = {'/', '.', '-', ':', ' '};
  for (const std::string& in : inputs) {
    ASSERT_FALSE(in.empty());
    // The first byte picks the locale and the rest is the date text; pick 57, for example, gives
    // separator '.' (57 % 5 = 2), time separator '.' (57 / 5 = 11, odd) and format 5 (57 / 10 =
    // 5).
    const uint8_t pick = uint8_t(in[0]);
    TBrowserLocale l;
    l.DateSeparator = kDateSeparators[pick % 5];
    l.TimeSeparator = (pick / 5) % 2 ? '.' : ':';
    l.ShortDateFormat = DateFormats(l)[(pick / 10) % 12];
    const double d = ExifDateToDateTime(in.substr(1), l);
    // Only a date that was read (non-negative) must come back through formatting and parsing
    // again.
    if (d >= 0) {
      double again = 0;
      EXPECT_TRUE(TextToDateTime(FormatShortDateTime(d, l), l, again)) << in.substr(1);
    }
  }
  EXPECT_GT(ExifDateToDateTime(inputs[0].substr(1), TBrowserLocale{'/', ':', "dd/mm/yyyy", '.'}), 0)
      << "the first seed is a plain EXIF date";
}

TEST(BrowserFuzzReplay, ExifBlocks) {
  for (const std::string& in : Inputs("exif_thumbnail_block")) {
    // The six header bytes go first, so the input stands for what follows the "Exif" header in a
    // block.
    const std::string text = std::string("Exif\0\0", 6) + in;
    const std::vector<uint8_t> block(text.begin(), text.end());
    const std::vector<uint8_t> jpeg(40, 0x5A);
    std::vector<uint8_t> out;
    // When the replacement succeeds, the block it gives must yield exactly the 40 bytes put in.
    if (ReplaceExifThumbnail(block, jpeg, 12, 9, 1, out)) {
      EXPECT_EQ(ExifThumbnailBytes(out), jpeg);
    }
  }
}

TEST(BrowserFuzzReplay, CacheRows) {
  const std::vector<std::string> inputs = Inputs("thumbs_cache_row");
  ASSERT_FALSE(inputs.empty());
  for (size_t i = 0; i < inputs.size(); ++i) {
    const std::string& in = inputs[i];
    TThumb item;
    const bool read = fuzzrow::ReadRow(reinterpret_cast<const uint8_t*>(in.data()), in.size(), item);
    // Each row, whether read or refused, must leave the item in a state Sound accepts; the index
    // names the input in path order.
    EXPECT_TRUE(fuzzrow::Sound(read, item)) << "input " << i;
    if (i == 0) {
      // The first seed is a sound row: its picture and facts come out.
      EXPECT_TRUE(read);
      EXPECT_EQ(item.FPicture_Width, 400);
      EXPECT_EQ(item.FExifXPTitle, "Harbour");
    }
  }
}
