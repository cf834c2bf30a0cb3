// Colour hash, typed lists, byte buffer, streams and the bit, row and colour routines.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <filesystem>

#include "imaging/colour_hash.h"
#include "imaging/dib_containers.h"
#include "imaging/ie_lists.h"
#include "imaging/ie_routines.h"
#include "imaging/value_senses.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

namespace fs = std::filesystem;

// Keys 5 and 8197 = 8192 + 5 both report bucket 5. Insert gives back no item for the first key,
// held in the bucket itself, and a chained item for the second. AddKey refuses any key already
// present, so the count ends at 3.
TEST(IERoutines, HashChainsKeysOfOneBucket) {
  // A bit count of 13 gives 2^13 = 8192 buckets.
  THash1 h(13);
  EXPECT_EQ(h.BucketCount(), 8192);
  int index;
  THash1Item* item;
  EXPECT_TRUE(h.Insert(5, index, item));
  EXPECT_EQ(index, 5);
  EXPECT_EQ(item, nullptr) << "the first key is stored in the bucket";
  EXPECT_TRUE(h.Insert(8197, index, item));
  EXPECT_EQ(index, 5);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->key, 8197);
  EXPECT_EQ(h.BucketKind(5), 2);
  EXPECT_FALSE(h.AddKey(5));
  EXPECT_FALSE(h.AddKey(8197));
  EXPECT_TRUE(h.AddKey(16389));
  EXPECT_EQ(h.Count(), 3);
}

TEST(IERoutines, RowLengthsAndBitFields) {
  struct Case {
    int w, bits, align;
    int64_t expected;
  } cases[] = {{10, 1, 32, 4}, {10, 24, 32, 32}, {10, 24, 8, 30}, {5, 24, 32, 16}, {33, 1, 32, 8}, {3, 4, 16, 2}};
  // Each row is width x bits, rounded up to a multiple of the alignment in bits, then counted in
  // bytes. For example, 10 x 24 = 240 bits becomes 256 at 32-bit alignment (32 bytes) but stays
  // 240 at 8-bit (30 bytes), and 33 x 1 needs two 32-bit words (8 bytes).
  for (const Case& c : cases) EXPECT_EQ(CalcRowLength(c.w, c.bits, c.align), c.expected) << c.w << " " << c.bits << " " << c.align;
  EXPECT_EQ(GetBitFieldEnd(0x00F8), 8);
  EXPECT_EQ(GetBitFieldEnd(0x0080), 7);
  EXPECT_EQ(GetBitFieldEnd(0), -1);
  // 0x07E0 sets bits 5 through 10, a field six bits wide; an empty mask has width 0.
  EXPECT_EQ(GetBitFieldWidth(0x07E0), 6);
  EXPECT_EQ(GetBitFieldWidth(0), 0);
  EXPECT_EQ(BitsOfPixelFormat(pf15bit), 15);
  EXPECT_EQ(BitsOfPixelFormat(pfDevice), 0);
  // Three 24-bit pixels are 9 bytes, padded to 12, the next multiple of 4.
  EXPECT_EQ(TBitmapRowLength(3, pf24bit), 12);
}

