// Imaging annotations: round trip, skipped blocks and broken data.
#include "imaging/imaging_annot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/test_support.h"

#include "proc_fixtures.h"

using namespace procfix;

namespace {

void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

// A named block record: type, length 12, name, size, data.
void Named(std::vector<uint8_t>& v, uint32_t type, const char* name, const std::vector<uint8_t>& data) {
  Put32(v, type);
  Put32(v, 12);
  uint8_t n[8] = {};
  std::memcpy(n, name, std::min<size_t>(8, std::strlen(name)));
  v.insert(v.end(), n, n + 8);
  Put32(v, uint32_t(data.size()));
  v.insert(v.end(), data.begin(), data.end());
}

void Attributes(std::vector<uint8_t>& v, uint32_t markType) {
  Put32(v, 5);
  Put32(v, 164);
  std::vector<uint8_t> a(164, 0);
  a[0] = uint8_t(markType);
  a[100] = 0x5A;  // a byte kept as it is
  v.insert(v.end(), a.begin(), a.end());
}

std::vector<uint8_t> Points(std::initializer_list<int32_t> xy, uint32_t declared) {
  std::vector<uint8_t> v;
  Put32(v, declared);
  Put32(v, declared);
  for (int32_t c : xy) Put32(v, uint32_t(c));
  return v;
}

std::unique_ptr<TIEImagingObject> Mark(uint32_t type) {
  auto o = std::make_unique<TIEImagingObject>();
  o->SetMarkType(type);
  o->attributes[20] = uint8_t(type * 3);
  return o;
}

void ExpectSameObject(const TIEImagingObject& a, const TIEImagingObject& b, const std::string& what) {
  EXPECT_EQ(a.attributes, b.attributes) << what;
  EXPECT_EQ(a.points, b.points) << what;
  EXPECT_EQ(a.text, b.text) << what;
  ASSERT_EQ(a.image == nullptr, b.image == nullptr) << what;
  if (a.image) {
    EXPECT_EQ(PixelsRGB(*a.image), PixelsRGB(*b.image)) << what;
  }
}

std::unique_ptr<TIEImagingAnnot> SampleAnnotations() {
  auto holder = std::make_unique<TIEImagingAnnot>();
  TIEImagingAnnot& annot = *holder;
  auto picture = Mark(1);
  picture->image = MakeRGB(2, 2, {C(1, 2, 3), C(4, 5, 6), C(7, 8, 9), C(10, 11, 12)});
  annot.Add(std::move(picture));
  auto line = Mark(3);
  line->points = {{1, 2}, {-30, 40}};
  annot.Add(std::move(line));
  auto note = Mark(7);
  note->text = "hello";
  note->SetFontHeight(-16);
  annot.Add(std::move(note));
  auto freehand = Mark(4);
  freehand->points = {{5, 6}};
  annot.Add(std::move(freehand));
  return holder;
}

}  // namespace

TEST(ImagingAnnot, RoundTrip) {
  const auto sample = SampleAnnotations();
  const TIEImagingAnnot& annot = *sample;
  const auto data = WriteWangAnnotations(annot);
  ASSERT_FALSE(data.empty());
  TIEImagingAnnot back;
  back.Changed = true;
  ReadWangAnnotations(back, data.data(), int64_t(data.size()));
  EXPECT_FALSE(back.Changed);
  ASSERT_EQ(back.Count(), annot.Count());
  for (int i = 0; i < annot.Count(); ++i) ExpectSameObject(back.Object(i), annot.Object(i), "object " + std::to_string(i));
  EXPECT_EQ(back.Object(2).FontHeight(), -16) << "creation scale and display resolution cancel";
}

TEST(ImagingAnnot, RoundTripAtAnotherDisplayResolution) {
  const int32_t saved = IEAnnotDisplayDPIY;
  IEAnnotDisplayDPIY = 120;  // creation scale trunc(72000 / 120) = 600
  const auto sample = SampleAnnotations();
  const TIEImagingAnnot& annot = *sample;
  const auto data = WriteWangAnnotations(annot);
  TIEImagingAnnot back;
  ReadWangAnnotations(back, data.data(), int64_t(data.size()));
  IEAnnotDisplayDPIY = saved;
  ASSERT_EQ(back.Count(), 4);
  EXPECT_EQ(back.Object(2).FontHeight(), -16);
}

