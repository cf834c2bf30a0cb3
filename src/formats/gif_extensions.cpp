/*
 * Reads and writes the extension blocks that come before a GIF frame, and picks the class that
 * reads each block through two registries. TGIFExtensionList::LoadFromStream peeks at the
 * introducer and label and asks MakeExtensionForLabel for an instance. It then rewinds to the
 * introducer so that the instance reads the whole block. For the application label, the factory
 * also looks ahead at the identifier and asks the application registry. Both registries are filled
 * on first use and searched from the newest entry, so a later registration for a key shadows a
 * built-in one. Text and unknown application data travel as length-prefixed sub-blocks ended by a
 * 0 byte.
 */
#include "formats/gif_extensions.h"

#include <algorithm>
#include <cstring>

#include "formats/gif_image.h"
#include "platform/streams.h"

using namespace gif_messages;

namespace {

// Throws kPrematureEnd at the end of the stream. It is used wherever a missing byte leaves the
// block unreadable.
uint8_t ReadByte(TStream& stream) {
  uint8_t b = 0;
  if (stream.Read(&b, 1) != 1) throw GIFException(kPrematureEnd);
  return b;
}

// Fails with kPrematureEnd unless all count bytes arrive, so callers never see a partly filled
// buffer.
void ReadExactly(TStream& stream, void* buffer, int64_t count) {
  if (stream.Read(buffer, count) != count) throw GIFException(kPrematureEnd);
}

void WriteBytes(TStream& stream, std::initializer_list<uint8_t> bytes) {
  const std::vector<uint8_t> v(bytes);
  stream.WriteBuffer(v.data(), int64_t(v.size()));
}

// Copies exactly 8 bytes of app and 3 of code with no terminator, so both strings must be at least
// that long. The literals used here are exactly 8 and 3 characters.
TGIFApplicationRec MakeIdentifier(const char* app, const char* code) {
  TGIFApplicationRec id{};
  std::memcpy(id.data(), app, 8);
  std::memcpy(id.data() + 8, code, 3);
  return id;
}

struct TLabelEntry {
  uint8_t label;
  TGIFExtensionFactory factory;
};
struct TAppEntry {
  TGIFApplicationRec identifier;
  TGIFAppExtensionFactory factory;
};

// The two registries: extension labels and application identifiers.
using TExtensionList = std::vector<TLabelEntry>;
using TAppExtensionList = std::vector<TAppEntry>;

// The static is initialised once, on the first call, with the four standard labels.
// RegisterExtension appends to the same vector afterwards.
TExtensionList& LabelRegistry() {
  static TExtensionList registry = [] {
    TExtensionList r;
    r.push_back({kGIFPlainTextLabel, TGIFTextExtension::ResolveClass});
    r.push_back({kGIFGraphicControlLabel, TGIFGraphicControlExtension::ResolveClass});
    r.push_back({kGIFCommentLabel, TGIFCommentExtension::ResolveClass});
    r.push_back({kGIFApplicationLabel, TGIFApplicationExtension::ResolveClass});
    return r;
  }();
  return registry;
}

TAppExtensionList& AppRegistry() {
  static TAppExtensionList registry = [] {
    TAppExtensionList r;
    // One factory serves both identifiers. TGIFAppExtNSLoop's constructor sets the first
    // identifier, but LoadFromStream overwrites Identifier with the bytes read, so a block with
    // the second identifier is written back with that identifier.
    auto loop = [](TGIFSubImage* f) -> std::unique_ptr<TGIFApplicationExtension> {
      return std::make_unique<TGIFAppExtNSLoop>(f);
    };
    r.push_back({MakeIdentifier("NETSCAPE", "2.0"), loop});
    r.push_back({MakeIdentifier("ANIMEXTS", "1.0"), loop});
    return r;
  }();
  return registry;
}

}  // namespace

// Duplicates are not checked. A second registration for a label wins because lookups run from the
// back.
void RegisterExtension(uint8_t label, TGIFExtensionFactory factory) {
  LabelRegistry().push_back({label, std::move(factory)});
}

void RegisterAppExtension(const TGIFApplicationRec& identifier, TGIFAppExtensionFactory factory) {
  AppRegistry().push_back({identifier, std::move(factory)});
}

