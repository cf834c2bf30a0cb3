// Layouts, storage places, row access, temporary files and platform bitmaps.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "ie_bitmap_fixtures.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_routines.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"

using namespace iefix;
namespace fs = std::filesystem;

namespace {

// The nine layouts that the storage round-trip test walks through; ieGray16 and the layouts
// PlatformHolds refuses are skipped there for the platform place.
const TIEPixelLayout kAllLayouts[] = {ieBW1, iePalette8, ieGray8, ieGray16, ieRGB24, ie32f, ieCMYK, ieRGB48, ieCIELab};

// A layout counts as holdable by a platform bitmap when IENotAtTBitmapMessage has no refusal
// message for it, that is, when it returns nullptr.
bool PlatformHolds(TIEPixelLayout l) { return IENotAtTBitmapMessage(l) == nullptr; }

// Lists the "IMG-" files in the folder IETempFolder names, or in the system temporary folder when
// it is empty, so a test can compare counts before and after.
std::vector<fs::path> TempFiles() {
  std::vector<fs::path> out;
  const fs::path dir = IETempFolder.empty() ? fs::temp_directory_path() : fs::path(IETempFolder);
  // rfind with position 0 only matches at the start, so this is a prefix test on the file name.
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("IMG-", 0) == 0) out.push_back(e.path());
  return out;
}

}  // namespace

// Row lengths are padded to a multiple of 4 bytes: at width 5, ieGray8 needs 5 bytes and gets 8,
// ieGray16 needs 10 and gets 12, ieRGB24 needs 15 and gets 16, ieRGB48 needs 30 and gets 32.
TEST(IEBitmapLayout, BitsChannelsAndRowLengthPerLayout) {
  struct Case {
    TIEPixelLayout layout;
    int bits, channels, rowLength;  // for a 5 x 2 picture
  } cases[] = {
      {ieBW1, 1, 1, 4},     {iePalette8, 8, 1, 8}, {ieGray8, 8, 1, 8},  {ieGray16, 16, 1, 12}, {ieRGB24, 24, 3, 16},
      {ie32f, 32, 1, 20},   {ieCMYK, 32, 4, 20},   {ieRGB48, 48, 3, 32}, {ieCIELab, 24, 3, 16},
  };
  for (const Case& c : cases) {
    TIEBitmap b(5, 2, c.layout);
    EXPECT_EQ(b.GetBitCount(), c.bits) << LayoutName(c.layout);
    EXPECT_EQ(b.Channels(), c.channels) << LayoutName(c.layout);
    EXPECT_EQ(b.GetRowLength(), c.rowLength) << LayoutName(c.layout);
    // Only iePalette8 carries a colour table, with 256 entries; every other layout reports 0.
    EXPECT_EQ(b.GetPaletteLength(), c.layout == iePalette8 ? 256 : 0) << LayoutName(c.layout);
  }
  // 33 one-bit pixels need 5 bytes, which pads to 8.
  TIEBitmap bw(33, 1, ieBW1);
  EXPECT_EQ(bw.GetRowLength(), 8);
}

TEST(IEBitmapLayout, EmptyAllocationsLeaveAnEmptyImage) {
  TIEBitmap b;
  EXPECT_TRUE(b.IsEmpty());
  // The asked size and layout stay; nothing is allocated and the bit count
  // stays 0.
  struct Case {
    int w, h;
    TIEPixelLayout l;
    int keptW, keptH;
  } cases[] = {{0, 5, ieRGB24, 0, 5}, {10, 0, ieRGB24, 10, 0}, {5, -1, ieGray8, 5, 0}, {5, 5, ieNoFormat, 5, 5}};
  for (const Case& c : cases) {
    // Each case starts from a real 9 x 9 image, so the check proves that Allocate empties an
    // existing picture and does not merely leave an untouched one.
    b.Allocate(9, 9, ieGray8);
    // A negative height is kept as 0, while a zero side or ieNoFormat keeps the asked values but
    // allocates nothing.
    b.Allocate(c.w, c.h, c.l);
    EXPECT_TRUE(b.IsEmpty()) << c.w << " x " << c.h;
    EXPECT_EQ(b.GetWidth(), c.keptW) << c.w << " x " << c.h;
    EXPECT_EQ(b.GetHeight(), c.keptH) << c.w << " x " << c.h;
    EXPECT_EQ(b.GetPixelFormat(), c.l) << c.w << " x " << c.h;
    EXPECT_EQ(b.GetBitCount(), 0) << c.w << " x " << c.h;
  }
  // 100000 x 100000 pixels at 3 bytes is 30,000,000,000 bytes; the allocation must fail with
  // EOutOfResources instead of returning a half-made image.
  EXPECT_THROW(b.Allocate(100000, 100000, ieRGB24), EOutOfResources);
}

