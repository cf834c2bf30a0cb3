#pragma once
// Imaging annotations of TIFF files (tag 32932): lines, freehand marks, text
// notes and embedded pictures, kept as the file holds them and written back.
// The editor neither draws nor edits them.
//
// The data: an 8-byte header (4 bytes, then 1 for the Intel 32-bit format)
// followed by records of a 32-bit type, a 32-bit length and data. Type 2
// holds a default named block, type 5 the 164-byte attribute block that
// starts a new mark, type 6 a named block of the current mark. A named block
// is an 8-byte name, a 32-bit data size (plus 4 more bytes in the non-Intel
// format) and the data.
//
// Reading checks every record, named block and point count against the bytes
// left; it stops at the first record that does not fit and keeps the marks
// completed before it.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TIEBitmap;

// Resolution the annotation text sizes are scaled with (the display's dots
// per inch; 96 unless the program sets them at start-up).
extern int32_t IEAnnotDisplayDPIX;
extern int32_t IEAnnotDisplayDPIY;

// One 32-bit point of a line or freehand mark.
struct TIEAnnotPoint {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const TIEAnnotPoint&, const TIEAnnotPoint&) = default;
};

class TIEImagingObject {
 public:
  static constexpr int kAttributeSize = 164;
  static constexpr int kFontOffset = 48;  // the mark's LOGFONTA; its height first

  TIEImagingObject();
  ~TIEImagingObject();
  TIEImagingObject(const TIEImagingObject&) = delete;
  TIEImagingObject& operator=(const TIEImagingObject&) = delete;

  // The mark-attribute block of the file, byte for byte.
  std::array<uint8_t, kAttributeSize> attributes{};
  std::vector<TIEAnnotPoint> points;  // types 3 and 4
  std::optional<std::string> text;    // types 7 to 10 (nullopt when none)
  std::unique_ptr<TIEBitmap> image;   // type 1 (nullptr when none)

  // Mark type: the 32-bit value at offset 0 of the attributes.
  uint32_t MarkType() const;
  void SetMarkType(uint32_t type);
  // Height of the mark's font (first field of the LOGFONTA at offset 48).
  int32_t FontHeight() const;
  void SetFontHeight(int32_t height);

  // Copies attributes, points, text and a copy of the image.
  void Assign(const TIEImagingObject& source);
};

class TIEImagingAnnot {
 public:
  TIEImagingAnnot();
  ~TIEImagingAnnot();
  TIEImagingAnnot(const TIEImagingAnnot&) = delete;
  TIEImagingAnnot& operator=(const TIEImagingAnnot&) = delete;

  void Clear();  // frees every object
  void Assign(const TIEImagingAnnot& source);

  int Count() const { return static_cast<int>(objects_.size()); }
  TIEImagingObject& Object(int index) { return *objects_.at(size_t(index)); }
  const TIEImagingObject& Object(int index) const { return *objects_.at(size_t(index)); }
  // Appends an object the list then owns; returns it.
  TIEImagingObject& Add(std::unique_ptr<TIEImagingObject> object);

  bool Changed = false;  // cleared after reading

 private:
  std::vector<std::unique_ptr<TIEImagingObject>> objects_;
};

// Fills annot with the marks of the data (appended to what it holds). Nothing
// for size 0. Stops at the first record that runs past the data.
void ReadWangAnnotations(TIEImagingAnnot& annot, const uint8_t* data, int64_t size);

// The annotation data of every object; an empty list gives an empty buffer.
std::vector<uint8_t> WriteWangAnnotations(const TIEImagingAnnot& annot);
