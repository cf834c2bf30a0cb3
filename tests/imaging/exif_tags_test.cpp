#include <gtest/gtest.h>

#include <vector>

#include "imaging/exif_tags.h"

TEST(TIETagsHandler, CountIsBoundedByTheBytesPresent) {
  // Count 200 but only two complete entries follow.
  std::vector<uint8_t> d = {200, 0};
  for (int i = 0; i < 2; ++i) {
    const uint8_t e[12] = {uint8_t(1 + i), 0, 3, 0, 1, 0, 0, 0, uint8_t(10 + i), 0, 0, 0};
    d.insert(d.end(), e, e + 12);
  }
  d.push_back(0xAA);  // a stray byte, not an entry
  TIETagsHandler h;
  h.Data().WriteBuffer(d.data(), int64_t(d.size()));
  h.ReadTagTable();
  ASSERT_EQ(h.TagCount(), 2);
  EXPECT_EQ(h.Tags()[1].Tag, 2);
  EXPECT_EQ(h.Tags()[1].Type, 3);
  EXPECT_EQ(h.Tags()[1].Value, 11u);

  // The reading context is the handler's own stream in Intel order, offsets
  // from its start, with the parsed entries.
  const TIETagsContext& c = h.Context();
  EXPECT_TRUE(c.Intel);
  EXPECT_EQ(c.Stream, &h.Data());
  EXPECT_EQ(c.Base, 0);
  EXPECT_EQ(c.Value, 0u);
  EXPECT_EQ(c.TagCount, 2);
  EXPECT_EQ(&c.Tags, &h.Tags());

  TIETagsHandler copy;
  copy.Assign(h);
  EXPECT_EQ(copy.TagCount(), 2);
  EXPECT_EQ(copy.Data().Size(), int64_t(d.size()));
  EXPECT_EQ(copy.Context().Stream, &copy.Data());
}

TEST(TIETagsHandler, EmptyAndTinyStreamsGiveNoTags) {
  TIETagsHandler h;
  h.ReadTagTable();
  EXPECT_EQ(h.TagCount(), 0);
  const uint8_t one[] = {5};
  h.Data().WriteBuffer(one, 1);
  h.ReadTagTable();
  EXPECT_EQ(h.TagCount(), 0);
}