// Every layout in every place: write a distinct pattern through the row
// access, read it back, and keep it across moves between places.
TEST(IEBitmapStorage, EveryLayoutKeepsItsRowsInEveryPlace) {
  for (Place place : {Place::Memory, Place::TempFile, Place::Platform}) {
    for (TIEPixelLayout l : kAllLayouts) {
      // Layouts a platform bitmap refuses are covered by
      // IEBitmapPlatform.LayoutsItCannotHoldAreRefused, so they are not made in that place here.
      if (place == Place::Platform && !PlatformHolds(l)) continue;
      if (place == Place::Platform && l == ieGray16) continue;  // becomes ieGray8 (own test)
      const std::string what = std::string(LayoutName(l)) + " in " + PlaceName(place);
      auto b = MakeIn(place, 7, 3, l);
      ASSERT_EQ(b->GetPixelFormat(), l) << what;
      // Maps each fixture place to the storage location the image must report right after MakeIn.
      const TIEStorageLocation expected =
          place == Place::Memory ? ieInMemory : (place == Place::TempFile ? ieTempFile : ieTBitmap);
      ASSERT_EQ(b->Location(), expected) << what;
      const int len = b->GetRowLength();
      // ieBW1 fits all 7 pixels into one byte; the other layouts write 7 times IELayoutCellSize(l)
      // bytes per row, so the row padding is never touched.
      const int used = l == ieBW1 ? 1 : 7 * IELayoutCellSize(l);
      for (int y = 0; y < 3; ++y) {
        uint8_t* row = b->GetScanline(y);
        ASSERT_NE(row, nullptr) << what;
        // y * 50 + i wraps through uint8_t, so each row starts at a different value (0, 50, 100)
        // and no two rows hold the same bytes.
        for (int i = 0; i < used; ++i) row[i] = uint8_t(y * 50 + i);
      }
      // Reading bottom row first asks for rows in a different order than they were written, so a
      // file-backed image must give back the right row rather than the one it handed out last.
      for (int y = 2; y >= 0; --y) {
        const uint8_t* row = b->GetScanline(y);
        for (int i = 0; i < used; ++i) ASSERT_EQ(row[i], uint8_t(y * 50 + i)) << what << " row " << y << " byte " << i;
      }
      // The padded row length can never be shorter than the bytes the pattern uses.
      EXPECT_GE(len, used);
      // Through the other places and back.
      for (TIEStorageLocation to : {ieInMemory, ieTempFile, ieTBitmap, ieInMemory}) {
        // The same two skips as above apply to moves: a refused layout or ieGray16 is never sent
        // to a platform bitmap.
        if (to == ieTBitmap && !PlatformHolds(l)) continue;
        if (to == ieTBitmap && l == ieGray16) continue;
        // A threshold of 0 makes any picture large enough for a file, and INT64_MAX makes none, so
        // SetLocation lands exactly where it is asked.
        b->SetFileThreshold(to == ieTempFile ? 0 : INT64_MAX);
        b->SetLocation(to);
        ASSERT_EQ(b->Location(), to) << what;
        ASSERT_EQ(b->GetPixelFormat(), l) << what;
        for (int y = 0; y < 3; ++y) {
          const uint8_t* row = b->GetScanline(y);
          for (int i = 0; i < used; ++i)
            ASSERT_EQ(row[i], uint8_t(y * 50 + i)) << what << " after move to " << int(to) << ", row " << y;
        }
      }
    }
  }
}

TEST(IEBitmapStorage, MemoryRowsLieBottomUpAndAligned) {
  auto b = MakeIn(Place::Memory, 5, 4, ieRGB24);
  const uint8_t* top = b->GetScanline(0);
  const uint8_t* bottom = b->GetScanline(3);
  // Rows are stored bottom-up: 5 RGB24 pixels pad to 16 bytes, so row 0 lies 3 x 16 = 48 bytes
  // above row 3.
  EXPECT_EQ(top - bottom, 3 * 16) << "row 0 must be the last row of the block";
  // Because the rows are bottom-up, the last row is the start of the pixel block, and that is
  // where the 32-byte alignment is checked.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(bottom) % 32, 0u) << "pixel block starts on 32 bytes";
}

TEST(IEBitmapStorage, ThresholdChoosesThePlace) {
  struct Case {
    TIEStorageLocation asked;
    int64_t threshold;
    TIEStorageLocation expected;
  } cases[] = {
      {ieInMemory, 48, ieInMemory},   // 16 x 3 = 48 bytes: equal stays
      {ieTempFile, 48, ieTempFile},   // equal stays
      {ieInMemory, 47, ieTempFile},   // above the threshold goes to a file
      {ieTempFile, 49, ieInMemory},   // below it to memory
      {ieTempFile, 0, ieTempFile},
  };
  for (const Case& c : cases) {
    TIEBitmap b;
    // With the threshold at its maximum, SetLocation keeps the asked place instead of moving it at
    // once.
    b.SetFileThreshold(INT64_MAX);
    b.SetLocation(c.asked);
    // The case's threshold only takes effect at the next Allocate.
    b.SetFileThreshold(c.threshold);
    // A 5 x 3 RGB24 picture is 48 bytes. A size above the threshold goes to a file and one below
    // goes to memory, while an equal size keeps the asked place.
    b.Allocate(5, 3, ieRGB24);
    EXPECT_EQ(b.Location(), c.expected) << "asked " << int(c.asked) << " threshold " << c.threshold;
  }
}

