// Object collection files: the bytes an editor's collection holds, the
// round trip of its objects, the files it refuses and the cut files whose
// whole objects it keeps.
#include "dialogs/object_collection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"

namespace {

namespace fs = std::filesystem;

// A BMP file image of a small side-by-side object; `seed` makes each differ.
std::string ObjectImage(int halfWidth, int height, int seed) {
  // The bitmap is twice `halfWidth` wide and 24-bit, and `seed` feeds the red and blue channels,
  // so images of the same size still differ byte for byte.
  TBitmap b(halfWidth * 2, height, pf24bit);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < halfWidth * 2; ++x) b.SetPixel(x, y, RGB(seed * 40 + x, y * 9, seed));
  TMemoryStream s;
  b.SaveToStream(s);
  // Copies exactly `Size()` bytes from the stream's memory, so the string holds the whole BMP file
  // image, zero bytes included, ready to compare against a loaded block's data.
  return std::string(reinterpret_cast<const char*>(s.Memory()), size_t(s.Size()));
}

// Only the block's data is written; its header stays empty, which matches the editor's collection.
TPicBlock BlockOf(const std::string& bytes) {
  TPicBlock b;
  b.Data.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  return b;
}

std::string DataOf(TPicBlock* b) {
  return b ? std::string(reinterpret_cast<const char*>(b->Data.Memory()), size_t(b->Data.Size())) : "<none>";
}

