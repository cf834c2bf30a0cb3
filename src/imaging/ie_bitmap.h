#pragma once
// TIEBitmap: the picture container that every reader fills, every writer
// reads and the processing component works on. One raster in one of the
// TIEPixelLayout layouts, an optional palette and an optional alpha channel
// (itself a TIEBitmap), kept in memory, in a temporary file mapped one row at a
// time, or over a platform TBitmap.
//
// Row access. Rows are numbered from 0 at the top. Callers reach rows only
// through GetScanline (valid until the next GetScanline on the same image when
// the image lives in a temporary file) or MapExtraRow (valid until released);
// they never compute row addresses themselves. In memory the rows lie
// bottom-up, in the temporary file top-down, over a TBitmap as its scanlines.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imaging/ie_progress.h"
#include "imaging/ie_types.h"
#include "platform/life_token.h"
#include "platform/pixel_memory.h"
#include "platform/types.h"

class TBitmap;
class TCanvas;
class TIEMask;
class TIEDibbitmap;

// ---------------------------------------------------------------------------
// Module values.

// Pixel data size above which a new image goes to a temporary file; -1 means
// automatic (half the free physical memory, see AutomaticFileThreshold).
extern int32_t IEFileThreshold;
// Folder of temporary files; empty means the system temporary folder ($TMPDIR).
extern std::string IETempFolder;

// Free physical memory as an unsigned 32-bit count of bytes (saturated). Tests
// may replace the reading with SetFreePhysicalMemoryReader (nullptr restores).
uint32_t GetFreePhysicalMemory();
void SetFreePhysicalMemoryReader(uint32_t (*reader)());
// The file the figure is read from (its "MemAvailable:" line); empty restores
// the system's.
void SetFreePhysicalMemorySource(const std::string& file);
// The threshold a new image takes when IEFileThreshold is -1: half the free
// memory reading, or 32 MB when the reading is 0.
int32_t AutomaticFileThreshold(uint32_t freeBytes);

// ---------------------------------------------------------------------------
// The temporary-file backing store of file-backed images. Files are created
// exclusively (mode 0600) as "<prefix>-XXXXXXXX.tmp" in the temporary folder
// and deleted on Close. Every read and write is checked: MapBlock throws
// EReadError, ReleaseBlock throws EWriteError when the file does not take the
// bytes.
class TIEFileBuffer {
 public:
  TIEFileBuffer() = default;
  ~TIEFileBuffer();  // Close
  TIEFileBuffer(const TIEFileBuffer&) = delete;
  TIEFileBuffer& operator=(const TIEFileBuffer&) = delete;

  // Creates the temporary file of that size; false when it cannot (nothing open then).
  bool AllocateFile(const std::string& prefix, int64_t size);
  // A new block of length bytes, read from the file at position when access has
  // bit 0; recorded until released.
  uint8_t* MapBlock(uint8_t access, int64_t length, int64_t position);
  // Writes the block back when its access has bit 1, then frees it.
  void ReleaseBlock(const void* block);
  void ReleaseAll();  // every block written back, last first
  void Close();       // drops the blocks, closes and deletes the file
  bool IsOpen() const { return fd_ >= 0; }
  // Copies size bytes at position from this file into the destination's file.
  void CopyTo(TIEFileBuffer& destination, int64_t size, int64_t position);
  void SetFileSize(int64_t size);
  int64_t FileSize() const;
  const std::filesystem::path& FileName() const { return name_; }
  int BlockCount() const { return static_cast<int>(blocks_.size()); }

 private:
  struct Block {
    int64_t position = 0;
    int64_t length = 0;
    std::unique_ptr<uint8_t[]> data;
    uint8_t access = 0;
  };
  void WriteBack(const Block& b);

  int fd_ = -1;
  std::filesystem::path name_;
  std::vector<Block> blocks_;
};

// Name of a temporary file: folder + prefix + "-" + eight upper-case hex
// digits + ".tmp" that does not exist yet (random digits). The folder is used
// as it stands, so it ends with a path separator.
std::filesystem::path BuildTempFileName(const std::string& prefix, const std::filesystem::path& folder);

// ---------------------------------------------------------------------------
// The abstract raster base of TIEBitmap and TIEDibbitmap.
class TIEBaseBitmap {
 public:
  virtual ~TIEBaseBitmap() = default;

  // Bit 0: rows mapped from a temporary file are read from it; bit 1: they are
  // written back when released. Copy loops set sources to 1, targets to 2.
  uint8_t Access = 3;