TEST(IERoutines, CopyBitRunTouchesOnlyTheRun) {
  // 3 bits from source bit 6 to destination bit 7.
  const uint8_t src[2] = {0b00000010, 0b10000000};  // bits 6, 7, 8 = 1, 0, 1
  uint8_t dst[2] = {0b11111110, 0b01111111};        // bit 7 = 0, bit 8 = 0, bit 9 = 1
  // Bits count from the most significant bit of byte 0, so source bit 6 is the 0b10 of src[0] and
  // bit 8 is the top bit of src[1]. The last argument equals each buffer's byte length here.
  CopyBitRun(dst, src, 7, 6, 3, 2);
  EXPECT_EQ(dst[0], 0b11111111);  // bit 7 takes source bit 6 (1)
  EXPECT_EQ(dst[1], 0b01111111);  // bits 8 and 9 take source bits 7 (0) and 8 (1); 10..15 kept

  // Long runs at odd offsets against a bit-by-bit reference.
  uint8_t a[8], b[8], ref[8];
  // The byte patterns are fixed, so any failure repeats. Each run ends by bit 7 + 40 = 47 in the
  // source and 5 + 40 = 45 in the destination, inside the 64 bits of each buffer.
  for (int i = 0; i < 8; ++i) a[i] = uint8_t(0x5A ^ (i * 37)), b[i] = uint8_t(0xC3 + i * 11);
  for (int so : {0, 3, 7}) {
    for (int dpos : {0, 1, 5}) {
      for (int n : {1, 8, 13, 40}) {
        std::copy(b, b + 8, ref);
        uint8_t d[8];
        std::copy(b, b + 8, d);
        // The reference moves one bit at a time, so it checks how the run copy masks partial bytes
        // at both ends.
        for (int i = 0; i < n; ++i) SetPixelBit(ref, dpos + i, GetPixelBit(a, so + i));
        CopyBitRun(d, a, dpos, so, n, 8);
        EXPECT_TRUE(std::equal(d, d + 8, ref)) << so << " " << dpos << " " << n;
      }
    }
  }
  uint8_t untouched[1] = {0x55};
  // A negative destination position and a zero count both leave the destination byte untouched.
  CopyBitRun(untouched, src, -1, 0, 3, 2);
  CopyBitRun(untouched, src, 0, 0, 0, 2);
  EXPECT_EQ(untouched[0], 0x55);
}

TEST(IERoutines, ByteArrayGrowsInSteps) {
  TIEByteArray a;
  // An empty array already reserves 8192 bytes, and each resize reserves the new size plus 8192:
  // 9000 + 8192 = 17192. Shrinking to 100 reallocates to 8292 but keeps the bytes below the new
  // size.
  EXPECT_EQ(a.Capacity(), 8192);
  a.SetSize(9000);
  EXPECT_EQ(a.Capacity(), 17192);
  a.Data()[50] = 7;
  a.SetSize(100);
  EXPECT_EQ(a.Capacity(), 8292);
  EXPECT_EQ(a.Data()[50], 7);
  a.AppendByte(9);
  EXPECT_EQ(a.Size(), 101);
  EXPECT_EQ(a.Data()[100], 9);
  TMemoryStream s;
  s.Write("abc", 3);
  s.SetPosition(0);
  // Ten bytes are asked for, but only 3 follow the stream's start, so 3 are appended and the size
  // goes from 101 to 104.
  EXPECT_EQ(a.AppendFromStream(s, 10), 3);
  EXPECT_EQ(a.Size(), 104);
  EXPECT_EQ(a.Data()[103], 'c');
}

TEST(IERoutines, NulStreamMeasures) {
  // Nothing is stored; the stream only counts what is written, so its size is the sum of the
  // writes, 10 + 5 = 15.
  TNulStream s;
  char buf[10] = {};
  EXPECT_EQ(s.Write(buf, 10), 10);
  s.Write(buf, 5);
  EXPECT_EQ(s.Size(), 15);
  EXPECT_EQ(s.Seek(0, TSeekOrigin::soEnd), 15);
  EXPECT_EQ(s.Seek(5, TSeekOrigin::soEnd), 10) << "size minus offset";
  // Seeking past the end raises the size to the new position.
  s.Seek(30, TSeekOrigin::soBeginning);
  EXPECT_EQ(s.Size(), 30);
}

TEST(IERoutines, MemStreamReadsACallersBlock) {
  const uint8_t block[4] = {1, 2, 3, 4};
  // Reads come from the caller's 4-byte block, and writes are refused with a count of 0.
  TIEMemStream s(block, 4);
  uint8_t out[8] = {};
  EXPECT_EQ(s.Write(out, 2), 0);
  EXPECT_EQ(s.Read(out, 8), 4);
  EXPECT_EQ(out[3], 4);
  // One byte before the end is position 3, so only the last byte remains to be read.
  s.Seek(-1, TSeekOrigin::soEnd);
  EXPECT_EQ(s.Read(out, 8), 1);
  // A position before the block is kept as it is; reading there gives nothing
  // and does not move it.
  EXPECT_EQ(s.Seek(-5, TSeekOrigin::soBeginning), -5);
  EXPECT_EQ(s.Read(out, 8), 0);
  EXPECT_EQ(s.Position(), -5);
  // Moving 6 from -5 lands on 1, back inside the block, so the next byte read is block[1], which
  // is 2.
  EXPECT_EQ(s.Seek(6, TSeekOrigin::soCurrent), 1);
  EXPECT_EQ(s.Read(out, 1), 1);
  EXPECT_EQ(out[0], 2);
}