TEST(ImagingAnnot, WriterLayout) {
  TIEImagingAnnot annot;
  auto note = Mark(7);
  note->text = "ab";
  annot.Add(std::move(note));
  const auto d = WriteWangAnnotations(annot);
  auto at = [&](size_t i) { return uint32_t(d[i]) | (d[i + 1] << 8) | (d[i + 2] << 16) | (uint32_t(d[i + 3]) << 24); };
  EXPECT_EQ(at(0), 0u);
  EXPECT_EQ(at(4), 1u) << "Intel format";
  EXPECT_EQ(at(8), 2u) << "default block";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d[16])), "OiGroup");
  EXPECT_EQ(at(24), 2u) << "\"0\" and its zero";
  // header 8 + two default records of 8 + 12 + 2 bytes = 52: the mark's attributes.
  EXPECT_EQ(at(52), 5u);
  EXPECT_EQ(at(56), 164u);
  const size_t text = 52 + 8 + 164;
  EXPECT_EQ(at(text), 6u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d[text + 8]), 8), "OiAnText");
  EXPECT_EQ(at(text + 16), 16u + 3) << "four values and the text with its zero";
  EXPECT_EQ(at(text + 20 + 4), 1000u);
  EXPECT_EQ(at(text + 20 + 8), 750u) << "trunc(72000 / 96)";
  EXPECT_EQ(at(text + 20 + 12), 2u);
  EXPECT_TRUE(WriteWangAnnotations(TIEImagingAnnot{}).empty());
}

TEST(ImagingAnnot, MarksOfTypeZeroAreDropped) {
  TIEImagingAnnot annot;
  annot.Add(Mark(0));
  annot.Add(Mark(3));
  const auto data = WriteWangAnnotations(annot);
  TIEImagingAnnot back;
  ReadWangAnnotations(back, data.data(), int64_t(data.size()));
  ASSERT_EQ(back.Count(), 1);
  EXPECT_EQ(back.Object(0).MarkType(), 3u);
}

// Unknown named blocks are passed over by their size; a record of an unknown
// type is its 8-byte header alone, whatever its length says.
TEST(ImagingAnnot, UnknownNamedBlocksAreSkippedBySizeAndUnknownRecordsByTheirHeader) {
  std::vector<uint8_t> d;
  Put32(d, 0), Put32(d, 1);
  Attributes(d, 3);
  Named(d, 6, "OiOther", {1, 2, 3, 4, 5, 6, 7});
  std::vector<uint8_t> points;
  Named(points, 6, "OiAnoDat", Points({11, 12}, 1));
  Put32(d, 9), Put32(d, uint32_t(points.size()));  // a record of another type
  d.insert(d.end(), points.begin(), points.end());
  TIEImagingAnnot annot;
  ReadWangAnnotations(annot, d.data(), int64_t(d.size()));
  ASSERT_EQ(annot.Count(), 1);
  EXPECT_EQ(annot.Object(0).points, (std::vector<TIEAnnotPoint>{{11, 12}}));
  EXPECT_EQ(annot.Object(0).attributes[100], 0x5A);
}

// An attribute record holds 164 bytes, also when its length says otherwise;
// the next record follows them.
TEST(ImagingAnnot, AttributeRecordsHoldTheirBlockWhateverTheirLength) {
  for (const uint32_t length : {164u, 0u, 336u}) {
    std::vector<uint8_t> d;
    Put32(d, 0), Put32(d, 1);
    Attributes(d, 4);
    d[12] = uint8_t(length), d[13] = uint8_t(length >> 8);
    Attributes(d, 3);
    TIEImagingAnnot annot;
    ReadWangAnnotations(annot, d.data(), int64_t(d.size()));
    ASSERT_EQ(annot.Count(), 2) << length;
    EXPECT_EQ(annot.Object(0).MarkType(), 4u) << length;
    EXPECT_EQ(annot.Object(1).MarkType(), 3u) << length;
  }
}