  virtual uint8_t* GetScanline(int row) = 0;
  virtual int GetBitCount() = 0;
  virtual int GetHeight() = 0;
  virtual int GetWidth() = 0;
  virtual TIEPixelLayout GetPixelFormat() = 0;
  virtual int GetRowLength() = 0;
  virtual TIERGB GetPaletteEntry(int index) = 0;
  virtual void SetPaletteEntry(int index, uint32_t packedColour) = 0;
  virtual int GetPaletteLength() = 0;
  virtual void Allocate(int width, int height, TIEPixelLayout layout) = 0;
  virtual void Assign(TIEBaseBitmap* source) = 0;
};

// Sets Access of a bitmap for the lifetime of the guard and restores it.
class TIEAccessGuard {
 public:
  TIEAccessGuard(TIEBaseBitmap* bmp, uint8_t access) : bmp_(bmp), saved_(bmp ? bmp->Access : 0) {
    if (bmp_) bmp_->Access = access;
  }
  ~TIEAccessGuard() {
    if (bmp_) bmp_->Access = saved_;
  }
  TIEAccessGuard(const TIEAccessGuard&) = delete;
  TIEAccessGuard& operator=(const TIEAccessGuard&) = delete;

 private:
  TIEBaseBitmap* bmp_;
  uint8_t saved_;
};

// What a row renderer of TIEBitmap receives: the destination's row table and
// the destination itself (for its row length), the row-copy flag, the range of
// destination rows and columns to render, the destination and source origins,
// the source row of each destination row and the source column of each
// destination column (both indexed by destination coordinate; null for the 1:1
// opaque ieRGB24 path, which copies row spans); and for the Alpha variants the
// transparency row (one byte per source column, null when the transparency is
// 255), whether the alpha channel is in use, and the transparency.
struct TIERowRenderArgs {
  std::vector<uint8_t*>* DestRows = nullptr;  // null or empty entries: rows from Dest
  class TIEBitmap* Dest = nullptr;
  bool RowCopy = false;
  int FirstRow = 0, LastRow = -1, FirstCol = 0, LastCol = -1;
  int DestX = 0, DestY = 0, SourceX = 0, SourceY = 0;
  const int32_t* Rows = nullptr;
  const int32_t* Columns = nullptr;
  const uint8_t* TransparencyRow = nullptr;
  bool AlphaInUse = false;
  uint8_t Transparency = 255;
};

// ---------------------------------------------------------------------------
class TIEBitmap : public TIEBaseBitmap {
 public:
  TIEBitmap();
  // Convenience: an image allocated at once (at the automatic location rule).
  TIEBitmap(int width, int height, TIEPixelLayout layout);
  ~TIEBitmap() override;
  TIEBitmap(const TIEBitmap&) = delete;
  TIEBitmap& operator=(const TIEBitmap&) = delete;

  // An alpha plane: ieGray8 at the size, filled with 255 (Full true); location
  // ieTBitmap is replaced by ieInMemory.
  static std::unique_ptr<TIEBitmap> CreateAlphaPlane(int width, int height, TIEStorageLocation location);

  // ---- base operations ---------------------------------------------------
  // Row y (0 = top). At ieTempFile valid until the next GetScanline on this
  // image; throws EReadError / EWriteError when the file fails.
  uint8_t* GetScanline(int row) override;
  int GetBitCount() override;
  int GetHeight() override;
  int GetWidth() override;
  TIEPixelLayout GetPixelFormat() override;
  int GetRowLength() override;
  // Entry index; black outside 0 .. palette length - 1.
  TIERGB GetPaletteEntry(int index) override;
  // Packed colour $RRGGBB; ignored outside 0 .. palette length - 1.
  void SetPaletteEntry(int index, uint32_t packedColour) override;
  int GetPaletteLength() override;
  // Creates the image anew (contents undefined), dropping the alpha channel.
  // Throws EOutOfResources above kMaxPicturePixels or when memory is exhausted,
  // EInvalidGraphicOperation for a layout a platform bitmap cannot hold at
  // ieTBitmap.
  void Allocate(int width, int height, TIEPixelLayout layout) override;
  // A TIEBitmap source is copied whole (pixels, palette, alpha, Full,
  // BWConversion); other kinds are ignored.
  void Assign(TIEBaseBitmap* source) override;
  void Assign(TBitmap* source);  // CopyFromTBitmap