TEST(IERoutines, TypedLists) {
  TIEIntegerList l;
  l.AddValue(10);
  l.AddValue(20);
  l.AddValue(30);
  EXPECT_EQ(l.IndexOfValue(20), 1);
  l.Delete(0);
  EXPECT_EQ(l.GetValue(0), 20);
  // An index past the end is ignored rather than raised.
  l.Delete(5);
  EXPECT_EQ(l.Count(), 2);
  l.SetRangeMin(1);
  l.SetSelectedValue(30);
  // Item changes, a new range minimum and a new selected value each raise their own flag. The
  // flags add up until Clear resets them.
  EXPECT_EQ(l.Changed(), TIEList::kItemsChanged | TIEList::kRangeChanged | TIEList::kCurrentChanged);
  TIEIntegerList copy;
  copy.Assign(&l);
  EXPECT_EQ(copy.GetValue(1), 30);
  EXPECT_EQ(copy.RangeMin(), 1);
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
  EXPECT_EQ(l.Changed(), 0);
  TIEDoubleList d;
  d.AddValue(300.0);
  // Growing the count keeps the values already held.
  d.SetCount(3);
  EXPECT_EQ(d.GetValue(0), 300.0);
  EXPECT_EQ(d.Count(), 3);
  // Each record is 5 bytes; AddItem copies all of them and returns the new index.
  TIERecordList r(5);
  const char rec[5] = {'a', 'b', 'c', 'd', 'e'};
  EXPECT_EQ(r.AddItem(rec), 0);
  EXPECT_EQ(static_cast<const char*>(r.GetItem(0))[4], 'e');
}

TEST(IERoutines, ColourRoutines) {
  EXPECT_EQ(RGBLuminance(0xC86432), 117);
  // The lowest and highest of the three colour bytes trade places.
  EXPECT_EQ(SwapColorRB(0x112233), 0x332211u);
  EXPECT_EQ(ColorToTIERGB(RGB(1, 2, 3)), MakeRGB(1, 2, 3));
  EXPECT_EQ(CeilInt(1.2), 2);
  // CeilInt rounds towards plus infinity and FloorInt towards minus infinity, so -1.2 gives -1 and
  // -2.
  EXPECT_EQ(CeilInt(-1.2), -1);
  EXPECT_EQ(FloorInt(-1.2), -2);
  EXPECT_EQ(FloorInt(1.7), 1);
  EXPECT_EQ(IntClamp(5, 0, 3), 3);
  EXPECT_EQ(IntClamp(-5, 0, 3), 0);
  // A negative exponent gives the reciprocal: 2^-2 = 1/4.
  EXPECT_DOUBLE_EQ(IntPower(2, -2), 0.25);
  EXPECT_DOUBLE_EQ(FloatPower(0, 3), 0);
  EXPECT_DOUBLE_EQ(FloatPower(4, 0.5), 2);
  EXPECT_EQ(IntPow2(3, 2), 64);
  EXPECT_EQ(ByteSwap32(0x11223344u), 0x44332211u);
  uint32_t v = 1;
  ReverseBits32(v);
  EXPECT_EQ(v, 0x80000000u);
  uint8_t b = 0x01;
  ReverseByteBits(b);
  EXPECT_EQ(b, 0x80);
  int x1 = 5, y1 = 1, x2 = 2, y2 = 4;
  // The corners are sorted so that x1 <= x2 and y1 <= y2; here only the x values swap.
  OrderRectCorners(x1, y1, x2, y2);
  EXPECT_EQ(x1, 2);
  EXPECT_EQ(x2, 5);
  uint8_t px[6] = {1, 2, 3, 4, 5, 6}, cp[6];
  // Two 3-byte pixels have their first and third bytes swapped, so {1,2,3,4,5,6} becomes
  // {3,2,1,6,5,4}. SwapRB does the same in place.
  CopySwapRB(cp, px, 2);
  EXPECT_EQ(cp[0], 3);
  EXPECT_EQ(cp[5], 4);
  SwapRB(px, 2);
  EXPECT_TRUE(std::equal(px, px + 6, cp));
}