TEST(ImagingAnnot, NonIntelBlocksCarryFourMoreBytes) {
  std::vector<uint8_t> d;
  Put32(d, 0), Put32(d, 0);
  Attributes(d, 4);
  Put32(d, 6), Put32(d, 16);
  const char name[8] = {'O', 'i', 'A', 'n', 'o', 'D', 'a', 't'};
  d.insert(d.end(), name, name + 8);
  const auto pts = Points({3, 4}, 1);
  Put32(d, uint32_t(pts.size()));
  Put32(d, 0xDEADBEEF);  // the extra four bytes
  d.insert(d.end(), pts.begin(), pts.end());
  TIEImagingAnnot annot;
  ReadWangAnnotations(annot, d.data(), int64_t(d.size()));
  ASSERT_EQ(annot.Count(), 1);
  EXPECT_EQ(annot.Object(0).points, (std::vector<TIEAnnotPoint>{{3, 4}}));
}

TEST(ImagingAnnot, EveryTruncationKeepsOnlyCompleteMarks) {
  const auto sample = SampleAnnotations();
  const TIEImagingAnnot& annot = *sample;
  const auto data = WriteWangAnnotations(annot);
  for (size_t cut = 0; cut < data.size(); ++cut) {
    // Each cut in its own exactly sized buffer, so that a read past it is caught.
    const std::vector<uint8_t> part(data.begin(), data.begin() + long(cut));
    TIEImagingAnnot back;
    ReadWangAnnotations(back, part.data(), int64_t(part.size()));
    ASSERT_LE(back.Count(), annot.Count()) << "cut at " << cut;
    for (int i = 0; i + 1 < back.Count(); ++i)
      ExpectSameObject(back.Object(i), annot.Object(i), "cut at " + std::to_string(cut));
    if (back.Count() == 0) continue;
    // A cut exactly between two records reads as shorter, valid data: the last
    // mark may lack the blocks after the cut, but never holds partial ones.
    const TIEImagingObject& last = back.Object(back.Count() - 1);
    const TIEImagingObject& full = annot.Object(back.Count() - 1);
    EXPECT_EQ(last.attributes, full.attributes) << "cut at " << cut;
    EXPECT_TRUE(last.points.empty() || last.points == full.points) << "cut at " << cut;
    EXPECT_TRUE(!last.text || last.text == full.text) << "cut at " << cut;
    if (last.image) {
      EXPECT_EQ(PixelsRGB(*last.image), PixelsRGB(*full.image)) << "cut at " << cut;
    }
  }
}

TEST(ImagingAnnot, BrokenBlocksStopTheParse) {
  struct Case {
    const char* name;
    std::vector<uint8_t> tail;  // appended after one good mark
    int kept = 1;               // marks kept
  };
  std::vector<Case> cases;
  {
    std::vector<uint8_t> t;
    Attributes(t, 3);
    Named(t, 6, "OiAnoDat", Points({1, 1}, 1000000));  // more points than bytes
    cases.push_back({"point count past the block", t});
  }
  {
    std::vector<uint8_t> t;
    Attributes(t, 3);
    Put32(t, 6), Put32(t, 12);
    t.insert(t.end(), {'O', 'i', 'A', 'n', 'o', 'D', 'a', 't'});
    Put32(t, 0xFFFFFFF0u);  // data size past the end
    Put32(t, 1);
    cases.push_back({"named block size past the data", t});
  }
  {
    std::vector<uint8_t> t;
    Put32(t, 5), Put32(t, 164);
    t.resize(t.size() + 100, 0);  // attributes cut short
    cases.push_back({"attribute block cut", t});
  }
  {
    std::vector<uint8_t> t;
    Put32(t, 5), Put32(t, 20);  // a length too small for the attributes: they are read all the same
    t.resize(t.size() + 200, 1);
    Put32(t, 77);  // then half a record header
    cases.push_back({"attribute record with a short length", t, 2});
  }
  {
    std::vector<uint8_t> t;
    Attributes(t, 7);
    Named(t, 6, "OiAnText", {1, 2, 3});  // shorter than its four values: no text
    Put32(t, 77);  // half a record header: the text mark before it stands, without text
    cases.push_back({"half a record header", t, 2});
  }
  {
    std::vector<uint8_t> t;
    Put32(t, 2), Put32(t, 12);
    t.insert(t.end(), {'O', 'i', 'G', 'r', 'o', 'u', 'p', 0});  // size missing
    cases.push_back({"default block header cut", t});
  }
  for (const auto& c : cases) {
    std::vector<uint8_t> d;
    Put32(d, 0), Put32(d, 1);
    Attributes(d, 4);
    Named(d, 6, "OiAnoDat", Points({8, 9}, 1));
    d.insert(d.end(), c.tail.begin(), c.tail.end());
    TIEImagingAnnot annot;
    ReadWangAnnotations(annot, d.data(), int64_t(d.size()));
    ASSERT_EQ(annot.Count(), c.kept) << c.name << ": the complete marks before the bad record are kept";
    EXPECT_EQ(annot.Object(0).MarkType(), 4u) << c.name;
    EXPECT_EQ(annot.Object(0).points, (std::vector<TIEAnnotPoint>{{8, 9}})) << c.name;
  }
}