  // ---- row renderers (rendering into 24-bit destinations) -------------------
  // One per layout, plain and blended by the transparency and the alpha
  // channel ("Alpha"); RenderToTIEBitmap calls the one of the source's layout.
  virtual void RenderRowRGB24(const TIERowRenderArgs& a);
  virtual void RenderRowRGB24Alpha(const TIERowRenderArgs& a);
  virtual void RenderRowBW1(const TIERowRenderArgs& a);
  virtual void RenderRowBW1Alpha(const TIERowRenderArgs& a);
  virtual void RenderRowGray8(const TIERowRenderArgs& a);
  virtual void RenderRowGray8Alpha(const TIERowRenderArgs& a);
  virtual void RenderRowPalette8(const TIERowRenderArgs& a);
  virtual void RenderRowPalette8Alpha(const TIERowRenderArgs& a);
  virtual void RenderRowGray16(const TIERowRenderArgs& a);
  virtual void RenderRowGray16Alpha(const TIERowRenderArgs& a);
  virtual void RenderRowFloat(const TIERowRenderArgs& a);
  virtual void RenderRowFloatAlpha(const TIERowRenderArgs& a);
  virtual void RenderRowCMYK(const TIERowRenderArgs& a);
  virtual void RenderRowCMYKAlpha(const TIERowRenderArgs& a);
  virtual void RenderRowCIELab(const TIERowRenderArgs& a);
  virtual void RenderRowCIELabAlpha(const TIERowRenderArgs& a);
  virtual void RenderRowRGB48(const TIERowRenderArgs& a);
  virtual void RenderRowRGB48Alpha(const TIERowRenderArgs& a);

  // ---- state ---------------------------------------------------------------
  void FreeImage(bool freeAlpha);
  bool IsEmpty();
  int Channels() const { return channels_; }
  bool IsAlphaPlane() const { return isAlpha_; }
  int RowAlignment() const { return rowAlign_; }
  TIEStorageLocation Location() const { return location_; }
  bool Full() const { return full_; }
  void SetFull(bool v) { full_ = v; }
  int64_t FileThreshold() const { return fileThreshold_; }
  void SetFileThreshold(int64_t v) { fileThreshold_ = v; }
  uint8_t BWConversion() const { return bwConversion_; }
  void SetBWConversion(uint8_t v) { bwConversion_ = v; }
  int ConversionColors() const { return conversionColors_; }
  void SetConversionColors(int v);  // clamped to 2..256
  // The 256-entry palette of iePalette8 images (nullptr otherwise).
  TIERGB* PaletteData() { return palette_.get(); }
  TIEFileBuffer& FileBuffer() { return *fileBuffer_; }
  // Lives as long as this image: a weak_ptr taken from it expires when the
  // image is destroyed (see TBitmap::LifeToken).
  std::weak_ptr<const void> LifeToken() const { return lifeToken_.Get(); }

  // ---- row mapping ---------------------------------------------------------
  // A row that stays valid until released (at ieTempFile an extra mapped block;
  // elsewhere the GetScanline pointer). Its index in the list is ExtraRowCount()-1.
  uint8_t* MapExtraRow(int row);
  void ReleaseExtraRow(int listIndex);
  int ExtraRowCount() const { return static_cast<int>(extraRows_.size()); }
  // Releases (writes back) the current row and every extra row, last first.
  void ReleaseMappedRows();

  // ---- storage -------------------------------------------------------------
  // Moves the pixels to another place. Moving a layout a platform bitmap cannot
  // hold (ie32f, ieCMYK, ieRGB48, ieCIELab) to ieTBitmap throws
  // EInvalidGraphicOperation and leaves the picture as it was; ieGray16 becomes
  // ieGray8 there.
  void SetLocation(TIEStorageLocation location);
  TBitmap* GetTBitmap();
  TCanvas& GetCanvas();
  // A view of a caller's bitmap (not owned, no pixel copied). A bitmap of 4,
  // 15, 16 or 32 bits, whose rows no layout can share, is first turned into
  // 8 bits (same palette and indices) or 24 bits, the fourth bytes of 32 bits
  // going to the alpha channel (alpha = 255 - byte: the layers' 0 is opaque);
  // RestoreTBitmapFormat puts it back.
  void EncapsulateTBitmap(TBitmap* bitmap, bool freeFirst);
  // Puts a bitmap turned by EncapsulateTBitmap back into its own format (the
  // alpha channel into the fourth bytes, 0 where there is none), when the
  // picture still has the layout it was given; an operation that chose
  // another layout keeps that. Also done when another bitmap is wrapped, the
  // picture is freed or destroyed.
  void RestoreTBitmapFormat();
  // Forgets a turned bitmap without touching it (its owner destroyed it).
  void ForgetTurnedBitmap() { wrappedFormat_ = -1; }
  // A view of a caller's bottom-up, 32-bit aligned pixel buffer (not owned).
  // Without freeFirst the palette, alpha channel and Full mark stay.
  void EncapsulateMemory(void* buffer, int width, int height, TIEPixelLayout layout, bool freeFirst);
  // Hands the whole image to destination and leaves this one empty.
  void MoveImageTo(TIEBitmap& destination);