TEST(IEBitmapStorage, AutomaticThresholdIsHalfTheFreeMemory) {
  // The automatic threshold is half the free memory figure: 400 MiB gives 200 MiB.
  EXPECT_EQ(AutomaticFileThreshold(400u * 1024 * 1024), 200 * 1024 * 1024);
  // A reading of 0 gives 33554432 rather than 0.
  EXPECT_EQ(AutomaticFileThreshold(0), 33554432);
  // 3221225472 does not fit in a signed 32-bit value; its half, 1610612736, does.
  EXPECT_EQ(AutomaticFileThreshold(3221225472u), 1610612736);
  // Replaces the free-memory reading with a fixed 400 MiB so the automatic threshold can be
  // predicted.
  SetFreePhysicalMemoryReader([]() -> uint32_t { return 400u * 1024 * 1024; });
  const int32_t saved = IEFileThreshold;
  // -1 asks new images for the automatic threshold; any other value is used as it stands.
  IEFileThreshold = -1;
  TIEBitmap automatic;
  IEFileThreshold = 1234;
  TIEBitmap fixed;
  IEFileThreshold = saved;
  SetFreePhysicalMemoryReader(nullptr);
  EXPECT_EQ(automatic.FileThreshold(), 200 * 1024 * 1024);
  EXPECT_EQ(fixed.FileThreshold(), 1234);
}

TEST(IEBitmapStorage, EveryNewImageReadsTheFreeMemoryAfresh) {
  // Two images made one right after the other, with the figure changed in
  // between: the second must see the new figure.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("meminfo-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "meminfo").string();
  const auto write = [&](const char* text) {
    std::ofstream out(file, std::ios::trunc);
    out << text;
  };
  const int32_t saved = IEFileThreshold;
  IEFileThreshold = -1;
  // From here the free-memory figure is read from this file instead of from the system.
  SetFreePhysicalMemorySource(file);
  // Only MemAvailable counts; MemFree is 100 kB here but plays no part. 400000 kB halves to 200000
  // x 1024 bytes.
  write("MemTotal:       8000000 kB\nMemFree:         100 kB\nMemAvailable:     400000 kB\nBuffers: 1 kB\n");
  TIEBitmap first;
  // 100000 kB halves to the 50000 x 1024 bytes expected for the second image, which shows the file
  // is read again for each new image.
  write("MemTotal:       8000000 kB\nMemFree:         100 kB\nMemAvailable:     100000 kB\nBuffers: 1 kB\n");
  TIEBitmap second;
  write("MemTotal:       8000000 kB\n");  // no such line: the reading is 0
  TIEBitmap third;
  // 9000000000 kB cannot be held in 32 bits, so GetFreePhysicalMemory saturates at 0xFFFFFFFF
  // instead of wrapping.
  write("MemAvailable: 9000000000 kB\n");  // past 32 bits: saturated
  const uint32_t huge = GetFreePhysicalMemory();
  SetFreePhysicalMemorySource("");
  IEFileThreshold = saved;
  std::filesystem::remove_all(dir);
  EXPECT_EQ(first.FileThreshold(), 200000 * 1024);
  EXPECT_EQ(second.FileThreshold(), 50000 * 1024);
  EXPECT_EQ(third.FileThreshold(), 33554432);
  EXPECT_EQ(huge, 0xFFFFFFFFu);
  EXPECT_GT(GetFreePhysicalMemory(), 0u) << "the system's figure is back";
}

TEST(IEBitmapStorage, TemporaryFileIsPrivateNamedAndDeleted) {
  const auto before = TempFiles();
  fs::path name;
  {
    auto b = MakeIn(Place::TempFile, 10, 10, ieRGB24);
    ASSERT_EQ(b->Location(), ieTempFile);
    name = b->FileBuffer().FileName();
    // Names are "IMG-", eight upper-case hex digits and ".tmp".
    EXPECT_TRUE(std::regex_match(name.filename().string(), std::regex("IMG-[0-9A-F]{8}\\.tmp")))
        << name.filename().string();
    // With IETempFolder empty, the file goes into the system temporary folder.
    EXPECT_EQ(name.parent_path(), fs::temp_directory_path());
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    // The file must be readable and writable by its owner only (mode 0600).
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The file holds exactly the pixels: 10 rows of 10 RGB24 pixels, each 30 bytes padded to 32.
    EXPECT_EQ(st.st_size, 10 * 32);
  }
  // Leaving the block destroys the image, which must also remove its file.
  EXPECT_FALSE(fs::exists(name)) << "the file goes with its picture";
  EXPECT_EQ(TempFiles().size(), before.size());
}