// Reads four bytes in the host's byte order through `memcpy`, so any offset works without an
// aligned load; the caller keeps `at + 4` within the string.
int32_t Int32At(const std::string& s, size_t at) {
  int32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

// Overwrites four bytes in place without growing the string, so it can only patch a field that is
// already present.
void PutInt32At(std::string& s, size_t at, int32_t v) { std::memcpy(s.data() + at, &v, 4); }

bool Load(TMultiPicsFormatHandler& h, const std::string& bytes) {
  return h.LoadFromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The editor's own handler, as the repository creates it.
struct EditorHandler : TMultiPicsFormatHandler {
  // A load checks the file against this description and these two ids, so files written by other
  // owners are refused.
  EditorHandler() : TMultiPicsFormatHandler(kCollectionDescription, kCollectionIdA, kCollectionIdB, 0) {}
};

// Field offsets traced from the assertions: a 23-byte signature, versions at 23 and 27, the
// 39-byte description at 31 with no length before it, id A at 70, id B at 74, the block header
// size at 78, the block count at 82 and the main block's length at 86, ending at 90.
TEST(ObjectCollection, AnEmptyCollectionIsTheNinetyByteHeader) {
  EditorHandler h;
  const fs::path file = testsupport::MakeTempDir("collection") / "empty.ocv";
  h.SaveToFile(file);
  ASSERT_EQ(fs::file_size(file), 90u);
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(bytes.substr(0, 23), "TMultiPicsFormatHandler");
  EXPECT_EQ(Int32At(bytes, 23), 1);
  EXPECT_EQ(Int32At(bytes, 27), 0);
  EXPECT_EQ(bytes.substr(31, 39), "Vardo Redivivaroz Multi Pictures Format");
  EXPECT_EQ(Int32At(bytes, 70), 1) << "id A";
  EXPECT_EQ(Int32At(bytes, 74), 0) << "id B";
  EXPECT_EQ(Int32At(bytes, 78), 0) << "block header size";
  EXPECT_EQ(Int32At(bytes, 82), 0) << "block count";
  EXPECT_EQ(Int32At(bytes, 86), 0) << "the empty main block's length";
}

TEST(ObjectCollection, ThreeObjectsComeBackByteForByte) {
  const std::vector<std::string> objects = {ObjectImage(3, 2, 1), ObjectImage(5, 4, 2), ObjectImage(1, 1, 3)};
  EditorHandler out;
  for (const auto& o : objects) out.AddBlock(BlockOf(o));
  const fs::path file = testsupport::MakeTempDir("collection") / "three.ocv";
  out.SaveToFile(file);
  size_t expected = 90;
  // With a block header size of 0, each object adds only its 4-byte length and its bytes, so the
  // total is 90 plus 4 plus the image size for each object.
  for (const auto& o : objects) expected += 4 + o.size();
  EXPECT_EQ(fs::file_size(file), expected) << "90 bytes, then a length and a BMP image per object";

  EditorHandler in;
  ASSERT_TRUE(in.LoadFromFile(file));
  ASSERT_EQ(in.BlockCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(DataOf(in.GetBlock(i)), objects[size_t(i)]) << "object " << i;
  // An index past the last block or below zero gives null rather than throwing.
  EXPECT_EQ(in.GetBlock(3), nullptr);
  EXPECT_EQ(in.GetBlock(-1), nullptr);
  EXPECT_EQ(in.ReadDescription, kCollectionDescription);
}

TEST(ObjectCollection, OtherOwnersAndDamagedHeadersAreRefusedAndChangeNothing) {
  EditorHandler writer;
  writer.AddBlock(BlockOf(ObjectImage(2, 2, 1)));
  const std::string good = writer.SaveToBytes();
  struct Case {
    const char* what;
    std::function<std::string()> bytes;
  };
  const Case cases[] = {
      {"signature in other case", [&] { std::string s = good; s[0] = 't'; return s; }},
      {"description one character off", [&] { std::string s = good; s[31 + 38] = 'X'; return s; }},
      {"description in other case", [&] { std::string s = good; s[31] = 'v'; return s; }},
      {"id A 2", [&] { std::string s = good; PutInt32At(s, 70, 2); return s; }},
      {"id B 5", [&] { std::string s = good; PutInt32At(s, 74, 5); return s; }},
      {"cut inside the version pair", [&] { return good.substr(0, 29); }},
      {"cut inside the description", [&] { return good.substr(0, 50); }},
      {"empty", [] { return std::string(); }},
  };
  // Each handler starts with one block and four bytes of main data; a refused file must leave both
  // as they were, so the refusal has to come before any block is replaced.
  for (const Case& c : cases) {
    EditorHandler h;
    h.AddBlock(BlockOf("kept"));
    h.MainBlock.Data.WriteBuffer("main", 4);
    EXPECT_FALSE(Load(h, c.bytes())) << c.what;
    EXPECT_EQ(h.BlockCount(), 1) << c.what;
    EXPECT_EQ(DataOf(h.GetBlock(0)), "kept") << c.what;
    EXPECT_EQ(h.MainBlock.Data.Size(), 4) << c.what;
  }
}

TEST(ObjectCollection, ARefusedFileLeavesInTheReadFieldsEachValueReadWhole) {
  EditorHandler writer;
  std::string good = writer.SaveToBytes();
  PutInt32At(good, 23, 7);
  PutInt32At(good, 70, 4);
  // The file's major version is set to 7 and id A to 4 so that values read from the file differ
  // from a fresh handler's zeros.
  const struct {
    size_t cut;
    int32_t major, minor, idA, idB;
  } cases[] = {
      {29, 7, 0, 0, 0},  // the minor version cut
      {77, 7, 0, 4, 0},  // id B cut after id A, which is not the handler's
      {70, 7, 0, 0, 0},  // both ids missing
  };
  // Every cut falls inside or before a field. At 29 the minor version (bytes 27 to 30) is cut, so
  // only the major version 7 is read. At 77 id A (70 to 73) is read as 4 but id B (74 to 77) is
  // cut. At 70 both ids are missing. Fields that were cut keep 0.
  for (const auto& c : cases) {
    EditorHandler h;
    EXPECT_FALSE(Load(h, good.substr(0, c.cut))) << c.cut;
    EXPECT_EQ(h.VersionMajor, c.major) << c.cut;
    EXPECT_EQ(h.VersionMinor, c.minor) << c.cut;
    EXPECT_EQ(h.ReadIdA, c.idA) << c.cut;
    EXPECT_EQ(h.ReadIdB, c.idB) << c.cut;
  }
}

TEST(ObjectCollection, ARefusedFileLeavesTheDescriptionBytesItHeld) {
  EditorHandler writer;
  const std::string good = writer.SaveToBytes();
  const std::string description = kCollectionDescription;
  std::string other = good;
  // Changes one character inside the description, so the full 39 bytes are read but do not match.
  other[31 + 5] = 'r';
  const struct {
    const char* what;
    std::string bytes;
    std::string found;
  } cases[] = {
      {"cut inside the description", good.substr(0, 50), description.substr(0, 19)},
      {"cut before the description", good.substr(0, 31), ""},
      {"another description", other, other.substr(31, description.size())},
  };
  // A cut at 50 leaves 50 - 31 = 19 description bytes and a cut at 31 leaves none. Each refused
  // load overwrites the description that the earlier good load left in `ReadDescription`.
  for (const auto& c : cases) {
    // A handler that has read a good file before: the refused one replaces
    // what it found.
    EditorHandler h;
    ASSERT_TRUE(Load(h, good));
    EXPECT_FALSE(Load(h, c.bytes)) << c.what;
    EXPECT_EQ(h.ReadDescription, c.found) << c.what;
  }
}

TEST(ObjectCollection, AnotherVersionIsReadAndTheNextSaveWritesOneAndZero) {
  EditorHandler writer;
  writer.AddBlock(BlockOf(ObjectImage(2, 2, 1)));
  std::string bytes = writer.SaveToBytes();
  PutInt32At(bytes, 23, 7);
  PutInt32At(bytes, 27, 3);
  EditorHandler h;
  // The version numbers are recorded but not checked, so major 7 and minor 3 still load.
  ASSERT_TRUE(Load(h, bytes));
  EXPECT_EQ(h.VersionMajor, 7);
  EXPECT_EQ(h.VersionMinor, 3);
  EXPECT_EQ(h.BlockCount(), 1);
  // Saving always writes version 1 and 0, so the output equals the original writer's bytes.
  const std::string again = h.SaveToBytes();
  EXPECT_EQ(Int32At(again, 23), 1);
  EXPECT_EQ(Int32At(again, 27), 0);
  EXPECT_EQ(again, writer.SaveToBytes());
}

TEST(ObjectCollection, ACutFileKeepsEveryBlockOfItsCountPartialOrEmpty) {
  const std::vector<std::string> objects = {ObjectImage(3, 2, 1), ObjectImage(4, 3, 2), ObjectImage(2, 2, 3)};
  EditorHandler writer;
  for (const auto& o : objects) writer.AddBlock(BlockOf(o));
  const std::string whole = writer.SaveToBytes();
  // The main block is empty, so block lengths start at 90. The second object's data starts after
  // the first length, the first image and the second length; `thirdStart` is where the third
  // object's length begins.
  const size_t secondData = 90 + 4 + objects[0].size() + 4;
  const size_t thirdStart = secondData + objects[1].size();
  struct Case {
    const char* what;
    size_t length;
    std::vector<std::string> data;  // of the three blocks
  };
  const Case cases[] = {
      {"right after the block count", 86, {"", "", ""}},
      {"inside the main block's length", 88, {"", "", ""}},
      {"inside the second object", secondData + 10, {objects[0], objects[1].substr(0, 10), ""}},
      {"inside the third object's length", thirdStart + 2, {objects[0], objects[1], ""}},
      {"one byte before the end", whole.size() - 1,
       {objects[0], objects[1], objects[2].substr(0, objects[2].size() - 1)}},
  };
  // A cut file still loads. The block count read at 82 fixes three blocks even when none of their
  // bytes arrive, the old "old" block is replaced, and the main block ends up empty.
  for (const Case& c : cases) {
    EditorHandler h;
    h.AddBlock(BlockOf("old"));
    EXPECT_TRUE(Load(h, whole.substr(0, c.length))) << c.what;
    ASSERT_EQ(h.BlockCount(), 3) << c.what;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(DataOf(h.GetBlock(i)), c.data[size_t(i)]) << c.what << ", block " << i;
    EXPECT_EQ(h.MainBlock.Data.Size(), 0) << c.what;
  }
  // A length beyond the bytes left (even the largest) takes what is there.
  std::string huge = whole;
  // A length of `INT32_MAX` is far beyond the bytes left, so the reader takes only the remaining
  // bytes, which are exactly the third image.
  PutInt32At(huge, thirdStart, INT32_MAX);
  EditorHandler h;
  EXPECT_TRUE(Load(h, huge));
  ASSERT_EQ(h.BlockCount(), 3);
  EXPECT_EQ(DataOf(h.GetBlock(2)), objects[2]);
  // A negative length reads no data.
  std::string negative = whole;
  // A negative length counts as no data. The third block is empty, and the earlier blocks are
  // unaffected.
  PutInt32At(negative, thirdStart, -5);
  EXPECT_TRUE(Load(h, negative));
  ASSERT_EQ(h.BlockCount(), 3);
  EXPECT_EQ(DataOf(h.GetBlock(1)), objects[1]);
  EXPECT_EQ(DataOf(h.GetBlock(2)), "");
  // A block count far above what the file holds: its blocks, then a bounded
  // number of empty ones.
  std::string many = whole;
  // With a count of `INT32_MAX`, the three real blocks are followed by at most
  // `kMaxEmptyCollectionBlocks` empty ones, so a damaged count cannot make the reader allocate
  // without limit.
  PutInt32At(many, 82, INT32_MAX);
  EXPECT_TRUE(Load(h, many));
  EXPECT_EQ(h.BlockCount(), 3 + kMaxEmptyCollectionBlocks);
  EXPECT_EQ(DataOf(h.GetBlock(2)), objects[2]);
  EXPECT_EQ(DataOf(h.GetBlock(3)), "");
}

TEST(ObjectCollection, NegativeSizesReadNoHeadersOrNoBlocks) {
  EditorHandler writer;
  writer.AddBlock(BlockOf("one"));
  const std::string good = writer.SaveToBytes();
  std::string noHeaders = good;
  // The negative header size is kept as read but treated as zero header bytes, so the block's
  // length and data are still found where they are.
  PutInt32At(noHeaders, 78, -4);
  EditorHandler h;
  ASSERT_TRUE(Load(h, noHeaders));
  EXPECT_EQ(h.HeaderSize, -4);
  ASSERT_EQ(h.BlockCount(), 1);
  EXPECT_EQ(DataOf(h.GetBlock(0)), "one");
  std::string noBlocks = good;
  // A count of -1 gives zero blocks, and the block added just before is dropped, because a
  // successful load replaces the whole list.
  PutInt32At(noBlocks, 82, -1);
  h.AddBlock(BlockOf("old"));
  ASSERT_TRUE(Load(h, noBlocks));
  EXPECT_EQ(h.BlockCount(), 0);
}

TEST(ObjectCollection, BlockHeadersOfTheCollectionsSizeTravelWithTheirBlocks) {
  TMultiPicsFormatHandler writer("Other format", 9, 4);
  writer.HeaderSize = 3;
  TPicBlock b = BlockOf("payload");
  b.Header.WriteBuffer("abc", 3);
  writer.MainBlock.Header.WriteBuffer("xyz", 3);
  writer.AddBlock(b);
  const std::string bytes = writer.SaveToBytes();
  // Traced sizes: a 23-byte signature, an 8-byte version pair, the 12-byte description, 16 bytes
  // of ids, header size and count, then the main block's 3-byte header and 4-byte length, and one
  // block with a 3-byte header, a 4-byte length and 7 data bytes.
  EXPECT_EQ(bytes.size(), 23u + 8 + 12 + 16 + (3 + 4) + (3 + 4 + 7));
  TMultiPicsFormatHandler reader("Other format", 9, 4);
  ASSERT_TRUE(Load(reader, bytes));
  EXPECT_EQ(reader.HeaderSize, 3);
  ASSERT_EQ(reader.BlockCount(), 1);
  EXPECT_EQ(DataOf(reader.GetBlock(0)), "payload");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reader.GetBlock(0)->Header.Memory()), 3), "abc");
  EditorHandler editor;
  EXPECT_FALSE(Load(editor, bytes)) << "another description";

  // A block whose header has another size is written as it is, and reads
  // back shifted: its header takes the first byte of its length.
  TPicBlock odd = BlockOf("x");
  // The 2-byte header is written as it is, even though the collection's header size is 3.
  odd.Header.WriteBuffer("ab", 2);
  writer.AddBlock(odd);
  const std::string withOdd = writer.SaveToBytes();
  const size_t countAt = 23 + 8 + std::string("Other format").size() + 12;
  EXPECT_EQ(Int32At(withOdd, countAt), 2);
  EXPECT_EQ(withOdd.substr(0, countAt), bytes.substr(0, countAt));
  EXPECT_EQ(withOdd.substr(countAt + 4, bytes.size() - countAt - 4), bytes.substr(countAt + 4));
  // The new block's bytes are "ab", then its length 1 with the low byte first, then "x". Only the
  // count field and this tail differ from the earlier bytes.
  EXPECT_EQ(withOdd.substr(bytes.size()), std::string("ab\x01\0\0\0x", 7));
  ASSERT_TRUE(Load(reader, withOdd));
  ASSERT_EQ(reader.BlockCount(), 2);
  EXPECT_EQ(DataOf(reader.GetBlock(0)), "payload");
  // With a 3-byte header size, the reader takes "ab" plus the length's first byte as the header.
  // The next four bytes, 0, 0, 0 and 'x', form a length far beyond the bytes left, and no bytes
  // follow, so the data is empty.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reader.GetBlock(1)->Header.Memory()), 3), "ab\x01");
  EXPECT_EQ(reader.GetBlock(1)->Data.Size(), 0);
}