  // ---- alpha channel -------------------------------------------------------
  // Created on first use (255-filled) at this image's size; nullptr on an alpha plane.
  TIEBitmap* GetAlphaChannel();
  bool HasAlphaChannel() const { return alpha_ != nullptr; }
  void RemoveAlphaChannel();
  // Takes over source's alpha channel (none when source has none), leaving
  // source without one; the caller gives both pictures one size.
  void TakeAlphaChannel(TIEBitmap& source);
  uint8_t GetAlphaAt(int x, int y);
  void SetAlphaAt(int x, int y, uint8_t value);

  // ---- pixel accessors (no range checks) -----------------------------------
  uint8_t GetPixelByte(int x, int y);
  void SetPixelByte(int x, int y, uint8_t v);
  uint16_t GetPixelWord(int x, int y);
  void SetPixelWord(int x, int y, uint16_t v);
  float GetPixelFloat(int x, int y);
  void SetPixelFloat(int x, int y, float v);
  uint32_t GetPixelDWord(int x, int y);
  void SetPixelDWord(int x, int y, uint32_t v);
  TIERGB GetPixelRGB24(int x, int y);
  void SetPixelRGB24(int x, int y, TIERGB v);
  void SetPixelRGB24(int x, int y, uint32_t packedColour);
  TIERGB48 GetPixelRGB48(int x, int y);
  void SetPixelRGB48(int x, int y, TIERGB48 v);
  // The colour of a pixel of any layout.
  TIERGB GetPixelAsRGB(int x, int y);
  // ieBW1 helpers: true when the bit is set (white).
  bool GetPixelBW(int x, int y);
  void SetPixelBW(int x, int y, bool white);

  // ---- copies --------------------------------------------------------------
  // Size, layout, pixels and palette; keeps this image's alpha; Full cleared.
  void AssignImage(TIEBitmap* source);
  // AssignImage that leaves source empty: when both pictures are in memory,
  // source's pixel block changes hands instead of being copied.
  void TakeImage(TIEBitmap& source);
  // Gives the memory of rows [first, last) back to the system, for a step
  // that has read the last of them: their pixels read 0 afterwards. Only a
  // picture in memory of its own gives anything back.
  void ReleaseRowMemory(int first, int last);
  // Copies a rectangle clipped to both images: a destination start beyond
  // the last column or row is moved onto it, a negative one skips as many
  // source columns or rows. ieBW1 goes to ieBW1 or ieRGB24; other layouts
  // only to their own; the palette is not copied.
  void CopyRectTo(TIEBitmap* destination, int sx, int sy, int dx, int dy, int width, int height);
  // In the rectangle the destination alpha becomes the larger of both.
  void MergeAlphaRectTo(TIEBitmap* destination, int sx, int sy, int dx, int dy, int width, int height);
  // Moves x1..x2 x y1..y2 (inclusive) to (dx, dy), filling the vacated area.
  void MoveRect(int x1, int y1, int x2, int y2, int dx, int dy, double fillValue);
  void CopyFromTIEMask(TIEMask* mask);
  void CopyToTIEMask(TIEMask* mask);
  void CopyFromTIEDibbitmap(TIEDibbitmap* dib);

  // ---- size and content ----------------------------------------------------
  void SetWidth(int width);
  void SetHeight(int height);
  // Canvas size change; alignment 0 left/top, 1 centre, 2 right/bottom. The
  // background is a fill value as Fill takes it (a TColor for ieRGB24).
  void Resize(int newWidth, int newHeight, double background, int alphaValue, int horizontalAlign,
              int verticalAlign);
  // ieRGB24/ieCMYK/ieRGB48/ieCIELab take a TColor; grey layouts a level;
  // ieBW1 0 or not 0; ie32f the value itself.
  void Fill(double value);
  void FillRect(int x1, int y1, int x2, int y2, double value);

