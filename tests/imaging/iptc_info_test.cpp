/*
 * Checks the IPTC dataset list against the byte streams it writes and reads. SaveToBuffer produces
 * either a plain run of 0x1C-tagged datasets or a "Photoshop 3.0" block that holds them in
 * resource 0x0404, and LoadFromBuffer turns either form back into records. The tests pin the
 * switch to the longer header at 32768 bytes, the record-version dataset that comes back at index
 * 0, the trailing zero byte, truncated input, self-assignment and the UserChanged flag. Helpers in
 * the anonymous namespace build Photoshop blocks by hand, so the parser meets layouts that
 * SaveToBuffer never writes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/iptc_info.h"

TEST(TIEIPTCInfoList, LengthFormsAroundTheExtendedThreshold) {
  struct Case {
    int length;
    size_t headerBytes;
  } cases[] = {{32767, 5}, {32768, 9}, {1, 5}};
  for (const Case& c : cases) {
    TIEIPTCInfoList list;
    std::vector<uint8_t> data(size_t(c.length), 'x');
    list.AddItem(2, 120, c.length, data.data());
    const std::vector<uint8_t> buf = list.SaveToBuffer(false);
    ASSERT_GE(buf.size(), 7 + c.headerBytes);
    // The record-version dataset takes the first 7 bytes (tag, record, dataset, two length bytes,
    // two version bytes), so the item's tag sits at offset 7.
    EXPECT_EQ(buf[7], 0x1C);
    if (c.headerBytes == 9) {
      // Offsets 8 and 9 hold the record and dataset, so the length field starts at offset 10,
      // where 0x8004 announces four length bytes.
      EXPECT_EQ(buf[10], 0x80);
      EXPECT_EQ(buf[11], 0x04);
    }
    TIEIPTCInfoList back;
    back.LoadFromBuffer(buf.data(), int64_t(buf.size()));
    // The record-version dataset comes back too, then the item.
    ASSERT_EQ(back.GetCount(), 2) << "length " << c.length;
    // Index 0 holds the record-version dataset that the writer added, so the item comes back at
    // index 1.
    EXPECT_EQ(back.GetRecordNumber(1), 2);
    EXPECT_EQ(back.GetDataSet(1), 120);
    EXPECT_EQ(back.GetItemLength(1), c.length);
    EXPECT_FALSE(back.UserChanged);
  }
  // Empty data clears the list, which counts as the user's change.
  TIEIPTCInfoList empty;
  // Set false first, so the check shows that LoadFromBuffer itself sets the flag on empty input.
  empty.UserChanged = false;
  empty.LoadFromBuffer(nullptr, 0);
  EXPECT_TRUE(empty.UserChanged);
  EXPECT_EQ(empty.GetCount(), 0);
}

TEST(TIEIPTCInfoList, OnlyTheVersionDatasetGivesThePaddedPlainHeader) {
  TIEIPTCInfoList list;
  const uint8_t v[] = {0, 2};
  list.AddItem(2, 0, 2, v);
  // A list holding only record 2 dataset 0 writes that 7-byte dataset and one trailing zero byte.
  // An empty list in the Photoshop form writes nothing at all.
  EXPECT_EQ(list.SaveToBuffer(false), std::vector<uint8_t>({0x1C, 2, 0, 0, 2, 0, 2, 0}));
  EXPECT_TRUE(TIEIPTCInfoList().SaveToBuffer(true).empty());
}

TEST(TIEIPTCInfoList, TheListsOwnRecordVersionIsWrittenBack) {
  TIEIPTCInfoList list;
  const uint8_t v4[] = {0, 4};
  list.AddItem(2, 0, 2, v4);
  list.AddItem(2, 25, 3, "abc");
  // The list's own version {0, 4} is written rather than {0, 2}, and the stream again ends in one
  // zero byte after the last dataset.
  EXPECT_EQ(list.SaveToBuffer(false),
            std::vector<uint8_t>({0x1C, 2, 0, 0, 2, 0, 4, 0x1C, 2, 25, 0, 3, 'a', 'b', 'c', 0}));
}

TEST(TIEIPTCInfoList, PhotoshopFormParsesAndCountsEveryDataset) {
  TIEIPTCInfoList list;
  const std::string caption = "Lake";
  list.AddItem(2, 120, int(caption.size()), caption.data());
  const std::vector<uint8_t> buf = list.SaveToBuffer(true);
  // The 13 signature characters are followed by a null, "8BIM" (14-17), the resource id (18-19)
  // and an empty Pascal name padded to two bytes (20-21), which puts the big-endian size at 22-25.
  ASSERT_EQ(std::string(buf.begin(), buf.begin() + 13), "Photoshop 3.0");
  const uint32_t size = (uint32_t(buf[22]) << 24) | (uint32_t(buf[23]) << 16) | (uint32_t(buf[24]) << 8) | buf[25];
  EXPECT_EQ(size, 7u + 5u + 4u) << "the resource size covers the version dataset and the caption";
  TIEIPTCInfoList back;
  back.LoadFromBuffer(buf.data(), int64_t(buf.size()));
  ASSERT_EQ(back.GetCount(), 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.GetItemData(1)), 4), caption);
}

TEST(TIEIPTCInfoList, TruncatedDataEndsAtTheLastCompleteDataset) {
  // The second dataset declares 9 bytes but only 'c' follows, so it is dropped and only the first,
  // complete one is kept.
  const std::vector<uint8_t> buf = {0x1C, 2, 5, 0, 2, 'a', 'b', 0x1C, 2, 6, 0, 9, 'c'};
  TIEIPTCInfoList list;
  list.LoadFromBuffer(buf.data(), int64_t(buf.size()));
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetDataSet(0), 5);
  // 0x7FFFFFFF lies far past this 10-byte buffer, so nothing is read. The record from the previous
  // load is gone too, because each load starts from an empty list.
  const std::vector<uint8_t> ext = {0x1C, 2, 5, 0x80, 0x04, 0x7F, 0xFF, 0xFF, 0xFF, 'a'};
  list.LoadFromBuffer(ext.data(), int64_t(ext.size()));
  EXPECT_EQ(list.GetCount(), 0) << "a 4-byte length past the end is not read";
}

TEST(TIEIPTCInfoList, AssignedToItselfKeepsItsRecordsAndCountsAsAChange) {
  TIEIPTCInfoList list;
  list.AddItem(2, 120, 4, "Lake");
  list.AddItem(2, 25, 3, "abc");
  // Cleared first, so the final assertion shows that Assign set it.
  list.UserChanged = false;
  list.Assign(&list);
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetDataSet(0), 120);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(list.GetItemData(0)), 4), "Lake");
  EXPECT_EQ(list.GetDataSet(1), 25);
  EXPECT_TRUE(list.UserChanged);
}

// Data that is not there is not read: an item without data, or with a
// negative length, is kept as an empty record.
TEST(TIEIPTCInfoList, ItemsWithoutDataAreKeptEmpty) {
  struct Case {
    int32_t length;
    const void* data;
  } cases[] = {{5, nullptr}, {-4, "abcd"}, {0, "x"}};
  for (const Case& c : cases) {
    TIEIPTCInfoList list;
    EXPECT_EQ(list.AddItem(2, 5, c.length, c.data), 0) << c.length;
    EXPECT_EQ(list.GetItemLength(0), 0) << c.length;
    // Empty records are left out of the stream: only the version dataset.
    EXPECT_EQ(list.SaveToBuffer(false).size(), 8u) << c.length;
  }
}

namespace {
std::vector<uint8_t> BE32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// One "8BIM" resource: id, Pascal name padded to even, size, data padded to even.
std::vector<uint8_t> Resource(uint16_t id, const std::string& name, const std::vector<uint8_t>& data,
                              uint32_t declaredSize) {
  // declaredSize is kept apart from data.size(), so a resource can claim more bytes than it
  // carries.
  std::vector<uint8_t> out = {'8', 'B', 'I', 'M', uint8_t(id >> 8), uint8_t(id)};
  out.push_back(uint8_t(name.size()));
  out.insert(out.end(), name.begin(), name.end());
  // The name field is a length byte plus the characters. "" takes 1 byte and is padded to 2,
  // "IPTC" takes 5 and is padded to 6, and "ab" takes 3 and is padded to 4.
  if ((1 + name.size()) % 2 != 0) out.push_back(0);
  const std::vector<uint8_t> size = BE32(declaredSize);
  out.insert(out.end(), size.begin(), size.end());
  out.insert(out.end(), data.begin(), data.end());
  // The padding follows the data actually given, not declaredSize.
  if (data.size() % 2 != 0) out.push_back(0);
  return out;
}

std::vector<uint8_t> PhotoshopBlock(const std::vector<std::vector<uint8_t>>& resources) {
  static const char kSignature[] = "Photoshop 3.0";
  // Copying 14 bytes takes the 13-character signature and its terminating null.
  std::vector<uint8_t> out(kSignature, kSignature + 14);
  for (const auto& r : resources) out.insert(out.end(), r.begin(), r.end());
  return out;
}

std::vector<uint8_t> Dataset(int record, int dataset, const std::string& text) {
  // This is the plain form, with a two-byte length whose top bit must stay clear, so texts must be
  // shorter than 32768 bytes.
  std::vector<uint8_t> out = {0x1C, uint8_t(record), uint8_t(dataset), uint8_t(text.size() >> 8), uint8_t(text.size())};
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct TRecord {
  int record, dataset;
  std::string text;
};

std::vector<TRecord> Records(const TIEIPTCInfoList& list) {
  std::vector<TRecord> out;
  for (int i = 0; i < list.GetCount(); ++i)
    out.push_back({list.GetRecordNumber(i), list.GetDataSet(i),
                   std::string(reinterpret_cast<const char*>(list.GetItemData(i)), size_t(list.GetItemLength(i)))});
  return out;
}
}  // namespace

// Bytes before the datasets that happen to be 0x1C (a resource size of 28,
// other resources of the block) never start the parse: a block in the
// Photoshop form is read from the data of its resource 0x0404.
TEST(TIEIPTCInfoList, PhotoshopBlocksAreReadFromTheirIptcResource) {
  const std::string caption16 = "A lake at sunset";  // 7 + 5 + 16 = 28 = 0x1C bytes of datasets
  ASSERT_EQ(caption16.size(), 16u);
  TIEIPTCInfoList saved;
  saved.AddItem(2, 120, int32_t(caption16.size()), caption16.data());
  const std::vector<uint8_t> savedBlock = saved.SaveToBuffer(true);
  ASSERT_EQ(savedBlock[25], 0x1C) << "the fixture needs the byte 0x1C in the resource size";

  const std::vector<uint8_t> iptc = Join({Dataset(2, 0, std::string("\0\4", 2)), Dataset(2, 120, "Harbour")});
  // Resolution info whose bytes hold 0x1C, before the IPTC resource.
  const std::vector<uint8_t> resolution = {0x00, 0x1C, 0x00, 0x00, 0x00, 0x01, 0x1C, 0x02,
                                           0x00, 0x1C, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01};
  // Resource 0x0406 holds bytes that parse as a dataset of record 9. Its absence from the expected
  // records shows that only the data of 0x0404 is read.
  const std::vector<uint8_t> withOthers =
      PhotoshopBlock({Resource(0x03ED, "", resolution, uint32_t(resolution.size())),
                      Resource(0x0404, "IPTC", iptc, uint32_t(iptc.size())),
                      Resource(0x0406, "", {0x1C, 9, 9, 0, 1, 'z'}, 6)});
  // The 3-byte name "ab" and the 3-byte data each take a pad byte, and the IPTC resource is found
  // only after both pads are skipped.
  const std::vector<uint8_t> oddName =
      PhotoshopBlock({Resource(0x03F3, "ab", {0x1C, 0x1C, 0x1C}, 3), Resource(0x0404, "", iptc, uint32_t(iptc.size()))});
  // The IPTC resource declares more bytes than the block holds: the block is
  // scanned from its first 0x1C as any other.
  const std::vector<uint8_t> truncated =
      PhotoshopBlock({Resource(0x0404, "", Dataset(2, 120, "Cut short"), 0x00000100)});
  // No IPTC resource at all: the same scan.
  const std::vector<uint8_t> noIptc = Join({PhotoshopBlock({Resource(0x03ED, "", {0, 1, 0, 1}, 4)}), Dataset(2, 25, "loose")});
  const std::vector<uint8_t> plain = Join({Dataset(2, 0, std::string("\0\2", 2)), Dataset(2, 25, "plain")});

  const struct {
    const char* name;
    std::vector<uint8_t> block;
    std::vector<TRecord> want;
  } cases[] = {
      {"16-byte caption saved in the Photoshop form", savedBlock,
       {{2, 0, std::string("\0\2", 2)}, {2, 120, caption16}}},
      {"resolution info with 0x1C bytes before the IPTC resource", withOthers,
       {{2, 0, std::string("\0\4", 2)}, {2, 120, "Harbour"}}},
      {"resource with an odd-length name before the IPTC resource", oddName,
       {{2, 0, std::string("\0\4", 2)}, {2, 120, "Harbour"}}},
      {"IPTC resource running past the block", truncated, {{2, 120, "Cut short"}}},
      {"Photoshop block without an IPTC resource", noIptc, {{2, 25, "loose"}}},
      {"plain dataset stream", plain, {{2, 0, std::string("\0\2", 2)}, {2, 25, "plain"}}},
  };
  for (const auto& c : cases) {
    TIEIPTCInfoList list;
    list.LoadFromBuffer(c.block.data(), int64_t(c.block.size()));
    const std::vector<TRecord> got = Records(list);
    EXPECT_EQ(got.size(), c.want.size()) << c.name;
    // If the sizes differ, comparing item by item would index past the end of the shorter vector.
    if (got.size() != c.want.size()) continue;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].record, c.want[i].record) << c.name << ", record " << i;
      EXPECT_EQ(got[i].dataset, c.want[i].dataset) << c.name << ", record " << i;
      EXPECT_EQ(got[i].text, c.want[i].text) << c.name << ", record " << i;
    }
    // Whichever path the parser took, loading leaves the change flag false.
    EXPECT_FALSE(list.UserChanged) << c.name;
  }
}