// BuildTempFileName appends the prefix straight onto the folder text, so a folder of "base/pre_"
// yields "base/pre_IMG-XXXXXXXX.tmp".
TEST(IEBitmapStorage, TemporaryNamesAppendToTheFolderAsItStands) {
  const std::string base = fs::temp_directory_path().string();
  const std::string folders[] = {base + "/", base + "/pre_", base + "/"};
  const std::string prefixes[] = {"IMG", "IMG", "X"};
  for (int i = 0; i < 3; ++i) {
    const std::string name = BuildTempFileName(prefixes[i], folders[i]).string();
    // The expected length is folder, prefix, '-', eight hex digits and the four characters of
    // ".tmp".
    ASSERT_EQ(name.size(), folders[i].size() + prefixes[i].size() + 1 + 8 + 4) << name;
    EXPECT_EQ(name.substr(0, folders[i].size() + prefixes[i].size() + 1), folders[i] + prefixes[i] + "-") << name;
    EXPECT_TRUE(std::regex_match(name.substr(name.size() - 12), std::regex("[0-9A-F]{8}\\.tmp"))) << name;
  }
  // The temporary file of a picture lands where the set folder's text leads.
  IETempFolder = base + "/pre_";
  auto b = MakeIn(Place::TempFile, 4, 4, ieGray8);
  // Cleared at once so a failed assertion below cannot leave the global folder set for later
  // tests.
  IETempFolder.clear();
  ASSERT_EQ(b->Location(), ieTempFile);
  const fs::path name = b->FileBuffer().FileName();
  // equivalent compares the resolved folders, because the textual parent can differ from the text
  // in base.
  EXPECT_TRUE(fs::equivalent(name.parent_path(), fs::path(base))) << name;
  EXPECT_EQ(name.filename().string().rfind("pre_IMG-", 0), 0u) << name;
  EXPECT_TRUE(fs::exists(name));
}

TEST(IEBitmapStorage, UnwritableFolderKeepsThePictureInMemory) {
  // Neither folder exists, so no temporary file can be created there.
  const fs::path dir = fs::temp_directory_path() / "no_such_folder" / "deeper";
  IETempFolder = dir.string();
  auto b = MakeIn(Place::TempFile, 4, 4, ieGray8);
  IETempFolder.clear();
  // When the file cannot be made, the picture falls back to memory and stays usable, as the Fill
  // and read below show.
  EXPECT_EQ(b->Location(), ieInMemory);
  b->Fill(77);
  EXPECT_EQ(b->GetPixelByte(3, 3), 77);
}

TEST(IEBitmapStorage, FileRowsAreWrittenBackOnlyWithWriteAccess) {
  auto b = MakeIn(Place::TempFile, 4, 3, ieGray8);
  b->Fill(10);
  // Access 3: the change of row 0 survives mapping another row.
  b->GetScanline(0)[1] = 99;
  // Mapping another row must not lose the unsaved change to row 0 while Access is 3.
  b->GetScanline(2);
  EXPECT_EQ(b->GetScanline(0)[1], 99);
  // Access 1: rows are read but never written back.
  b->Access = 1;
  b->GetScanline(1)[2] = 55;
  b->GetScanline(2);
  // With Access 1 the row is remapped from the file, so the 55 written into the mapping is lost
  // and the filled 10 comes back.
  EXPECT_EQ(b->GetScanline(1)[2], 10);
  b->Access = 3;
  // Row 0 of a file-backed image is file offset 0.
  b->GetScanline(0)[0] = 0xAB;
  // Releasing the mapped rows writes them back, so the byte at file offset 0 can be read from
  // disk.
  b->ReleaseMappedRows();
  std::ifstream in(b->FileBuffer().FileName(), std::ios::binary);
  char first = 0;
  in.read(&first, 1);
  EXPECT_EQ(uint8_t(first), 0xAB);
}

TEST(IEBitmapStorage, ExtraRowsStayValidUntilReleased) {
  auto b = MakeIn(Place::TempFile, 4, 3, ieGray8);
  b->Fill(1);
  // Extra rows are mappings held apart from the current scanline; they stay valid while other rows
  // are mapped.
  uint8_t* r0 = b->MapExtraRow(0);
  uint8_t* r2 = b->MapExtraRow(2);
  r0[0] = 30;
  r2[0] = 32;
  // This scanline mapping sits between the two extra rows and must leave both untouched.
  b->GetScanline(1)[0] = 31;  // does not disturb the extra rows
  EXPECT_EQ(r0[0], 30);
  EXPECT_EQ(b->ExtraRowCount(), 2);
  // After one release, one extra row remains mapped.
  b->ReleaseExtraRow(0);
  EXPECT_EQ(b->ExtraRowCount(), 1);
  b->ReleaseMappedRows();
  // All three writes reach the image: through the released extra row, the scanline, and the extra
  // row still held when ReleaseMappedRows ran.
  EXPECT_EQ(b->GetPixelByte(0, 0), 30);
  EXPECT_EQ(b->GetPixelByte(0, 1), 31);
  EXPECT_EQ(b->GetPixelByte(0, 2), 32);
}

TEST(IEBitmapStorage, FailedFileReadIsReported) {
  auto b = MakeIn(Place::TempFile, 4, 3, ieGray8);
  b->Fill(1);
  b->ReleaseMappedRows();
  // Four gray8 pixels make a 4-byte row, so a 4-byte file holds only row 0.
  b->FileBuffer().SetFileSize(4);  // rows 1 and 2 are gone
  EXPECT_NO_THROW(b->GetScanline(0));
  // Row 2 lies past the end of the file, and reading it must raise EReadError rather than hand
  // back stale bytes.
  EXPECT_THROW(b->GetScanline(2), EReadError);
}

