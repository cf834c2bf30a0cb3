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
    EXPECT_EQ(buf[7], 0x1C);
    if (c.headerBytes == 9) {
      EXPECT_EQ(buf[10], 0x80);
      EXPECT_EQ(buf[11], 0x04);
    }
    TIEIPTCInfoList back;
    back.LoadFromBuffer(buf.data(), int64_t(buf.size()));
    // The record-version dataset comes back too, then the item.
    ASSERT_EQ(back.GetCount(), 2) << "length " << c.length;
    EXPECT_EQ(back.GetRecordNumber(1), 2);
    EXPECT_EQ(back.GetDataSet(1), 120);
    EXPECT_EQ(back.GetItemLength(1), c.length);
    EXPECT_FALSE(back.UserChanged);
  }
  // Empty data clears the list, which counts as the user's change.
  TIEIPTCInfoList empty;
  empty.UserChanged = false;
  empty.LoadFromBuffer(nullptr, 0);
  EXPECT_TRUE(empty.UserChanged);
  EXPECT_EQ(empty.GetCount(), 0);
}

TEST(TIEIPTCInfoList, OnlyTheVersionDatasetGivesThePaddedPlainHeader) {
  TIEIPTCInfoList list;
  const uint8_t v[] = {0, 2};
  list.AddItem(2, 0, 2, v);
  EXPECT_EQ(list.SaveToBuffer(false), std::vector<uint8_t>({0x1C, 2, 0, 0, 2, 0, 2, 0}));
  EXPECT_TRUE(TIEIPTCInfoList().SaveToBuffer(true).empty());
}

TEST(TIEIPTCInfoList, TheListsOwnRecordVersionIsWrittenBack) {
  TIEIPTCInfoList list;
  const uint8_t v4[] = {0, 4};
  list.AddItem(2, 0, 2, v4);
  list.AddItem(2, 25, 3, "abc");
  EXPECT_EQ(list.SaveToBuffer(false),
            std::vector<uint8_t>({0x1C, 2, 0, 0, 2, 0, 4, 0x1C, 2, 25, 0, 3, 'a', 'b', 'c', 0}));
}

TEST(TIEIPTCInfoList, PhotoshopFormParsesAndCountsEveryDataset) {
  TIEIPTCInfoList list;
  const std::string caption = "Lake";
  list.AddItem(2, 120, int(caption.size()), caption.data());
  const std::vector<uint8_t> buf = list.SaveToBuffer(true);
  ASSERT_EQ(std::string(buf.begin(), buf.begin() + 13), "Photoshop 3.0");
  const uint32_t size = (uint32_t(buf[22]) << 24) | (uint32_t(buf[23]) << 16) | (uint32_t(buf[24]) << 8) | buf[25];
  EXPECT_EQ(size, 7u + 5u + 4u) << "the resource size covers the version dataset and the caption";
  TIEIPTCInfoList back;
  back.LoadFromBuffer(buf.data(), int64_t(buf.size()));
  ASSERT_EQ(back.GetCount(), 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.GetItemData(1)), 4), caption);
}

TEST(TIEIPTCInfoList, TruncatedDataEndsAtTheLastCompleteDataset) {
  const std::vector<uint8_t> buf = {0x1C, 2, 5, 0, 2, 'a', 'b', 0x1C, 2, 6, 0, 9, 'c'};
  TIEIPTCInfoList list;
  list.LoadFromBuffer(buf.data(), int64_t(buf.size()));
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetDataSet(0), 5);
  const std::vector<uint8_t> ext = {0x1C, 2, 5, 0x80, 0x04, 0x7F, 0xFF, 0xFF, 0xFF, 'a'};
  list.LoadFromBuffer(ext.data(), int64_t(ext.size()));
  EXPECT_EQ(list.GetCount(), 0) << "a 4-byte length past the end is not read";
}

TEST(TIEIPTCInfoList, AssignedToItselfKeepsItsRecordsAndCountsAsAChange) {
  TIEIPTCInfoList list;
  list.AddItem(2, 120, 4, "Lake");
  list.AddItem(2, 25, 3, "abc");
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