std::unique_ptr<TGIFExtension> MakeExtensionForLabel(uint8_t label, TGIFSubImage* frame, TStream& stream) {
  const auto& registry = LabelRegistry();
  // Searching from rbegin means that if label 254 was registered twice, the later factory makes
  // the instance.
  for (auto it = registry.rbegin(); it != registry.rend(); ++it)
    if (it->label == label) return it->factory(frame, stream);
  return nullptr;
}

std::unique_ptr<TGIFApplicationExtension> MakeAppExtension(const TGIFApplicationRec& identifier,
                                                           TGIFSubImage* frame) {
  const auto& registry = AppRegistry();
  for (auto it = registry.rbegin(); it != registry.rend(); ++it)
    if (it->identifier == identifier) return it->factory(frame);
  return nullptr;
}

std::unique_ptr<TGIFExtension> TGIFGraphicControlExtension::ResolveClass(TGIFSubImage* frame, TStream&) {
  return std::make_unique<TGIFGraphicControlExtension>(frame);
}

std::unique_ptr<TGIFExtension> TGIFTextExtension::ResolveClass(TGIFSubImage* frame, TStream&) {
  return std::make_unique<TGIFTextExtension>(frame);
}

std::unique_ptr<TGIFExtension> TGIFCommentExtension::ResolveClass(TGIFSubImage* frame, TStream&) {
  return std::make_unique<TGIFCommentExtension>(frame);
}

// Needs 12 bytes: a block size of exactly 11 and then the 11 identifier bytes. A short read or any
// other size falls through to the unknown class. The position is restored in every case, so the
// caller's rewind still finds the introducer.
std::unique_ptr<TGIFExtension> TGIFApplicationExtension::ResolveClass(TGIFSubImage* frame, TStream& stream) {
  const int64_t start = stream.Position();
  uint8_t head[12] = {};
  const int64_t got = stream.Read(head, sizeof head);
  stream.SetPosition(start);
  if (got >= 12 && head[0] == 11) {
    TGIFApplicationRec id{};
    std::memcpy(id.data(), head + 1, id.size());
    if (auto known = MakeAppExtension(id, frame)) return known;
  }
  return std::make_unique<TGIFUnknownAppExtension>(frame);
}

// --- Text sub-blocks ----------------------------------------------------------

void WriteGIFTextBlocks(TStream& stream, const TStringList& text) {
  for (const std::string& line : text) {
    // Each line is cut into pieces of at most 255 bytes. For example, a 600-byte line is written
    // as 255, 255 and 90, and ReadGIFTextBlocks brings it back as three lines.
    for (size_t at = 0; at < line.size(); at += 255) {
      const uint8_t n = uint8_t(std::min<size_t>(255, line.size() - at));
      stream.WriteBuffer(&n, 1);
      stream.WriteBuffer(line.data() + at, n);
    }
  }
  WriteBytes(stream, {0});
}

void ReadGIFTextBlocks(TStream& stream, TStringList& text) {
  text.Clear();
  for (;;) {
    uint8_t n = 0;
    // The end of the stream is treated like the 0 terminator and raises no error. Only a sub-block
    // cut short throws.
    if (stream.Read(&n, 1) != 1 || n == 0) return;
    std::string line(n, '\0');
    ReadExactly(stream, line.data(), n);
    text.Add(line);
  }
}

// --- Base ---------------------------------------------------------------------

TGIFExtension::TGIFExtension(TGIFSubImage* frame)
    : TGIFItem(frame ? frame->Image() : nullptr), frame_(frame) {}

// The copy goes through the file form. MakeEmpty keeps the class, and LoadFromStream fills it, so
// the copy shares no memory with the source.
std::unique_ptr<TGIFExtension> TGIFExtension::Copy(TGIFSubImage* frame) {
  TMemoryStream stream;
  SaveToStream(stream);
  stream.SetPosition(0);
  std::unique_ptr<TGIFExtension> copy = MakeEmpty(frame);
  copy->LoadFromStream(stream);
  return copy;
}

// The label is checked against the instance's class, so an extension can only read blocks carrying
// its own label.
void TGIFExtension::ReadIntroducer(TStream& stream) const {
  if (ReadByte(stream) != kGIFExtensionIntroducer) throw GIFException(kBadIntroducer);
  if (ReadByte(stream) != ExtensionLabel()) throw GIFException(kExtensionMismatch);
}

void TGIFExtension::WriteIntroducer(TStream& stream) const { WriteBytes(stream, {kGIFExtensionIntroducer, ExtensionLabel()}); }

// --- Graphic control ------------------------------------------------------------

TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage* frame) : TGIFExtension(frame) {
  // Only the first graphic control extension made for a frame attaches itself. Later ones for the
  // same frame stay unattached.
  if (frame_ && !frame_->GraphicControlExtension()) frame_->SetGraphicControlExtension(this);
}

// The frame's pointer is cleared only if it still points here, so destroying an unattached
// instance leaves the attached one alone.
TGIFGraphicControlExtension::~TGIFGraphicControlExtension() {
  if (!frame_) return;
  if (Transparent()) frame_->SetTransparentFlag(false);
  if (frame_->GraphicControlExtension() == this) frame_->SetGraphicControlExtension(nullptr);
}

void TGIFGraphicControlExtension::SetTransparent(bool value) {
  // Bit 0 of packed_ is mirrored into the frame's transparent flag on every change.
  packed_ = uint8_t(value ? packed_ | 1 : packed_ & ~1);
  if (frame_) frame_->SetTransparentFlag(value);
}

void TGIFGraphicControlExtension::SetUserInput(bool value) { packed_ = uint8_t(value ? packed_ | 2 : packed_ & ~2); }

void TGIFGraphicControlExtension::SetDisposal(int value) {
  // Only the low 3 bits are kept and shifted into bits 2 to 4. A value of 2 stores 8, and a value
  // of 9 stores 1 << 2 = 4.
  packed_ = uint8_t((packed_ & ~0x1C) | ((value & 7) << 2));
}

void TGIFGraphicControlExtension::SetTransparentColorIndex(int index) {
  const TGIFColorMap* table = nullptr;
  if (frame_) {
    if (frame_->ColorMap().Count() > 0)
      table = &frame_->ColorMap();
    else if (frame_->Image() && frame_->Image()->Header().ColorMap().Count() > 0)
      table = &frame_->Image()->Header().ColorMap();
  }
  // Example: a local table of 16 entries and an index of 20 warn and store 0. With no table at
  // all, any index from 0 to 255 is kept.
  if (index < 0 || index > 255 || (table && index >= table->Count())) {
    ReportWarning(kInvalidColorIndex);
    index = 0;
  }
  transparentIndex_ = uint8_t(index);
}

void TGIFGraphicControlExtension::SaveToStream(TStream& stream) {
  WriteIntroducer(stream);
  // Block size 4, packed flags, delay low and high byte, transparent index, then the 0 terminator.
  // A delay of 300 is written as 0x2C, 0x01.
  WriteBytes(stream, {4, packed_, uint8_t(delay_ & 0xFF), uint8_t(delay_ >> 8), transparentIndex_, 0});
}

void TGIFGraphicControlExtension::LoadFromStream(TStream& stream) {
  ReadIntroducer(stream);
  uint8_t block[6] = {};
  // A short block only warns. The zeroed buffer makes any missing fields read as 0.
  if (stream.Read(block, 6) != 6) ReportWarning(kPrematureEnd);
  packed_ = block[1];
  delay_ = uint16_t(block[2] | block[3] << 8);
  transparentIndex_ = block[4];
  // This only ever sets the frame's flag. A cleared bit does not reset a flag set by something
  // else.
  if (Transparent() && frame_) frame_->SetTransparentFlag(true);
}

// --- Plain text and comment -----------------------------------------------------

void TGIFTextExtension::SaveToStream(TStream& stream) {
  WriteIntroducer(stream);
  // Block size 12, then four 16-bit fields low byte first, then four single bytes.
  WriteBytes(stream, {12, uint8_t(Left), uint8_t(Left >> 8), uint8_t(Top), uint8_t(Top >> 8), uint8_t(GridWidth),
                      uint8_t(GridWidth >> 8), uint8_t(GridHeight), uint8_t(GridHeight >> 8), CellWidth, CellHeight,
                      TextColorIndex, BackgroundColorIndex});
  WriteGIFTextBlocks(stream, Text);
}

void TGIFTextExtension::LoadFromStream(TStream& stream) {
  ReadIntroducer(stream);
  uint8_t b[13];
  // b[0] is the block size. It is read but not compared with 12.
  ReadExactly(stream, b, 13);
  Left = uint16_t(b[1] | b[2] << 8);
  Top = uint16_t(b[3] | b[4] << 8);
  GridWidth = uint16_t(b[5] | b[6] << 8);
  GridHeight = uint16_t(b[7] | b[8] << 8);
  CellWidth = b[9];
  CellHeight = b[10];
  TextColorIndex = b[11];
  BackgroundColorIndex = b[12];
  ReadGIFTextBlocks(stream, Text);
}