TEST(IEBitmapPlatform, Gray16BecomesGray8WithAGreyTable) {
  auto b = MakeIn(Place::Platform, 3, 2, ieGray16);
  // A platform bitmap has no 16-bit grey form, so the picture reports ieGray8 at 8 bits.
  EXPECT_EQ(b->GetPixelFormat(), ieGray8);
  EXPECT_EQ(b->GetBitCount(), 8);
  TBitmap* t = b->GetTBitmap();
  ASSERT_EQ(t->PixelFormat(), pf8bit);
  ASSERT_EQ(t->Palette().size(), 256u);
  // The table is a grey ramp; entry 200 is the level 200 in each colour.
  EXPECT_EQ(t->Palette()[200], (TRGBQuad{200, 200, 200, 0}));
}

TEST(IEBitmapPlatform, LayoutsItCannotHoldAreRefused) {
  for (TIEPixelLayout l : {ie32f, ieCMYK, ieRGB48, ieCIELab}) {
    auto b = MakeIn(Place::Memory, 2, 2, l);
    b->Fill(0);
    b->GetScanline(1)[0] = 42;
    try {
      // Moving to a platform bitmap must throw for these layouts and leave the image in memory,
      // with its format, size and pixels unchanged.
      b->SetLocation(ieTBitmap);
      ADD_FAILURE() << LayoutName(l) << " moved to a platform bitmap";
    } catch (const EInvalidGraphicOperation& e) {
      EXPECT_EQ(e.Message(), std::string(LayoutName(l)) + " pixel format not allowed when Location=ieTBitmap");
    }
    EXPECT_EQ(b->Location(), ieInMemory);
    EXPECT_EQ(b->GetPixelFormat(), l);
    EXPECT_EQ(b->GetWidth(), 2);
    EXPECT_EQ(b->GetScanline(1)[0], 42) << LayoutName(l);
    // Asking for the platform bitmap of such an image throws too, and it does not disturb the
    // pixels either.
    EXPECT_THROW(b->GetTBitmap(), EInvalidGraphicOperation);
    EXPECT_EQ(b->GetScanline(1)[0], 42) << LayoutName(l);

    // A new picture asked for in a layout the platform bitmap cannot hold:
    // the old one is gone and the bitmap is left 1 x 1.
    auto p = MakeIn(Place::Platform, 3, 2, ieRGB24);
    // On a platform-backed picture the refused Allocate throws after the old picture is already
    // gone, leaving a 1 x 1 bitmap behind.
    EXPECT_THROW(p->Allocate(4, 4, l), EInvalidGraphicOperation);
    ASSERT_NE(p->GetTBitmap(), nullptr);
    EXPECT_EQ(p->GetTBitmap()->Width(), 1) << LayoutName(l);
    EXPECT_EQ(p->GetTBitmap()->Height(), 1) << LayoutName(l);
  }
}

// A caller's bitmap wrapped by the picture goes through the device format
// (24 bits here) on every allocation: a refused layout leaves it 1 x 1 in that
// format, not in the one it had.
TEST(IEBitmapPlatform, RefusedAllocationLeavesAWrappedBitmapOnePixelInTheDeviceFormat) {
  for (TPixelFormat own : {pf1bit, pf8bit}) {
    for (TIEPixelLayout l : {ie32f, ieCMYK, ieRGB48, ieCIELab}) {
      TBitmap t(5, 3, own);
      TIEBitmap b;
      // The caller's 1-bit or 8-bit bitmap is wrapped, and the refused allocation below leaves it
      // 1 x 1 at pf24bit.
      b.EncapsulateTBitmap(&t, true);
      EXPECT_THROW(b.Allocate(4, 4, l), EInvalidGraphicOperation);
      EXPECT_EQ(t.Width(), 1) << LayoutName(l);
      EXPECT_EQ(t.Height(), 1) << LayoutName(l);
      EXPECT_EQ(t.PixelFormat(), pf24bit) << LayoutName(l) << " over a bitmap of " << BitsPerPixelOf(own) << " bits";
    }
  }
}

TEST(IEBitmapPlatform, WrappingCopiesNoPixelAndSeesChanges) {
  TBitmap t(4, 3, pf24bit);
  TIEBitmap b;
  b.EncapsulateTBitmap(&t, true);
  EXPECT_EQ(b.Location(), ieTBitmap);
  EXPECT_EQ(b.GetPixelFormat(), ieRGB24);
  // Equal pointers show that the picture's rows are the platform bitmap's own rows.
  EXPECT_EQ(b.GetScanline(1), t.ScanLine(1)) << "a view, not a copy";
  b.GetScanline(2)[0] = 7;
  EXPECT_EQ(t.ScanLine(2)[0], 7);

  // The platform moves its pixels: the container follows.
  t.SetSize(9, 5);
  EXPECT_EQ(b.GetWidth(), 9);
  EXPECT_EQ(b.GetHeight(), 5);
  // After the caller resizes the bitmap, the picture reads the new size: 9 RGB24 pixels are 27
  // bytes, padded to 28.
  EXPECT_EQ(b.GetRowLength(), 28);
  EXPECT_EQ(b.GetScanline(4), t.ScanLine(4));
  t.SetPixelFormat(pf1bit);
  EXPECT_EQ(b.GetPixelFormat(), ieBW1);
  EXPECT_EQ(b.GetScanline(0), t.ScanLine(0));

  // An 8-bit bitmap with a grey table reads as ieGray8, with colours as iePalette8.
  t.SetPixelFormat(pf8bit);
  std::vector<TRGBQuad> grey(256);
  for (int i = 0; i < 256; ++i) grey[i] = TRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  t.SetPalette(grey);
  EXPECT_EQ(b.GetPixelFormat(), ieGray8);
  // Changing one entry away from the grey ramp turns the layout into iePalette8.
  grey[3] = TRGBQuad{0, 0, 255, 0};
  t.SetPalette(grey);
  EXPECT_EQ(b.GetPixelFormat(), iePalette8);
  EXPECT_EQ(b.GetPaletteEntry(3), (TIERGB{0, 0, 255}));
}