TEST(IERoutines, HslAndHsv) {
  double H, S, L;
  // Hue, saturation and lightness all come out between 0 and 1, so pure blue's 240 degrees reads
  // as 4/6.
  IERGBToHSL(0xFF0000, H, S, L);
  EXPECT_DOUBLE_EQ(H, 0);
  EXPECT_DOUBLE_EQ(S, 1);
  EXPECT_DOUBLE_EQ(L, 0.5);
  IERGBToHSL(0x0000FF, H, S, L);
  EXPECT_DOUBLE_EQ(H, 4.0 / 6.0);
  EXPECT_EQ(IEHSLToRGB(0, 1, 0.5), MakeRGB(255, 0, 0));
  EXPECT_EQ(IEHSLToRGB(2.0 / 3.0, 1, 0.5), MakeRGB(0, 0, 255));
  EXPECT_EQ(IEHSLToRGB(0.3, 0, 0.5), MakeRGB(128, 128, 128));  // 127.5 rounds to even
  int h, s, vv;
  // The integer HSV form gives hue in degrees, with saturation and value on a 0 to 99 scale, so
  // full green is 120, 99, 99.
  IERGBToHSV(0x00FF00, h, s, vv);
  EXPECT_EQ(h, 120);
  EXPECT_EQ(s, 99);
  EXPECT_EQ(vv, 99);
  EXPECT_EQ(IEHSVToRGB(120, 99, 99), MakeRGB(0, 255, 0));
  EXPECT_EQ(IEHSVToRGB(360, 99, 99), MakeRGB(255, 0, 0)) << "360 is 0";
  EXPECT_EQ(IEHSVToRGB(0, 0, 50), MakeRGB(129, 129, 129));  // 50 / 99 x 255 = 128.8
}

TEST(IERoutines, ForceDirectoriesCreatesEveryLevel) {
  const fs::path base = fs::temp_directory_path() / "force_dirs";
  const std::string path = (base / "one" / "two").string() + "/";
  // The trailing separator does not stop the last level from being made; every missing parent
  // along the path is created.
  ForceDirectories(path);
  EXPECT_TRUE(DirectoryExists(base / "one"));
  EXPECT_TRUE(DirectoryExists(base / "one" / "two"));
  EXPECT_THROW(ForceDirectories(""), Exception);
}

// Folder names of one or two characters and paths relative to the working
// folder are ordinary here: every level is made, and no empty parent is asked for.
TEST(IERoutines, ForceDirectoriesMakesShortAndRelativeFolders) {
  const fs::path base = fs::temp_directory_path() / "force_dirs_short";
  // Folders left by an earlier run are removed first, so each case must create its own levels.
  fs::remove_all(base);
  fs::create_directories(base);
  struct Case {
    std::string path;
    std::vector<std::string> made;
  };
  const Case cases[] = {
      {(base / "a" / "bc").string(), {"a", "a/bc"}},
      {(base / "de" / "f" / "gh").string() + "/", {"de", "de/f", "de/f/gh"}},
      {"rel", {"rel"}},
      {"x/yz", {"x", "x/yz"}},
  };
  const fs::path old = fs::current_path();
  // The relative cases rel and x/yz resolve against this working folder, so they are checked under
  // base too. The old folder is restored before base is deleted.
  fs::current_path(base);
  for (const Case& c : cases) {
    EXPECT_NO_THROW(ForceDirectories(c.path)) << c.path;
    for (const std::string& m : c.made) EXPECT_TRUE(DirectoryExists(base / m)) << c.path << ": " << m;
  }
  // A lone trailing separator is taken off like any other: nothing is left to
  // make, so no folder named after the separator appears in the working folder.
  EXPECT_NO_THROW(ForceDirectories("\\"));
  EXPECT_FALSE(fs::exists(base / "\\"));
  fs::current_path(old);
  fs::remove_all(base);
}