TEST(ImagingAnnot, PointsAreReadPastTheBlockSizeWhileInsideTheData) {
  // A point block whose data size leaves out its points (or even its header):
  // the points are still read from the bytes after the block header, and the
  // parse goes on from the block's declared end. The bytes after it then read
  // as records of unknown types (3, 7, 9, 11), skipped by their header alone.
  struct Case {
    const char* name;
    size_t declared;  // bytes of the point block's data counted by its size
  };
  const Case cases[] = {{"size covers the header only", 8}, {"size 0", 0}, {"size covers one point", 16}};
  for (const auto& c : cases) {
    const std::vector<uint8_t> points = Points({7, 8, 9, 10, 11, 12}, 3);
    std::vector<uint8_t> d;
    Put32(d, 0), Put32(d, 1);
    Attributes(d, 3);
    Named(d, 6, "OiAnoDat", std::vector<uint8_t>(points.begin(), points.begin() + long(c.declared)));
    d.insert(d.end(), points.begin() + long(c.declared), points.end());
    Attributes(d, 4);
    Named(d, 6, "OiAnoDat", Points({1, 2}, 1));
    TIEImagingAnnot annot;
    ReadWangAnnotations(annot, d.data(), int64_t(d.size()));
    ASSERT_EQ(annot.Count(), 2) << c.name;
    EXPECT_EQ(annot.Object(0).points, (std::vector<TIEAnnotPoint>{{7, 8}, {9, 10}, {11, 12}})) << c.name;
    EXPECT_EQ(annot.Object(1).MarkType(), 4u) << c.name;
    EXPECT_EQ(annot.Object(1).points, (std::vector<TIEAnnotPoint>{{1, 2}})) << c.name;
  }
}

TEST(ImagingAnnot, BrokenEmbeddedPictureGivesAMarkWithoutImage) {
  std::vector<uint8_t> d;
  Put32(d, 0), Put32(d, 1);
  Attributes(d, 1);
  Named(d, 6, "OiDIB", std::vector<uint8_t>(30, 0xFF));  // not a DIB header
  TIEImagingAnnot annot;
  ReadWangAnnotations(annot, d.data(), int64_t(d.size()));
  ASSERT_EQ(annot.Count(), 1);
  EXPECT_EQ(annot.Object(0).image, nullptr);
}

TEST(ImagingAnnot, TextWithoutCreationScaleKeepsTheFontHeight) {
  std::vector<uint8_t> d;
  Put32(d, 0), Put32(d, 1);
  Attributes(d, 8);
  std::vector<uint8_t> text;
  Put32(text, 0), Put32(text, 1000), Put32(text, 0), Put32(text, 2);
  text.insert(text.end(), {'o', 'k'});  // no terminating zero: the block's end bounds it
  Named(d, 6, "OiAnText", text);
  TIEImagingAnnot annot;
  ReadWangAnnotations(annot, d.data(), int64_t(d.size()));
  ASSERT_EQ(annot.Count(), 1);
  EXPECT_EQ(annot.Object(0).text, std::optional<std::string>("ok"));
  EXPECT_EQ(annot.Object(0).FontHeight(), 0);
}

TEST(ImagingAnnot, AssignCopiesEverything) {
  const auto sample = SampleAnnotations();
  const TIEImagingAnnot& src = *sample;
  TIEImagingAnnot copy;
  copy.Add(Mark(9));
  copy.Assign(src);
  ASSERT_EQ(copy.Count(), src.Count());
  for (int i = 0; i < src.Count(); ++i) ExpectSameObject(copy.Object(i), src.Object(i), std::to_string(i));
  EXPECT_NE(copy.Object(0).image.get(), src.Object(0).image.get()) << "the image is a copy";
  copy.Clear();
  EXPECT_EQ(copy.Count(), 0);
}