// An 8-bit platform bitmap reads as ieGray8 when every entry i of its colour
// table is (i, i, i), however many entries the table has.
TEST(IEBitmapPlatform, EightBitLayoutFollowsEveryEntryOfTheColourTable) {
  auto ramp = [](int n) {
    std::vector<TRGBQuad> pal(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) pal[size_t(i)] = TRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    return pal;
  };
  auto coloured = [&](int n, int at) {
    auto pal = ramp(n);
    // Adding 1 to one red value breaks the (i, i, i) rule for that entry only.
    pal[size_t(at)].rgbRed = uint8_t(pal[size_t(at)].rgbRed + 1);
    return pal;
  };
  auto stepped = [](int n) {  // grey, but not entry i = level i
    std::vector<TRGBQuad> pal(static_cast<size_t>(n));
    // i * 17 spreads 16 entries over 0..255 (15 x 17 = 255); they are grey, but entry i is not
    // level i.
    for (int i = 0; i < n; ++i) pal[size_t(i)] = TRGBQuad{uint8_t(i * 17), uint8_t(i * 17), uint8_t(i * 17), 0};
    return pal;
  };
  const struct {
    const char* what;
    std::vector<TRGBQuad> palette;
    TIEPixelLayout expected;
  } cases[] = {
      {"full grey ramp", ramp(256), ieGray8},
      {"16-entry grey ramp", ramp(16), ieGray8},
      {"2-entry grey ramp", ramp(2), ieGray8},
      {"16 entries, one coloured", coloured(16, 9), iePalette8},
      {"256 entries, last coloured", coloured(256, 255), iePalette8},
      {"16 grey entries spread over 0..255", stepped(16), iePalette8},
  };
  for (const auto& c : cases) {
    TBitmap t(3, 2, pf8bit);
    t.SetPalette(c.palette);
    TIEBitmap b;
    b.EncapsulateTBitmap(&t, true);
    EXPECT_EQ(b.GetPixelFormat(), c.expected) << c.what;
    EXPECT_EQ(b.GetBitCount(), 8) << c.what;
  }
}

TEST(IEBitmapPlatform, AlphaFollowsAWrappedBitmapSize) {
  TBitmap t(4, 3, pf24bit);
  TIEBitmap b;
  b.EncapsulateTBitmap(&t, true);
  // Called for its effect of creating the alpha channel before the resize.
  b.GetAlphaChannel();
  // Resizing the caller's bitmap must resize the alpha channel along with the picture.
  t.SetSize(6, 2);
  EXPECT_EQ(b.GetWidth(), 6);
  EXPECT_EQ(b.GetAlphaChannel()->GetWidth(), 6);
  EXPECT_EQ(b.GetAlphaChannel()->GetHeight(), 2);
}

TEST(IEBitmapPlatform, PaletteEntriesReachThePlatformBitmap) {
  auto b = MakeIn(Place::Platform, 2, 2, iePalette8);
  // The same value must appear in the picture and in the platform bitmap's table.
  b->SetPaletteEntry(5, 0x102030);
  EXPECT_EQ(b->GetPaletteEntry(5), (TIERGB{0x30, 0x20, 0x10}));
  EXPECT_EQ(b->GetTBitmap()->Palette()[5], (TRGBQuad{0x30, 0x20, 0x10, 0}));
  // Index 256 lies past the 256-entry table; the write is ignored and the read gives an all-zero
  // colour.
  b->SetPaletteEntry(256, 0xFFFFFF);  // outside: nothing
  EXPECT_EQ(b->GetPaletteEntry(256), (TIERGB{}));
}