TEST(IERoutines, StreamTextAndSafeWrite) {
  TMemoryStream s;
  StreamWriteLine(s, "ab");
  StreamWriteText(s, "c");
  ASSERT_EQ(s.Size(), 4);
  // StreamWriteLine ends its text with a newline and StreamWriteText adds none, giving ab,
  // newline, c.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Memory()), 4), "ab\nc");

  const uint8_t block[2] = {0, 0};
  TIEMemStream full(block, 2);  // takes no writes
  bool error = false;
  // A write the stream refuses sets the flag. A successful write leaves it as it was, so true
  // stays true and false stays false.
  SafeStreamWrite(full, &error, "xy", 2);
  EXPECT_TRUE(error);
  TNulStream ok;
  SafeStreamWrite(ok, &error, "xy", 2);
  EXPECT_TRUE(error) << "never reset";
  bool fine = false;
  SafeStreamWrite(ok, &fine, "xy", 2);
  EXPECT_FALSE(fine);
}

TEST(IERoutines, NumbersWithEitherSeparator) {
  EXPECT_DOUBLE_EQ(double(StrToFloatAnySeparator("1,5", 0)), 1.5);
  EXPECT_DOUBLE_EQ(double(StrToFloatAnySeparator("2.25", 0)), 2.25);
  EXPECT_DOUBLE_EQ(double(StrToFloatAnySeparator("abc", 7)), 7);
  // Whatever the platform's conversion reads as a whole is the value.
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"1.5e2", 150},
               {"inf", HUGE_VAL},
               {"-infinity", -HUGE_VAL},
               {"0x10", 16},
               {"0x1p3", 8},
               {"0x1,8p1", 3},
               {"1,5x", 7},
               {"", 7}};
  // A comma counts as the decimal point even in hexadecimal, so 0x1,8p1 is hex 1.8 times 2^1, that
  // is 1.5 x 2 = 3. Text with anything left over, such as 1,5x, or empty text gives the default 7.
  for (const Case& c : cases) EXPECT_EQ(double(StrToFloatAnySeparator(c.text, 7)), c.value) << c.text;
  EXPECT_TRUE(std::isnan(StrToFloatAnySeparator("nan", 7)));
  EXPECT_TRUE(std::isnan(StrToFloatAnySeparator("-NaN", 7)));
}

TEST(IERoutines, ValueSensesAreInverseWhereTheyMustBe) {
  for (int v : {0, 1, 128, 254, 255}) {
    EXPECT_EQ(LayerTransparencyFromAlpha(AlphaFromLayerTransparency(uint8_t(v))), v);
    // Alpha and layer transparency add up to 255, so each mapping undoes the other: 0 pairs with
    // 255 and 128 with 127.
    EXPECT_EQ(int(AlphaFromLayerTransparency(uint8_t(v))) + v, 255);
  }
  EXPECT_EQ(AlphaFromLayerTransparency(kLayerOpaque), kAlphaOpaque);
  EXPECT_EQ(AlphaFromSelection(kSelectionFull), kAlphaOpaque);
}