void TGIFCommentExtension::SaveToStream(TStream& stream) {
  WriteIntroducer(stream);
  WriteGIFTextBlocks(stream, Text);
}

void TGIFCommentExtension::LoadFromStream(TStream& stream) {
  ReadIntroducer(stream);
  ReadGIFTextBlocks(stream, Text);
}

// --- Application extensions -----------------------------------------------------

void TGIFApplicationExtension::SaveToStream(TStream& stream) {
  WriteIntroducer(stream);
  // Block size 11, followed by the 8 identifier bytes and the 3 code bytes.
  WriteBytes(stream, {11});
  stream.WriteBuffer(Identifier.data(), int64_t(Identifier.size()));
  SaveAppData(stream);
}

void TGIFApplicationExtension::LoadFromStream(TStream& stream) {
  ReadIntroducer(stream);
  const uint8_t size = ReadByte(stream);
  // Sizes 10 and up are accepted. With 10, the last identifier byte stays 0 from the fill. With
  // 14, 11 bytes are kept and 3 are skipped.
  if (size < 10) throw GIFException(kBadAppBlockSize);
  Identifier.fill(0);
  const int keep = std::min<int>(size, int(Identifier.size()));
  ReadExactly(stream, Identifier.data(), keep);
  if (size > keep) {
    std::vector<uint8_t> skip(size_t(size - keep));
    ReadExactly(stream, skip.data(), int64_t(skip.size()));
  }
  LoadAppData(stream);
}

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage* frame) : TGIFApplicationExtension(frame) {
  Identifier = MakeIdentifier("NETSCAPE", "2.0");
}

void TGIFAppExtNSLoop::SaveAppData(TStream& stream) {
  // One 3-byte sub-block holds 1 and the loop count low byte first, and then the terminator
  // follows.
  WriteBytes(stream, {3, 1, uint8_t(Loops & 0xFF), uint8_t(Loops >> 8), 0});
}

void TGIFAppExtNSLoop::LoadAppData(TStream& stream) {
  uint8_t b[5];
  // Anything but this exact 5-byte layout throws kInvalidData. This includes extra sub-blocks or a
  // short read.
  if (stream.Read(b, 5) != 5 || b[0] != 3 || b[1] != 1 || b[4] != 0) throw GIFException(kInvalidData);
  Loops = uint16_t(b[2] | b[3] << 8);
}

void TGIFUnknownAppExtension::SaveAppData(TStream& stream) {
  for (const TGIFBlock& block : Blocks) {
    // A block longer than 255 bytes is cut to its first 255 bytes on writing.
    const uint8_t n = uint8_t(std::min<size_t>(255, block.Data.size()));
    if (n == 0) continue;  // a 0 length would end the data early
    stream.WriteBuffer(&n, 1);
    stream.WriteBuffer(block.Data.data(), n);
  }
  WriteBytes(stream, {0});
}

void TGIFUnknownAppExtension::LoadAppData(TStream& stream) {
  // Each sub-block read becomes one TGIFBlock, so saving writes the same split again.
  Blocks.clear();
  for (;;) {
    uint8_t n = 0;
    if (stream.Read(&n, 1) != 1 || n == 0) return;
    TGIFBlock block;
    block.Data.resize(n);
    ReadExactly(stream, block.Data.data(), n);
    Blocks.push_back(std::move(block));
  }
}

// --- List -------------------------------------------------------------------------

void TGIFExtensionList::LoadFromStream(TStream& stream) {
  for (;;) {
    const int64_t start = stream.Position();
    uint8_t head[2];
    // Anything but an introducer ends the list. The rewind leaves that byte for
    // TGIFSubImage::LoadFromStream.
    if (stream.Read(head, 2) != 2 || head[0] != kGIFExtensionIntroducer) {
      stream.SetPosition(start);
      return;
    }
    auto extension = MakeExtensionForLabel(head[1], frame_, stream);
    // An unregistered label stops the whole frame with an exception, not a warning.
    if (!extension) throw GIFException(kUnknownExtension);
    // The factory has already seen the label. The rewind lets LoadFromStream check introducer and
    // label itself through ReadIntroducer.
    stream.SetPosition(start);
    extension->LoadFromStream(stream);
    Add(std::move(extension));
  }
}