// Bitmaps of 4, 15, 16 and 32 bits, whose rows no layout shares, are read
// when wrapped and go back to their own format afterwards, unchanged.
TEST(IEBitmapPlatform, WrappedFourFifteenSixteenAndThirtyTwoBitBitmapsAreRead) {
  struct Case {
    TPixelFormat format;
    TIEPixelLayout layout;
  } cases[] = {{pf4bit, iePalette8}, {pf15bit, ieRGB24}, {pf16bit, ieRGB24}, {pf32bit, ieRGB24}};
  const TColor colours[3] = {RGB(255, 0, 0), RGB(0, 128, 0), RGB(255, 255, 255)};
  for (const Case& c : cases) {
    TBitmap t(3, 2, c.format);
    for (int x = 0; x < 3; ++x) {
      t.SetPixel(x, 0, colours[x]);
      t.SetPixel(x, 1, colours[2 - x]);
    }
    if (c.format == pf32bit)  // the layers' transparency: 0 opaque, 255 invisible
      for (int x = 0; x < 3; ++x) t.ScanLine(0)[4 * x + 3] = uint8_t(100 * x);
    TBitmap before;
    before.Assign(t);
    const std::string what = "format " + std::to_string(int(c.format));
    {
      TIEBitmap b;
      b.EncapsulateTBitmap(&t, true);
      ASSERT_FALSE(b.IsEmpty()) << what;
      ASSERT_EQ(b.GetPixelFormat(), c.layout) << what;
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
          const TColor c0 = before.GetPixel(x, y);
          EXPECT_EQ(b.GetPixelAsRGB(x, y), (TIERGB{GetBValue(c0), GetGValue(c0), GetRValue(c0)})) << what;
        }
      if (c.format == pf32bit) {
        ASSERT_TRUE(b.HasAlphaChannel());
        EXPECT_EQ(b.GetAlphaAt(0, 0), 255) << "transparency 0 is opaque";
        // Alpha is 255 minus the transparency, so 200 becomes 55.
        EXPECT_EQ(b.GetAlphaAt(2, 0), 55);
        EXPECT_FALSE(b.GetAlphaChannel()->Full());
      }
      // Returns the caller's bitmap to its own format; the rows are then compared byte for byte
      // with the copy taken before wrapping.
      b.RestoreTBitmapFormat();
      EXPECT_EQ(t.PixelFormat(), c.format) << what << " goes back";
    }
    ASSERT_EQ(t.PixelFormat(), c.format) << what;
    for (int y = 0; y < 2; ++y) {
      const int n = int(t.BytesPerLine());
      EXPECT_EQ(std::vector<uint8_t>(t.ScanLine(y), t.ScanLine(y) + n),
                std::vector<uint8_t>(before.ScanLine(y), before.ScanLine(y) + n))
          << what << ": row " << y << " unchanged";
    }
  }
}

TEST(IEBitmapStorage, EncapsulatedMemoryIsAViewNotOwned) {
  // 5 gray8 pixels pad to 8 bytes per row. The rows are bottom-up, so block[0] belongs to row 1
  // and block[8] to row 0.
  std::vector<uint8_t> block(8 * 2, 0);
  block[0] = 11;  // bottom row first
  block[8] = 22;
  {
    TIEBitmap b;
    b.EncapsulateMemory(block.data(), 5, 2, ieGray8, true);
    EXPECT_EQ(b.GetPixelByte(0, 1), 11);
    EXPECT_EQ(b.GetPixelByte(0, 0), 22);
    // Pixel (1, 1) lies in the first stored row, so this write lands in block[1].
    b.SetPixelByte(1, 1, 33);
  }
  EXPECT_EQ(block[1], 33);  // still there after the image went

  // A palette view brings no palette; its colours read black.
  TIEBitmap p;
  p.EncapsulateMemory(block.data(), 5, 2, iePalette8, true);
  // A memory view gets no colour table, so its palette length is 0 and its pixels read black.
  EXPECT_EQ(p.GetPaletteLength(), 0);
  EXPECT_EQ(p.GetPixelAsRGB(0, 1), (TIERGB{0, 0, 0}));
}

TEST(IEBitmapStorage, WrappingNothingFreesOnlyWhenAsked) {
  struct Case {
    int kind;  // 0 a nil platform bitmap, 1 a nil pixel buffer
    bool freeFirst;
  } cases[] = {{0, false}, {0, true}, {1, false}, {1, true}};
  for (const Case& c : cases) {
    for (Place place : {Place::Memory, Place::TempFile}) {
      auto b = MakeIn(place, 5, 3, ieGray8);
      b->Fill(44);
      b->GetAlphaChannel()->Fill(9);
      if (c.kind == 0)
        b->EncapsulateTBitmap(nullptr, c.freeFirst);
      else
        b->EncapsulateMemory(nullptr, 2, 2, ieRGB24, c.freeFirst);
      SCOPED_TRACE(testing::Message() << "kind " << c.kind << " free " << c.freeFirst);
      // With freeFirst, wrapping a null source clears the image and drops its alpha; without it,
      // the image keeps its pixels and alpha.
      if (c.freeFirst) {
        EXPECT_TRUE(b->IsEmpty());
        EXPECT_FALSE(b->HasAlphaChannel());
      } else {
        ASSERT_FALSE(b->IsEmpty());
        EXPECT_EQ(b->GetWidth(), 5);
        EXPECT_EQ(b->GetPixelFormat(), ieGray8);
        EXPECT_EQ(b->GetPixelByte(4, 2), 44);
        ASSERT_TRUE(b->HasAlphaChannel());
        EXPECT_EQ(b->GetAlphaAt(4, 2), 9);
      }
    }
  }
}