TEST(IEDibContainers, DibAndWorkBitmaps) {
  TIEDibbitmap d;
  d.Allocate(10, 2, ieGray8);
  EXPECT_EQ(d.GetWidth(), 0) << "only 1 and 24 bits";
  d.Allocate(10, 2, ieBW1);
  // Ten 1-bit pixels are 10 bits, padded to one 32-bit word of 4 bytes per row; two rows give the
  // 8-byte image size checked below.
  EXPECT_EQ(d.GetRowLength(), 4);
  EXPECT_EQ(d.GetPixelFormat(), ieBW1);
  EXPECT_EQ(d.GetScanline(0) - d.GetScanline(1), 4) << "bottom-up";
  d.GetScanline(0)[0] = 0xF0;
  TIEDibbitmap e;
  e.Assign(&d);
  EXPECT_EQ(e.GetScanline(0)[0], 0xF0);
  EXPECT_EQ(e.Header().biSizeImage, 8u);

  // A block that cannot be had leaves the size without pixels; nothing raised.
  struct Bad {
    int w, h, bits;
  } bad[] = {{4, 4, 3}, {-4, 4, 24}, {40000, 40000, 24}};
  // A 3-bit depth, a negative width and 40000 x 40000 x 3 bytes (4.8 billion) each get no block.
  // Width, height and depth still keep the values asked for, and scanlines are null.
  for (const Bad& c : bad) {
    TIEDibbitmap f;
    EXPECT_NO_THROW(f.AllocDIB(c.w, c.h, c.bits)) << c.w << " x " << c.h << " x " << c.bits;
    EXPECT_EQ(f.Bits(), nullptr);
    EXPECT_EQ(f.GetWidth(), c.w);
    EXPECT_EQ(f.GetHeight(), c.h);
    EXPECT_EQ(f.GetBitCount(), c.bits);
    EXPECT_EQ(f.GetScanline(0), nullptr);
  }
  TIEDibbitmap f32;
  f32.AllocDIB(4, 4, 32);
  EXPECT_NE(f32.Bits(), nullptr) << "32-bit sections exist";
  // Four 32-bit pixels fill 16 bytes, already a multiple of 4.
  EXPECT_EQ(f32.GetRowLength(), 16);
  f32.FreeDIB();
  EXPECT_EQ(f32.Bits(), nullptr);
  EXPECT_EQ(f32.GetWidth(), 0);
  EXPECT_EQ(f32.GetHeight(), 0);
  EXPECT_EQ(f32.GetBitCount(), 0);
  EXPECT_EQ(f32.GetRowLength(), 16) << "freeing clears the bits and the size, not the row length";

  // A block whose image size the header states is had, however many pixels.
  TIEDibbitmap big;
  big.AllocDIB(20000, 10000, 1);  // 200 million pixels, 25 MB
  ASSERT_NE(big.Bits(), nullptr);
  // 20000 one-bit pixels take 2500 bytes, a multiple of 4, so the block is 2500 x 10000 bytes.
  EXPECT_EQ(big.Header().biSizeImage, 2500u * 10000u);
  big.GetScanline(0)[2499] = 1;
  EXPECT_EQ(big.Bits()[int64_t(9999) * 2500 + 2499], 1) << "row 0 is the last in the block";
  // Row 9999 is the first row in the block, at offset 0.
  EXPECT_EQ(big.GetScanline(9999), big.Bits());

  TIEWorkBitmap w(3, 2, 32);
  EXPECT_EQ(w.RowLength(), 12);
  *w.FloatAddress(1, 2) = 0.75f;
  w.Allocate(3, 2, 32);  // unchanged: keeps the block
  EXPECT_EQ(*w.FloatAddress(1, 2), 0.75f);
  // PixelAddress takes a row and a byte offset within it, so float 2 of row 1 starts at byte 2 x 4
  // = 8.
  EXPECT_EQ(w.PixelAddress(1, 8), reinterpret_cast<uint8_t*>(w.FloatAddress(1, 2)));
  w.FreeBits();
  EXPECT_EQ(w.Width(), 0);

  // A side of 0 gives a plane of that size with an empty block.
  struct Zero {
    int w, h, bits, row;
  } zero[] = {{0, 5, 8, 0}, {7, 0, 24, 24}, {4, 3, 0, 0}};
  // Row length is width x bits in bytes, padded to a multiple of 4, so seven 24-bit pixels take 21
  // bytes and give 24. A zero width or depth gives 0, and any zero side or depth leaves the block
  // null.
  for (const Zero& c : zero) {
    TIEWorkBitmap z;
    z.Allocate(c.w, c.h, c.bits);
    EXPECT_EQ(z.Width(), c.w);
    EXPECT_EQ(z.Height(), c.h);
    EXPECT_EQ(z.BitsPerPixel(), c.bits);
    EXPECT_EQ(z.RowLength(), c.row);
    EXPECT_EQ(z.Bits(), nullptr);
  }
  TIEWorkBitmap negative;
  negative.Allocate(-100, 5, 8);
  EXPECT_EQ(negative.Width(), 0) << "no block of negative length";
  EXPECT_EQ(negative.Bits(), nullptr);

  // The plane takes any size memory allows: 200 million 8-bit cells.
  TIEWorkBitmap large;
  // 20000 x 10000 one-byte cells are 200 million bytes; a 20000-byte row needs no padding.
  ASSERT_NO_THROW(large.Allocate(20000, 10000, 8));
  ASSERT_NE(large.Bits(), nullptr);
  EXPECT_EQ(large.RowLength(), 20000);
  *large.PixelAddress(0, 19999) = 9;
  // As in the DIB, row 0 sits last in the block, at 9999 x 20000.
  EXPECT_EQ(large.Bits()[int64_t(9999) * 20000 + 19999], 9);
}
