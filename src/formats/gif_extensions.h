#pragma once
// GIF extension blocks a frame may carry (graphic control, plain text,
// comment, application extensions), their byte layouts, and the two
// registries that map extension labels and application identifiers to the
// classes that read them.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/gif_types.h"
#include "platform/string_list.h"

class TGIFSubImage;

inline constexpr uint8_t kGIFExtensionIntroducer = 33;  // "!"
inline constexpr uint8_t kGIFPlainTextLabel = 1;
inline constexpr uint8_t kGIFGraphicControlLabel = 249;
inline constexpr uint8_t kGIFCommentLabel = 254;
inline constexpr uint8_t kGIFApplicationLabel = 255;

class TGIFExtension : public TGIFItem {
 public:
  explicit TGIFExtension(TGIFSubImage* frame);
  virtual uint8_t ExtensionLabel() const = 0;
  // Reads the block from its introducer on.
  void LoadFromStream(TStream& stream) override = 0;
  // Each class also has a static ResolveClass(frame, stream): given the
  // stream just after the label, it makes the extension that reads the block
  // (the label registry holds these).
  // A new, empty extension of the same class for another frame.
  virtual std::unique_ptr<TGIFExtension> MakeEmpty(TGIFSubImage* frame) const = 0;
  // A deep copy for another frame: the block written and read back by an
  // extension of the same class.
  std::unique_ptr<TGIFExtension> Copy(TGIFSubImage* frame);
  TGIFVersion FormatVersion() const override { return gv89a; }
  TGIFSubImage* Frame() const { return frame_; }

 protected:
  // Reads and checks the introducer and the label ("Invalid extension
  // introducer", "Internal error: Extension Instance does not match Extension
  // Label").
  void ReadIntroducer(TStream& stream) const;
  void WriteIntroducer(TStream& stream) const;

  TGIFSubImage* frame_;
};

class TGIFGraphicControlExtension : public TGIFExtension {
 public:
  // Becomes the frame's graphic control extension when the frame has none.
  explicit TGIFGraphicControlExtension(TGIFSubImage* frame);
  // Clears the frame's transparent flag when its own transparent bit is set,
  // and stops being the frame's graphic control extension.
  ~TGIFGraphicControlExtension() override;

  uint8_t ExtensionLabel() const override { return kGIFGraphicControlLabel; }
  static std::unique_ptr<TGIFExtension> ResolveClass(TGIFSubImage* frame, TStream& stream);
  std::unique_ptr<TGIFExtension> MakeEmpty(TGIFSubImage* frame) const override {
    return std::make_unique<TGIFGraphicControlExtension>(frame);
  }
  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream) override;

  bool Transparent() const { return (packed_ & 1) != 0; }
  void SetTransparent(bool value);
  bool UserInput() const { return (packed_ & 2) != 0; }
  void SetUserInput(bool value);
  // Disposal method 0..7 (bits 2-4).
  int Disposal() const { return (packed_ >> 2) & 7; }
  void SetDisposal(int value);
  // Hundredths of a second.
  int Delay() const { return delay_; }
  void SetDelay(int value) { delay_ = uint16_t(value); }
  int TransparentColorIndex() const { return transparentIndex_; }
  // Warns "Invalid color index" and stores 0 when the index is not below the
  // count of the frame's active table (local when it has entries, else the
  // image's global table), unless that table is empty.
  void SetTransparentColorIndex(int index);
  // Stores the index as given (renumbering after a palette sort).
  void SetTransparentColorIndexRaw(int index) { transparentIndex_ = uint8_t(index); }

 private:
  uint8_t packed_ = 0;
  uint16_t delay_ = 0;
  uint8_t transparentIndex_ = 0;
};

class TGIFTextExtension : public TGIFExtension {
 public:
  using TGIFExtension::TGIFExtension;
  uint8_t ExtensionLabel() const override { return kGIFPlainTextLabel; }
  static std::unique_ptr<TGIFExtension> ResolveClass(TGIFSubImage* frame, TStream& stream);
  std::unique_ptr<TGIFExtension> MakeEmpty(TGIFSubImage* frame) const override {
    return std::make_unique<TGIFTextExtension>(frame);
  }
  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream) override;

  uint16_t Left = 0, Top = 0, GridWidth = 0, GridHeight = 0;
  uint8_t CellWidth = 0, CellHeight = 0, TextColorIndex = 0, BackgroundColorIndex = 0;
  TStringList Text;
};