TEST(IEBitmapStorage, WrappingWithoutFreeingKeepsPaletteAlphaAndFullMark) {
  // A view taken without freeing first keeps what the image had beside its
  // pixels; freeing first drops all of it.
  std::vector<uint8_t> block(8 * 2, 1);
  TBitmap t;
  t.SetPixelFormat(pf8bit);
  t.SetSize(5, 2);
  struct Case {
    bool memoryView;
    bool freeFirst;
  } cases[] = {{true, false}, {true, true}, {false, false}, {false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "memory view " << c.memoryView << " free " << c.freeFirst);
    auto b = MakeIn(Place::Memory, 5, 2, iePalette8);
    b->SetPaletteEntry(1, 0xABCDEF);
    b->GetAlphaChannel()->Fill(9);
    b->SetFull(true);
    if (c.memoryView)
      b->EncapsulateMemory(block.data(), 5, 2, iePalette8, c.freeFirst);
    else
      b->EncapsulateTBitmap(&t, c.freeFirst);
    // A view taken with freeFirst drops the full mark and the alpha; without freeFirst both
    // survive the new pixel source.
    EXPECT_EQ(b->Full(), !c.freeFirst);
    EXPECT_EQ(b->HasAlphaChannel(), !c.freeFirst);
    if (c.memoryView) {
      EXPECT_EQ(b->GetPaletteLength(), c.freeFirst ? 0 : 256);
      // Pixel value 1 looks up entry 1, which holds 0xABCDEF only while the old table is kept.
      EXPECT_EQ(b->GetPixelAsRGB(0, 0), c.freeFirst ? TIERGB{} : TIERGB::FromPacked(0xABCDEF));
    }
  }
}

TEST(IEBitmapStorage, MoveImageToHandsOverEverything) {
  auto a = MakeIn(Place::TempFile, 3, 2, iePalette8);
  a->SetPaletteEntry(1, 0xABCDEF);
  a->Fill(1);
  a->GetAlphaChannel()->Fill(9);
  TIEBitmap b;
  // The move hands over location, layout, colour table, pixels and alpha, and leaves the source
  // empty in ieNoFormat.
  a->MoveImageTo(b);
  EXPECT_TRUE(a->IsEmpty());
  EXPECT_EQ(a->GetPixelFormat(), ieNoFormat);
  EXPECT_FALSE(a->HasAlphaChannel());
  EXPECT_EQ(b.Location(), ieTempFile);
  EXPECT_EQ(b.GetPixelFormat(), iePalette8);
  EXPECT_EQ(b.GetPixelAsRGB(2, 1), TIERGB::FromPacked(0xABCDEF));
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(b.GetAlphaAt(0, 0), 9);
}

TEST(IEBitmapStorage, MovingOrWideningClearsTheFullMark) {
  // Both allocate the picture anew; the mark claims nothing after either, and
  // the pixels stay.
  auto moved = MakeIn(Place::Memory, 3, 2, ieGray8);
  moved->Fill(255);
  ASSERT_TRUE(moved->Full());
  // Moving to a platform bitmap allocates the picture anew, so the full mark no longer holds,
  // though the pixels are copied across.
  moved->SetLocation(ieTBitmap);
  EXPECT_FALSE(moved->Full());
  EXPECT_EQ(moved->GetPixelByte(2, 1), 255);
  auto wider = MakeIn(Place::Platform, 3, 2, ieGray8);
  wider->Fill(255);
  ASSERT_TRUE(wider->Full());
  // Widening from 3 to 5 keeps the existing pixels but clears the mark, since the new columns
  // claim nothing.
  wider->SetWidth(5);
  EXPECT_FALSE(wider->Full());
  EXPECT_EQ(wider->GetPixelByte(2, 1), 255);
}


// An empty allocation over a caller's platform bitmap leaves the picture
// empty although the bitmap keeps its size; the bitmap is re-read again only
// once the caller changes it.
TEST(IEBitmapPlatform, EmptyAllocationOverAWrappedBitmapIsEmpty) {
  struct Case {
    int w, h;
    TIEPixelLayout l;
  } cases[] = {{0, 0, ieRGB24}, {0, 3, ieGray8}, {4, -1, ieRGB24}, {4, 4, ieNoFormat}};
  for (const Case& c : cases) {
    TBitmap t(5, 3, pf24bit);
    TIEBitmap b;
    b.EncapsulateTBitmap(&t, true);
    ASSERT_FALSE(b.IsEmpty());
    // Each case is an empty request. The picture must become empty while the caller's bitmap keeps
    // its 5 x 3 size.
    b.Allocate(c.w, c.h, c.l);
    EXPECT_TRUE(b.IsEmpty()) << c.w << " x " << c.h << " " << LayoutName(c.l);
    EXPECT_EQ(t.Width(), 5) << c.w << " x " << c.h << " " << LayoutName(c.l);
    // Only a change made by the caller causes the picture to read the bitmap again, now at 6 x 2.
    t.SetSize(6, 2);
    EXPECT_FALSE(b.IsEmpty()) << c.w << " x " << c.h << " " << LayoutName(c.l);
    EXPECT_EQ(b.GetWidth(), 6) << c.w << " x " << c.h << " " << LayoutName(c.l);
  }
}