  // ---- layout conversion ---------------------------------------------------
  // Converts the picture to another layout (nothing when it already has it).
  void SetPixelFormat(TIEPixelLayout layout);
  // Fills this image (allocated in the target layout at the source's size)
  // from a source in another layout.
  void CopyAndConvertFormat(TIEBitmap* source);
  // Writes the picture into a platform bitmap (ieCMYK, ieRGB48, ieCIELab throw
  // EInvalidGraphicOperation, leaving the bitmap 1 x 1).
  void CopyToTBitmap(TBitmap* bitmap);
  // Reads a platform bitmap of any pixel format.
  void CopyFromTBitmap(TBitmap* bitmap);
  // CopyToTBitmap that leaves this picture empty: a picture in memory whose
  // rows a platform bitmap can keep as they are (ieRGB24, ieGray8,
  // iePalette8, ieBW1) hands its pixel block over instead of copying it.
  // The alpha channel is dropped.
  void MoveToTBitmap(TBitmap& bitmap);
  // The palette a platform bitmap of this layout takes.
  std::vector<TRGBQuad> PlatformPalette();

 private:
  void AllocateStep();       // the common allocation once size and layout are set
  void AllocateAtTBitmap();  // allocation over a platform bitmap
  void RecomputeGeometry();  // bits, channels, row length from the layout
  void BuildRowCache();
  void SyncTBitmap();        // re-reads a platform bitmap at ieTBitmap
  void SyncPalette();        // palette -> platform bitmap
  void CopyRowsFrom(TIEBitmap& source);  // min row lengths, min heights
  void ReleaseCurrentRow();
  void SetPlatformFormatFor(TIEPixelLayout layout);
  void ResizeDimension(int newWidth, int newHeight);  // SetWidth / SetHeight
  void ConvertAtTBitmap(TIEPixelLayout layout);
  void ConvertPixelsFrom(TIEBitmap& source);  // the conversion step, without alpha
  void ConvertToBW(TIEBitmap& source);

  std::unique_ptr<TIEFileBuffer> fileBuffer_;
  uint8_t* currentRow_ = nullptr;
  std::unique_ptr<TIERGB[]> palette_;
  int paletteLength_ = 0;
  std::unique_ptr<TIEBitmap> alpha_;
  uint8_t* alignedStart_ = nullptr;  // the bottom row in memory (block_ or a caller's buffer)
  TPixelMemory block_;               // the pixels in memory when owned
  TBitmap* tbitmap_ = nullptr;   // owned unless tbitmapNotOwned_
  std::vector<uint8_t*> rowCache_;
  uint64_t rowCacheCounter_ = 0;  // the platform bitmap's ChangeCounter when the cache was built
  std::vector<TRGBQuad> platformPalette_;  // the platform palette when last synchronised
  std::vector<uint8_t*> extraRows_;
  int width_ = 0, height_ = 0, bitsPerPixel_ = 0, channels_ = 0, rowLength_ = 0;
  TIEPixelLayout layout_ = ieNoFormat;
  bool isAlpha_ = false;
  TIEStorageLocation location_ = ieTempFile;
  bool full_ = false;
  bool tbitmapNotOwned_ = false;
  bool memoryNotOwned_ = false;
  int wrappedFormat_ = -1;                  // the wrapped bitmap's own pixel format while turned (-1: none)
  TIEPixelLayout wrappedLayout_ = ieNoFormat;  // the layout it was turned into
  void AdoptTurnedBitmap(int turnedFrom, const std::vector<uint8_t>& fourth);
  void FreeUnderView(bool freeFirst);  // the freeing step of the Encapsulate calls
  int64_t fileThreshold_ = 0;
  uint8_t bwConversion_ = 1;
  int conversionColors_ = 256;
  int rowAlign_ = 32;
  TLifeToken lifeToken_;
};

// Full mark of an image from its bytes: set when every byte of every row is 255.
void SyncAlphaFull(TIEBitmap* image);
// True when every byte of every row is 0.
bool IsAllZeroImage(TIEBitmap* image);
// iePalette8: every palette entry grey; ieRGB24: every pixel grey; else true.
bool IsGrayScaleImage(TIEBitmap* image);

// The message refusing a layout over a platform bitmap ("ie32f pixel format not
// allowed when Location=ieTBitmap"...), nullptr for layouts it can hold.
const char* IENotAtTBitmapMessage(TIEPixelLayout layout);

// The CIELab pair shared by the conversions and the codecs.
void RGBToCIELab(uint32_t packedColour, uint8_t& L, int8_t& a, int8_t& b);
TIERGB CIELabToRGB(uint8_t L, int8_t a, int8_t b);