class TGIFCommentExtension : public TGIFExtension {
 public:
  using TGIFExtension::TGIFExtension;
  uint8_t ExtensionLabel() const override { return kGIFCommentLabel; }
  static std::unique_ptr<TGIFExtension> ResolveClass(TGIFSubImage* frame, TStream& stream);
  std::unique_ptr<TGIFExtension> MakeEmpty(TGIFSubImage* frame) const override {
    return std::make_unique<TGIFCommentExtension>(frame);
  }
  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream) override;

  TStringList Text;
};

// 8-byte application identifier and 3-byte authentication code.
using TGIFApplicationRec = std::array<uint8_t, 11>;

class TGIFApplicationExtension : public TGIFExtension {
 public:
  using TGIFExtension::TGIFExtension;
  uint8_t ExtensionLabel() const override { return kGIFApplicationLabel; }
  // Looks ahead at the block size and identifier (the position stays): the
  // application registry's class for the identifier, else the unknown one.
  static std::unique_ptr<TGIFExtension> ResolveClass(TGIFSubImage* frame, TStream& stream);
  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream) override;

  TGIFApplicationRec Identifier{};

 protected:
  virtual void SaveAppData(TStream& stream) = 0;
  virtual void LoadAppData(TStream& stream) = 0;
};

// The looping extension ("NETSCAPE" "2.0").
class TGIFAppExtNSLoop : public TGIFApplicationExtension {
 public:
  explicit TGIFAppExtNSLoop(TGIFSubImage* frame);
  std::unique_ptr<TGIFExtension> MakeEmpty(TGIFSubImage* frame) const override {
    return std::make_unique<TGIFAppExtNSLoop>(frame);
  }
  uint16_t Loops = 0;  // 0 = for ever

 protected:
  void SaveAppData(TStream& stream) override;
  void LoadAppData(TStream& stream) override;
};

// One raw data sub-block of an application extension the class does not know.
struct TGIFBlock {
  std::vector<uint8_t> Data;  // at most 255 bytes
};

class TGIFUnknownAppExtension : public TGIFApplicationExtension {
 public:
  using TGIFApplicationExtension::TGIFApplicationExtension;
  std::unique_ptr<TGIFExtension> MakeEmpty(TGIFSubImage* frame) const override {
    return std::make_unique<TGIFUnknownAppExtension>(frame);
  }
  std::vector<TGIFBlock> Blocks;

 protected:
  void SaveAppData(TStream& stream) override;
  void LoadAppData(TStream& stream) override;
};

// A frame's extensions in file order.
class TGIFExtensionList : public TGIFList<TGIFExtension> {
 public:
  TGIFExtensionList(TGIFImage* image, TGIFSubImage* frame) : TGIFList(image), frame_(frame) {}
  // Reads the extensions in front of an image descriptor: while the next
  // byte is the introducer, the label picks the class.
  void LoadFromStream(TStream& stream) override;

 private:
  TGIFSubImage* frame_;
};

// Writes texts as data sub-blocks: each line cut into pieces of at most 255
// bytes, each a length byte and the bytes; one 0 byte after the last line.
void WriteGIFTextBlocks(TStream& stream, const TStringList& text);
// Reads data sub-blocks into lines, one line per sub-block, until a 0 length
// or the end of the stream ("Premature end of data" for a short sub-block).
void ReadGIFTextBlocks(TStream& stream, TStringList& text);

// The registries. A factory makes the extension that reads the block; for the
// label registry it is given the stream positioned after the label (it may
// look ahead, and leaves the position as it was) so that it can refine the
// class.
using TGIFExtensionFactory = std::function<std::unique_ptr<TGIFExtension>(TGIFSubImage* frame, TStream& stream)>;
using TGIFAppExtensionFactory = std::function<std::unique_ptr<TGIFApplicationExtension>(TGIFSubImage* frame)>;
void RegisterExtension(uint8_t label, TGIFExtensionFactory factory);
void RegisterAppExtension(const TGIFApplicationRec& identifier, TGIFAppExtensionFactory factory);
// The extension for a label (searched from the last registration to the
// first); nullptr when the label is not known.
std::unique_ptr<TGIFExtension> MakeExtensionForLabel(uint8_t label, TGIFSubImage* frame, TStream& stream);
// The class for an application identifier, or nullptr.
std::unique_ptr<TGIFApplicationExtension> MakeAppExtension(const TGIFApplicationRec& identifier,
                                                           TGIFSubImage* frame);
