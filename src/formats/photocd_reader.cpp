/*
 * Loads the Base image of a Photo-CD pack as a 24-bit bitmap. IsValidStream and ReadProperties
 * both check the signatures through HasSignature. LoadFromStream first calls ReadProperties with
 * PCDResolution. It then reads the interleaved luma and half-resolution chroma rows into three
 * planes, doubles both chroma planes in place with InterpolatePlane, and converts Photo YCC to BGR
 * through the colour manager, turning the picture when the rotation code asks for it. Each stage
 * runs between a starting and an ending progress call.
 */
#include "formats/photocd_reader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "formats/reader_support.h"
#include "platform/parallel.h"
#include "platform/streams.h"

namespace {

constexpr int kSector = 2048;
constexpr int kHeaderBytes = 3 * kSector;
constexpr int kBaseWidth = 768, kBaseHeight = 512;

// Needs at least 2051 bytes at head. "PCD_OPA" at byte 0 marks an overview pack and is reported
// through overview; otherwise "PCD" at byte 2048 must match.
bool HasSignature(const uint8_t* head, bool& overview) {
  overview = std::memcmp(head, "PCD_OPA", 7) == 0;
  return overview || std::memcmp(head + 2048, "PCD", 3) == 0;
}

}  // namespace

bool TPCDGraphic::IsValidStream(TStream& stream) {
  if (stream.Remaining() <= kHeaderBytes) return false;
  const int64_t position = stream.Position();
  // 2051 bytes cover both signature places, the last of which ends at byte 2050.
  uint8_t head[2051];
  const bool read = stream.Read(head, sizeof head) == int64_t(sizeof head);
  stream.SetPosition(position);
  bool overview;
  return read && HasSignature(head, overview);
}

bool TPCDGraphic::ReadProperties(TStream& stream, int imageIndex) {
  TGraphicReaderGraphic::ReadProperties(stream, imageIndex);
  std::vector<uint8_t> head(kHeaderBytes);
  const int64_t got = stream.Read(head.data(), kHeaderBytes);
  if (got != kHeaderBytes)
    RaiseStreamReadError(kPCDLabel, "the file ends inside its first three sectors (" + std::to_string(kHeaderBytes) +
                                        " bytes), after " + std::to_string(std::max<int64_t>(got, 0)) + " bytes");
  bool overview;
  if (!HasSignature(head.data(), overview))
    return Refuse("neither \"PCD_OPA\" " + AtByte(stream.Position() - kHeaderBytes) + " (found " +
                  QuotedBytes(head.data(), 7) + ") nor \"PCD\" " + AtByte(stream.Position() - kHeaderBytes + 2048) +
                  " (found " + QuotedBytes(head.data() + 2048, 3) + ")");
  TImageProperties& p = FProperties;
  p.IsOverview = overview;
  p.SubImageCount = BigEndian16(&head[10]);
  // Only the low two bits of byte 3586 are kept, so the code is 0..3, and 1 and 3 are quarter
  // turns.
  p.Rotation = head[3586] & 3;
  // An overview pack always takes index 0. Example: index 2 gives 192 << 2 = 768 by 128 << 2 =
  // 512, the Base size; indexes above 2 are marked as Huffman coded.
  int index = overview ? 0 : imageIndex;
  if (index < 0) index = 0;
  if (index > 5) index = 5;
  p.Width = 192u << index;
  p.Height = 128u << index;
  if (p.Rotation == 1 || p.Rotation == 3) std::swap(p.Width, p.Height);
  p.Scheme = ssPhotoYCC;
  p.SampleBits = 8;
  p.SampleCount = 3;
  p.PixelBits = 24;
  p.Coding = index > 2 ? ctPCDHuffmann : ctNone;
  return true;
}

// Rows must be s >= 2w bytes apart, and the plane must hold 2h such rows, since row r is spread
// over row 2r.
void TPCDGraphic::InterpolatePlane(int w, int h, int s, uint8_t* plane) {
  // Horizontal, from the last row up and from right to left, so that no
  // sample is overwritten before it is used: row r becomes row 2r.
  for (int r = h - 1; r >= 0; --r) {
    const uint8_t* src = plane + int64_t(r) * s;
    uint8_t* dst = plane + int64_t(2 * r) * s;
    // The last column has no right neighbour, so its sample is repeated.
    dst[2 * w - 1] = src[w - 1];
    dst[2 * w - 2] = src[w - 1];
    for (int x = w - 2; x >= 0; --x) {
      const int a = src[x], b = src[x + 1];
      // Example: neighbours 10 and 13 give (10 + 13 + 1) / 2 = 12 for the new odd sample.
      dst[2 * x + 1] = uint8_t((a + b + 1) / 2);
      dst[2 * x] = uint8_t(a);
    }
  }
  // Vertical: the odd rows between two even ones.
  for (int r = 0; r + 1 < h; ++r) {
    const uint8_t* above = plane + int64_t(2 * r) * s;
    const uint8_t* below = plane + int64_t(2 * r + 2) * s;
    uint8_t* mid = plane + int64_t(2 * r + 1) * s;
    // Odd columns take the rounded mean of the four surrounding even-column samples; for example
    // 10, 20, 30 and 40 give (100 + 2) / 4 = 25. The loop stops before c + 2 would leave the row.
    for (int c = 0; c + 3 < 2 * w; c += 2) {
      mid[c] = uint8_t((above[c] + below[c] + 1) / 2);
      mid[c + 1] = uint8_t((above[c] + above[c + 2] + below[c] + below[c + 2] + 2) / 4);
    }
    // The last two columns lack a right neighbour and are averaged only vertically.
    for (int c = 2 * w - 2; c < 2 * w; ++c) mid[c] = uint8_t((above[c] + below[c] + 1) / 2);
  }
  // The last row has no row below it, so it copies the row above.
  std::memcpy(plane + int64_t(2 * h - 1) * s, plane + int64_t(2 * h - 2) * s, size_t(2 * w));
}