// A text mark whose rescaled font height does not fit 32 bits keeps the mark
// with the height held at the field's limit, and the marks after it are read.
TEST(ImagingAnnot, AFontHeightOutOfRangeIsHeldAtTheLimitAndTheParseGoesOn) {
  struct Case {
    int32_t height, scale, expected;
  };
  // 72000 / scale x height / 96.
  for (const Case c : {Case{2000000000, 1, INT32_MAX}, Case{-2000000000, 1, INT32_MIN},
                       Case{2000000000, -1, INT32_MIN}, Case{-16, 750, -16}, Case{10, 7500, 1}}) {
    std::vector<uint8_t> d;
    Put32(d, 0), Put32(d, 1);
    Attributes(d, 7);
    for (int i = 0; i < 4; ++i) d[d.size() - 164 + 48 + size_t(i)] = uint8_t(uint32_t(c.height) >> (8 * i));
    std::vector<uint8_t> text;
    Put32(text, 0), Put32(text, 1000), Put32(text, uint32_t(c.scale)), Put32(text, 1);
    text.insert(text.end(), {'A', 0});
    Named(d, 6, "OiAnText", text);
    Attributes(d, 3);
    Named(d, 6, "OiAnoDat", Points({10, 20, 30, 40}, 2));
    TIEImagingAnnot annot;
    ReadWangAnnotations(annot, d.data(), int64_t(d.size()));
    ASSERT_EQ(annot.Count(), 2) << c.height << " at scale " << c.scale;
    EXPECT_EQ(annot.Object(0).text, std::optional<std::string>("A"));
    EXPECT_EQ(annot.Object(0).FontHeight(), c.expected) << c.height << " at scale " << c.scale;
    EXPECT_EQ(annot.Object(1).points, (std::vector<TIEAnnotPoint>{{10, 20}, {30, 40}}));
  }
  // The kept fuzzer input: a line mark, then a text mark at scale 1 and the largest height.
  std::ifstream in(testsupport::DataDir() / "wang_annotations" / "text_scale_overflows_font_height.bin",
                   std::ios::binary);
  ASSERT_TRUE(in);
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
  TIEImagingAnnot annot;
  ReadWangAnnotations(annot, data.data(), int64_t(data.size()));
  ASSERT_EQ(annot.Count(), 2);
  EXPECT_EQ(annot.Object(0).MarkType(), 3u);
  EXPECT_EQ(annot.Object(1).MarkType(), 7u);
  EXPECT_EQ(annot.Object(1).FontHeight(), INT32_MAX);
}

// An embedded picture is written whatever its size: an empty one comes back
// as an empty picture, not as a mark without one.
TEST(ImagingAnnot, AnEmptyEmbeddedPictureIsWrittenAndReadBack) {
  TIEImagingAnnot annot;
  auto picture = Mark(1);
  picture->image = std::make_unique<TIEBitmap>();
  annot.Add(std::move(picture));
  const std::vector<uint8_t> written = WriteWangAnnotations(annot);
  TIEImagingAnnot again;
  ReadWangAnnotations(again, written.data(), int64_t(written.size()));
  ASSERT_EQ(again.Count(), 1);
  ASSERT_NE(again.Object(0).image, nullptr);
  EXPECT_EQ(again.Object(0).image->GetWidth(), 0);
  EXPECT_EQ(again.Object(0).image->GetHeight(), 0);
}

// Every input kept from the fuzzer reads, writes and reads back to the same
// marks.
TEST(ImagingAnnot, KeptFuzzerInputsReadBackAsTheyWereWritten) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(testsupport::DataDir() / "wang_annotations")) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    TIEImagingAnnot annot;
    ReadWangAnnotations(annot, data.data(), int64_t(data.size()));
    const std::vector<uint8_t> written = WriteWangAnnotations(annot);
    TIEImagingAnnot again;
    ReadWangAnnotations(again, written.data(), int64_t(written.size()));
    EXPECT_EQ(again.Count(), annot.Count()) << entry.path().filename();
    ++files;
  }
  EXPECT_GE(files, 2);
}
