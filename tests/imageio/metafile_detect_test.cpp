// Recognition of Windows metafiles and enhanced metafiles by their headers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imageio/format_registry.h"
#include "imageio/metafile_detect.h"
#include "codec_test_util.h"
#include "imageio_fixture.h"

using namespace codectest;

namespace {

// The 18-byte metafile header with the given type, size and last field.
std::vector<uint8_t> MetaHeader(int type, int words, int lastField) {
  // Seven little-endian fields of 2, 2, 2, 4, 2, 4 and 2 bytes make the 18 bytes. Only the first
  // two and the last come from the caller, and the cases use them to change the detector's answer.
  std::vector<uint8_t> h;
  Le16(h, uint32_t(type));
  Le16(h, uint32_t(words));
  Le16(h, 0x300);     // version
  Le32(h, 1000);      // size in words
  Le16(h, 3);         // objects
  Le32(h, 40);        // largest record
  Le16(h, uint32_t(lastField));
  return h;
}

std::vector<uint8_t> Placeable(const std::vector<uint8_t>& meta) {
  std::vector<uint8_t> f;
  Le32(f, 0x9AC6CDD7);
  // The key's 4 bytes plus 18 zeros make a 22-byte prefix, so the metafile header that follows
  // starts at byte 22.
  f.resize(22, 0);
  f.insert(f.end(), meta.begin(), meta.end());
  return f;
}

std::vector<uint8_t> EMFHeader(uint32_t type, uint32_t signature) {
  std::vector<uint8_t> f;
  Le32(f, type);
  Le32(f, 108);
  f.resize(40, 0);
  // The signature lands at bytes 40 to 43, which is why a 44-byte prefix is still recognised and
  // 43 zero bytes are not.
  Le32(f, signature);
  f.resize(108, 0);
  return f;
}

std::vector<uint8_t> Prefix(std::vector<uint8_t> v, size_t n) {
  // The vector is taken by value, so cutting it to n bytes leaves the caller's vector untouched.
  v.resize(n);
  return v;
}

TEST(MetafileDetect, WindowsMetafileHeaders) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool want;
  } cases[] = {
      {"plain", MetaHeader(1, 9, 0), true},
      {"placeable", Placeable(MetaHeader(1, 9, 0)), true},
      {"placeable, field 16 not 0", Placeable(MetaHeader(1, 9, 1)), false},
      {"field 16 not 0", MetaHeader(1, 9, 5), false},
      {"disk type 2", MetaHeader(2, 9, 0), false},
      {"header size 8", MetaHeader(1, 8, 0), false},
      {"placeable key, header cut", std::vector<uint8_t>{0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       false},
      {"too short", std::vector<uint8_t>{1, 0, 9, 0}, false},
  };
  for (const auto& c : cases) {
    TMemoryStream s;
    Load(s, c.bytes);
    EXPECT_EQ(DetectWMF(s), c.want) << c.what;
    // Detection must leave the stream at byte 0, where it found it, so that a reader can start
    // from the beginning afterwards.
    EXPECT_EQ(s.Position(), 0) << c.what;
  }
}

TEST(MetafileDetect, EnhancedMetafileHeaders) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool want;
  } cases[] = {
      {"EMF", EMFHeader(1, 0x464D4520), true},
      {"record type 2", EMFHeader(2, 0x464D4520), false},
      {"other signature", EMFHeader(1, 0x20464D45), false},
      {"44 bytes only", Prefix(EMFHeader(1, 0x464D4520), 44), true},
      {"43 bytes", std::vector<uint8_t>(43, 0), false},
  };
  for (const auto& c : cases) {
    TMemoryStream s;
    Load(s, c.bytes);
    EXPECT_EQ(DetectEMF(s), c.want) << c.what;
    EXPECT_EQ(s.Position(), 0) << c.what;
  }
}

class MetafileDetection : public IOFrameTest {};

TEST_F(MetafileDetection, ContentDetectionNamesBothFormats) {
  TMemoryStream s;
  auto wmf = Placeable(MetaHeader(1, 9, 0));
  wmf.resize(200, 0);
  Load(s, wmf);
  EXPECT_EQ(DetectStreamFormat(s), ioWMF);
  // Reusing the stream for the EMF header checks that DetectStreamFormat reports each format from
  // the content alone.
  Load(s, EMFHeader(1, 0x464D4520));
  EXPECT_EQ(DetectStreamFormat(s), ioEMF);
}

}  // namespace
