/*
 * Checks the JPEG marker list. Markers are kept as a type plus copied bytes in insertion order,
 * looked up by type, deleted by index, held to 65535 bytes each, and copied between lists by
 * Assign, including onto the same list.
 */
#include <gtest/gtest.h>

#include <vector>

#include "imaging/jpeg_markers.h"

TEST(TIEMarkerList, KeepsTypesAndBytesInInsertionOrder) {
  TIEMarkerList list;
  const uint8_t a[] = {1, 2, 3}, b[] = {9};
  ASSERT_TRUE(list.AddMarker(0xE1, a, 3));
  ASSERT_TRUE(list.AddMarker(0xFE, b, 1));
  ASSERT_TRUE(list.AddMarker(0xE1, b, 1));
  EXPECT_EQ(list.GetCount(), 3);
  // IndexOfMarker gives the first index holding the type: here 0, although index 2 is also 0xE1.
  // It gives -1 when no marker has the type.
  EXPECT_EQ(list.IndexOfMarker(0xE1), 0);
  EXPECT_EQ(list.IndexOfMarker(0xFE), 1);
  EXPECT_EQ(list.IndexOfMarker(0xED), -1);
  EXPECT_EQ(std::vector<uint8_t>(list.GetMarkerData(0), list.GetMarkerData(0) + 3), std::vector<uint8_t>({1, 2, 3}));
  list.DeleteMarker(0);
  EXPECT_EQ(list.GetMarkerType(0), 0xFE);
  // Deleting index 0 shifts the rest down, so the second 0xE1 is now found at 1.
  EXPECT_EQ(list.IndexOfMarker(0xE1), 1);
}

TEST(TIEMarkerList, RefusesMoreThanASegmentHolds) {
  TIEMarkerList list;
  std::vector<uint8_t> big(65536, 7);
  EXPECT_FALSE(list.AddMarker(0xE2, big.data(), 65536)) << "65,536 bytes cannot be one marker";
  EXPECT_TRUE(list.AddMarker(0xE2, big.data(), 65535));
  EXPECT_EQ(list.GetMarkerLength(0), 65535);
}

TEST(TIEMarkerList, AssignCopiesAndNullLeavesAlone) {
  TIEMarkerList a, b;
  const uint8_t x[] = {5, 6};
  a.AddMarker(0xED, x, 2);
  b.AddMarker(0xFE, x, 1);
  // A null source is ignored rather than clearing the list.
  b.Assign(nullptr);
  EXPECT_EQ(b.GetCount(), 1);
  b.Assign(&a);
  ASSERT_EQ(b.GetCount(), 1);
  EXPECT_EQ(b.GetMarkerType(0), 0xED);
  EXPECT_EQ(b.GetMarkerLength(0), 2);
  EXPECT_TRUE(b.SetMarker(0, 0xE3, 1, x));
  EXPECT_EQ(b.GetMarkerType(0), 0xE3);
  EXPECT_EQ(a.GetMarkerType(0), 0xED) << "the copy is independent";
}

// Assigning a list to itself must not lose its markers (clearing first and
// then copying from the now empty source would).
TEST(TIEMarkerList, AssignedToItselfKeepsEveryMarker) {
  TIEMarkerList list;
  const uint8_t x[] = {5, 6, 7};
  list.AddMarker(0xE1, x, 3);
  list.AddMarker(0xFE, x, 1);
  list.Assign(&list);
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetMarkerType(0), 0xE1);
  EXPECT_EQ(std::vector<uint8_t>(list.GetMarkerData(0), list.GetMarkerData(0) + 3), std::vector<uint8_t>({5, 6, 7}));
  EXPECT_EQ(list.GetMarkerType(1), 0xFE);
  EXPECT_EQ(list.GetMarkerLength(1), 1);
}