void TPCDGraphic::LoadFromStream(TStream& stream) {
  ReleaseImage();
  FStartPosition = stream.Position();
  // A refused signature returns before any progress stage starts, leaving the bitmap empty after
  // ReleaseImage.
  if (!ReadProperties(stream, PCDResolution)) return;
  stream.SetPosition(FStartPosition);
  Progress(psStarting, 0, reader_messages::kPreparing);
  // Reports the ending stage if a later step raises; done is set only after the last stage has
  // ended normally.
  struct ProgressEnd {
    TPCDGraphic* self;
    bool done = false;
    ~ProgressEnd() {
      if (!done) self->Progress(psEnding, 0);
    }
  } progressEnd{this};

  const int64_t planeSize = int64_t(kBaseWidth) * kBaseHeight;
  const size_t planeBytes = static_cast<size_t>(planeSize);
  // Sectors are counted from the pack's start. The Base data is 768 x 512 luma plus two
  // quarter-size chroma planes: 393216 * 3 / 2 = 589824 bytes.
  const int64_t dataStart = FStartPosition + int64_t(FProperties.IsOverview ? 5 : 96) * kSector;
  const int64_t dataBytes = planeSize * 3 / 2;
  if (dataStart + dataBytes > stream.Size())
    RaiseStreamReadError(kPCDLabel, "the Base image takes " + std::to_string(dataBytes) + " bytes from sector " +
                                        std::to_string(FProperties.IsOverview ? 5 : 96) + " (byte " +
                                        std::to_string(dataStart - FStartPosition) + "), the file ends at byte " +
                                        std::to_string(stream.Size() - FStartPosition));
  // The chroma planes get full size because InterpolatePlane doubles them in place.
  std::vector<uint8_t> luma(planeBytes), chroma1(planeBytes), chroma2(planeBytes);
  stream.SetPosition(dataStart);

  TColorManager& cm = FConverter;
  cm.SetSourceScheme(ssPhotoYCC);
  cm.SetSourceSampleBits(8);
  cm.SetSourceSampleCount(3);
  cm.SetTargetScheme(ssBGR);
  cm.SetTargetSampleBits(8);
  cm.SetTargetSampleCount(3);
  const float weights[] = {0.2125f, 0.7154f, 0.0721f};
  cm.SetYCbCrSetup(weights, 2, 2);
  cm.SetupConverter();
  SetPixelFormat(pf24bit);
  Progress(psEnding, 0);

  Progress(psStarting, 0, reader_messages::kLoadingData);
  // One group is two luma rows (1536 bytes) followed by 384 bytes of each chroma plane, 2304 bytes
  // in all; 256 groups cover the 512 rows.
  std::vector<uint8_t> group(2 * kBaseWidth + kBaseWidth);
  for (int y = 0; y < kBaseHeight; y += 2) {
    stream.ReadBuffer(group.data(), int64_t(group.size()));
    std::memcpy(&luma[size_t(y) * kBaseWidth], group.data(), 2 * kBaseWidth);
    // Chroma rows land 768 bytes apart at row y/2, the layout that InterpolatePlane(384, 256, 768)
    // below expects.
    std::memcpy(&chroma1[size_t(y / 2) * kBaseWidth], group.data() + 2 * kBaseWidth, kBaseWidth / 2);
    std::memcpy(&chroma2[size_t(y / 2) * kBaseWidth], group.data() + 2 * kBaseWidth + kBaseWidth / 2,
                kBaseWidth / 2);
    RowDone(y, kBaseHeight);
  }
  Progress(psEnding, 0);

  Progress(psStarting, 0, reader_messages::kUpsampling);
  InterpolatePlane(kBaseWidth / 2, kBaseHeight / 2, kBaseWidth, chroma1.data());
  Progress(psRunning, 80);
  InterpolatePlane(kBaseWidth / 2, kBaseHeight / 2, kBaseWidth, chroma2.data());
  Progress(psRunning, 100);
  Progress(psEnding, 0);

  Progress(psStarting, 0, reader_messages::kTransfering);
  const int rotation = FProperties.Rotation;
  const bool turned = rotation == 1 || rotation == 3;
  SetSize(turned ? kBaseHeight : kBaseWidth, turned ? kBaseWidth : kBaseHeight);
  // The properties follow the bitmap actually made, including turned sizes.
  FProperties.Width = uint32_t(Width());
  FProperties.Height = uint32_t(Height());
  std::vector<uint8_t> line(size_t(kBaseWidth) * 3);
  for (int y = 0; y < kBaseHeight; ++y) {
    const size_t at = size_t(y) * kBaseWidth;
    const void* planes[3] = {&luma[at], &chroma1[at], &chroma2[at]};
    if (!turned) {
      // Code 2 (stored upside down) shows as stored.
      cm.ConvertSamples(planes, ScanLine(y), kBaseWidth);
    } else {
      cm.ConvertSamples(planes, line.data(), kBaseWidth);
      for (int x = 0; x < kBaseWidth; ++x) {
        // Code 1: a quarter turn counter-clockwise; code 3: clockwise.
        const int row = rotation == 1 ? kBaseWidth - 1 - x : x;
        // Example for code 3: pixel x = 0 of source row y = 0 lands in row 0, column 511, the top
        // right.
        const int column = rotation == 1 ? y : kBaseHeight - 1 - y;
        std::memcpy(ScanLine(row) + 3 * column, &line[size_t(3 * x)], 3);
      }
    }
    RowDone(y, kBaseHeight);
  }
  Changed();
  progressEnd.done = true;
  Progress(psEnding, 0);
}