TEST(ObjectCollection, AFileCutInsideABlockGivesTheLaterBlocksNoHeaderBytes) {
  TMultiPicsFormatHandler writer("Other format", 9, 4);
  writer.HeaderSize = 3;
  writer.MainBlock.Header.WriteBuffer("xyz", 3);
  const char* const headers[] = {"abc", "def", "ghi"};
  const char* const data[] = {"payload", "more", "last"};
  for (int i = 0; i < 3; ++i) {
    TPicBlock b = BlockOf(data[i]);
    b.Header.WriteBuffer(headers[i], 3);
    writer.AddBlock(b);
  }
  const std::string whole = writer.SaveToBytes();
  // The offset after the main block is 23 + 8 + 12 + 16 + 3 + 4 = 66, and `second` = 66 + 14 = 80.
  const size_t first = 23 + 8 + std::string("Other format").size() + 16 + 3 + 4;  // after the main block
  const size_t second = first + 3 + 4 + 7;
  struct Case {
    const char* what;
    size_t length;
    std::vector<std::pair<std::string, std::string>> blocks;  // header, data
  };
  const Case cases[] = {
      {"inside the first block's header", first + 2, {{"ab", ""}, {"", ""}, {"", ""}}},
      {"inside the first block's length", first + 3 + 2, {{"abc", ""}, {"", ""}, {"", ""}}},
      {"inside the second block's length", second + 3 + 1, {{"abc", "payload"}, {"def", ""}, {"", ""}}},
      {"inside the second block's data", second + 3 + 4 + 2, {{"abc", "payload"}, {"def", "mo"}, {"", ""}}},
  };
  // Once the cut ends a block, the blocks after it get neither header nor data, even though the
  // count still creates three of them.
  for (const Case& c : cases) {
    TMultiPicsFormatHandler reader("Other format", 9, 4);
    ASSERT_TRUE(Load(reader, whole.substr(0, c.length))) << c.what;
    ASSERT_EQ(reader.BlockCount(), 3) << c.what;
    for (int i = 0; i < 3; ++i) {
      TPicBlock* b = reader.GetBlock(i);
      const std::string header(reinterpret_cast<const char*>(b->Header.Memory()), size_t(b->Header.Size()));
      EXPECT_EQ(header, c.blocks[size_t(i)].first) << c.what << ", block " << i;
      EXPECT_EQ(DataOf(b), c.blocks[size_t(i)].second) << c.what << ", block " << i;
    }
  }
}

TEST(ObjectCollection, SavingOverAFileReplacesItAndAMissingFileCannotBeLoaded) {
  const fs::path folder = testsupport::MakeTempDir("collection");
  EditorHandler h;
  h.AddBlock(BlockOf(ObjectImage(2, 2, 1)));
  h.SaveToFile(folder / "a.ocv");
  EditorHandler empty;
  empty.SaveToFile(folder / "a.ocv");
  // The empty handler's save replaces the earlier larger file instead of leaving its tail, so the
  // file is exactly the 90-byte header.
  EXPECT_EQ(fs::file_size(folder / "a.ocv"), 90u);
  // Failing to open or create a file throws instead of returning false. A missing folder counts as
  // a create failure.
  EXPECT_THROW(h.LoadFromFile(folder / "missing.ocv"), EFOpenError);
  EXPECT_THROW(h.SaveToFile(folder / "no" / "such" / "a.ocv"), EFCreateError);
}

}  // namespace
