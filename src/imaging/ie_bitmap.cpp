// TIEBitmap: layouts, storage places, row access, palette and life cycle;
// TIEFileBuffer, the temporary-file backing store.
#include "imaging/ie_bitmap.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "imaging/ie_routines.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/exceptions.h"
#include "platform/limits.h"

// Read only when a TIEBitmap is constructed, so changing it later affects only pictures created
// afterwards. Any value other than -1 is taken as the byte threshold itself.
int32_t IEFileThreshold = -1;
// TempFolder returns this unchanged, with no separator added, and BuildTempFileName appends the
// prefix straight to it, so a non-empty value must end with a separator.
std::string IETempFolder;

namespace {

// When set, GetFreePhysicalMemory calls this instead of parsing gMemInfoFile.
uint32_t (*gFreeMemoryReader)() = nullptr;

// The file parsed for its "MemAvailable:" line. SetFreePhysicalMemorySource puts this path back
// when given an empty name.
std::string gMemInfoFile = "/proc/meminfo";

// The system's available-memory figure, read afresh at every call (a raw read:
// many small frames make many containers).
uint32_t ReadMemAvailable() {
  // A file that cannot be opened reads as 0, which AutomaticFileThreshold turns into its 32 MB
  // fallback.
  const int fd = ::open(gMemInfoFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[8192];
  size_t used = 0;
  // Reads until end of file or until 8191 bytes are held, keeping one byte for the terminator.
  // EINTR retries the read; any other error stops the loop with what has been read so far. A
  // "MemAvailable:" line lying past those bytes is not found, so the reading is 0.
  for (ssize_t n; used < sizeof buf - 1 && (n = ::read(fd, buf + used, sizeof buf - 1 - used)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    used += size_t(n);
  }
  ::close(fd);
  buf[used] = 0;
  const char* at = std::strstr(buf, "MemAvailable:");
  if (!at) return 0;
  // The 13 skipped characters are "MemAvailable:"; strtoull skips the spaces and stops at " kB".
  // The figure is in kB and saturates when kb * 1024 would pass 32 bits. For example, 8388608 kB
  // (8 GB) exceeds 4194303, so the result is 0xFFFFFFFF.
  const uint64_t kb = std::strtoull(at + 13, nullptr, 10);
  return kb > (0xFFFFFFFFull >> 10) ? 0xFFFFFFFFu : static_cast<uint32_t>(kb * 1024);
}

// Buffer size of the chunked copy in CopyTo: 1 MiB.
constexpr int64_t kCopyChunk = 1048576;

// The strerror text comes from whatever errno holds at the call. ReleaseAll clears errno
// beforehand, so its message carries no reason that has gone stale.
[[noreturn]] void ThrowFileError(bool writing, const std::filesystem::path& name, const char* what) {
  const std::string msg = std::string(what) + " " + name.string() + (errno ? std::string(": ") + std::strerror(errno) : "");
  if (writing) throw EWriteError(msg);
  throw EReadError(msg);
}

// Reads or writes exactly count bytes at pos; false on a short transfer.
bool PReadAll(int fd, uint8_t* buf, int64_t count, int64_t pos) {
  while (count > 0) {
    const ssize_t n = ::pread(fd, buf, static_cast<size_t>(count), pos);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buf += n, count -= n, pos += n;
  }
  return true;
}

bool PWriteAll(int fd, const uint8_t* buf, int64_t count, int64_t pos) {
  while (count > 0) {
    const ssize_t n = ::pwrite(fd, buf, static_cast<size_t>(count), pos);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buf += n, count -= n, pos += n;
  }
  return true;
}

// Without IETempFolder, the system folder comes back with a trailing separator, because appending
// an empty path adds one. When the system folder cannot be found, /tmp is used.
std::filesystem::path TempFolder() {
  if (!IETempFolder.empty()) return IETempFolder;
  std::error_code ec;
  auto p = std::filesystem::temp_directory_path(ec);
  // The system folder ends with a separator, so names are simply appended.
  return (ec ? std::filesystem::path("/tmp") : p) / "";
}

// True when every entry i of the table is (i, i, i); a table shorter than 256
// entries counts too, since the indices it has show their own grey level.
bool IsGreyRamp(const std::vector<TRGBQuad>& pal) {
  // A table with more than 256 entries can never be a ramp, because index 256 does not fit in a
  // byte.
  if (pal.size() > 256) return false;
  for (size_t i = 0; i < pal.size(); ++i)
    if (pal[i].rgbRed != i || pal[i].rgbGreen != i || pal[i].rgbBlue != i) return false;
  return true;
}

// Entry i is (i, i, i) with a reserved byte of 0. AllocateAtTBitmap gives this table to 8-bit grey
// bitmaps, so that SyncTBitmap recognises them again as ieGray8.
std::vector<TRGBQuad> GreyRamp() {
  std::vector<TRGBQuad> pal(256);
  for (int i = 0; i < 256; ++i) pal[i] = TRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  return pal;
}

}  // namespace

uint32_t GetFreePhysicalMemory() { return gFreeMemoryReader ? gFreeMemoryReader() : ReadMemAvailable(); }
void SetFreePhysicalMemorySource(const std::string& file) { gMemInfoFile = file.empty() ? "/proc/meminfo" : file; }
void SetFreePhysicalMemoryReader(uint32_t (*reader)()) { gFreeMemoryReader = reader; }

// Example: a reading of 1073741824 bytes gives 536870912. The largest reading, 0xFFFFFFFF, gives
// 2147483647, which still fits in an int32_t.
int32_t AutomaticFileThreshold(uint32_t freeBytes) {
  if (freeBytes == 0) return 33554432;
  return static_cast<int32_t>(freeBytes / 2);
}

// Only these four layouts are refused; every other layout, ieNoFormat included, gets nullptr.
const char* IENotAtTBitmapMessage(TIEPixelLayout l) {
  switch (l) {
    case ie32f: return "ie32f pixel format not allowed when Location=ieTBitmap";
    case ieCMYK: return "ieCMYK pixel format not allowed when Location=ieTBitmap";
    case ieRGB48: return "ieRGB48 pixel format not allowed when Location=ieTBitmap";
    case ieCIELab: return "ieCIELab pixel format not allowed when Location=ieTBitmap";
    default: return nullptr;
  }
}

// ===========================================================================
// TIEFileBuffer

std::filesystem::path BuildTempFileName(const std::string& prefix, const std::filesystem::path& folder) {
  // Each thread seeds its own generator once. "%08X" pads the number to eight upper-case hex
  // digits, so 255 becomes "000000FF". When exists() fails with an error it returns false and the
  // name is accepted; the exclusive open in AllocateFile decides in the end.
  thread_local std::mt19937 gen{std::random_device{}()};
  std::uniform_int_distribution<uint32_t> dist(0, 2147483646u);
  for (;;) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08X", dist(gen));
    // The folder is taken as it stands: it carries its own trailing separator.
    std::filesystem::path name = folder.string() + prefix + "-" + digits + ".tmp";
    std::error_code ec;
    if (!std::filesystem::exists(name, ec)) return name;
  }
}

TIEFileBuffer::~TIEFileBuffer() { Close(); }

// Close runs first, so a file this buffer already had is deleted. After 64 names that already
// exist, or after any other open or sizing failure, the result is false with nothing open;
// AllocateStep then falls back to memory.
bool TIEFileBuffer::AllocateFile(const std::string& prefix, int64_t size) {
  Close();
  const std::filesystem::path folder = TempFolder();
  // Exclusive creation: a name that appears between the check and the open is
  // simply tried again with new digits.
  for (int attempt = 0; attempt < 64; ++attempt) {
    const std::filesystem::path name = BuildTempFileName(prefix, folder);
    // O_EXCL makes the open fail with EEXIST when another process has just created the same name.
    // The file is created with mode 0600.
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    // When the file cannot be sized, it is closed and unlinked, so no empty temporary file is left
    // behind.
    if (::ftruncate(fd, size) != 0) {
      ::close(fd);
      ::unlink(name.c_str());
      return false;
    }
    fd_ = fd;
    name_ = name;
    return true;
  }
  return false;
}

// The block is a heap copy of the bytes, not a memory mapping. A length of 0 still gets a 1-byte
// buffer, so the returned pointer is non-null and unique for ReleaseBlock to look up. Without
// access bit 0 the contents are undefined. The function returns nullptr when the file is closed or
// the length is negative.
uint8_t* TIEFileBuffer::MapBlock(uint8_t access, int64_t length, int64_t position) {
  if (fd_ < 0 || length < 0) return nullptr;
  Block b;
  b.position = position;
  b.length = length;
  b.access = access;
  b.data.reset(new (std::nothrow) uint8_t[static_cast<size_t>(length > 0 ? length : 1)]);
  if (!b.data) throw EOutOfResources("Out of memory");
  if ((access & 1) && length > 0 && !PReadAll(fd_, b.data.get(), length, position))
    ThrowFileError(false, name_, "Cannot read temporary file");
  uint8_t* p = b.data.get();
  blocks_.push_back(std::move(b));
  return p;
}

void TIEFileBuffer::WriteBack(const Block& b) {
  if ((b.access & 2) && b.length > 0 && !PWriteAll(fd_, b.data.get(), b.length, b.position))
    ThrowFileError(true, name_, "Cannot write temporary file");
}

// The search runs from the newest block backwards. A pointer that is not in the list is ignored.
// The block is moved out and erased before WriteBack, so its memory is freed when this function
// exits, even if the write throws.
void TIEFileBuffer::ReleaseBlock(const void* block) {
  for (size_t i = blocks_.size(); i-- > 0;) {
    if (blocks_[i].data.get() == block) {
      Block b = std::move(blocks_[i]);
      blocks_.erase(blocks_.begin() + static_cast<ptrdiff_t>(i));
      WriteBack(b);  // the block is freed whether or not this throws
      return;
    }
  }
}

// Every block is written back and freed, the newest first. A failed write does not stop the loop,
// so all blocks go; a single EWriteError is raised at the end.
void TIEFileBuffer::ReleaseAll() {
  if (fd_ < 0) return;
  bool failed = false;
  while (!blocks_.empty()) {
    Block b = std::move(blocks_.back());
    blocks_.pop_back();
    try {
      WriteBack(b);
    } catch (const EWriteError&) {
      failed = true;
    }
  }
  if (failed) {
    errno = 0;
    ThrowFileError(true, name_, "Cannot write temporary file");
  }
}

void TIEFileBuffer::Close() {
  // The file is deleted, so its blocks are dropped without writing them back.
  blocks_.clear();
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    std::error_code ec;
    std::filesystem::remove(name_, ec);
  }
  name_.clear();
}

// Reads 0 when no file is open or when fstat fails.
int64_t TIEFileBuffer::FileSize() const {
  if (fd_ < 0) return 0;
  struct stat st {};
  return ::fstat(fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

void TIEFileBuffer::SetFileSize(int64_t size) {
  if (fd_ >= 0 && ::ftruncate(fd_, size) != 0) ThrowFileError(true, name_, "Cannot size temporary file");
}

// Pending blocks on both sides are written back first. The source file then holds the current
// bytes, and no destination block can be written back later over the copied range.
void TIEFileBuffer::CopyTo(TIEFileBuffer& dst, int64_t size, int64_t position) {
  if (fd_ < 0 || dst.fd_ < 0 || &dst == this) return;
  ReleaseAll();
  dst.ReleaseAll();
  // The kernel path is used only for a whole-file copy. A call that fails or copies nothing leaves
  // the rest to the chunked loop. For example, if 4 MB of 10 MB were copied, the loop resumes at
  // position 4 MB with 6 MB left.
  if (position == 0 && FileSize() == size) {
    // Whole file: let the kernel copy it.
    dst.SetFileSize(size);
    loff_t in = 0, out = 0;
    int64_t left = size;
    while (left > 0) {
      const ssize_t n = ::copy_file_range(fd_, &in, dst.fd_, &out, static_cast<size_t>(left), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // fall back to the chunked copy for what is left
      left -= n;
    }
    if (left == 0) return;
    position = size - left;
    size = left;
  }
  // The buffer is the smaller of 1 MiB and the size, and at least one byte. Each chunk is written
  // at the same position in the destination as it was read from in the source.
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(kCopyChunk, std::max<int64_t>(size, 1))));
  while (size > 0) {
    const int64_t n = std::min<int64_t>(size, static_cast<int64_t>(buf.size()));
    if (!PReadAll(fd_, buf.data(), n, position)) ThrowFileError(false, name_, "Cannot read temporary file");
    if (!PWriteAll(dst.fd_, buf.data(), n, position)) ThrowFileError(true, dst.name_, "Cannot write temporary file");
    position += n;
    size -= n;
  }
}

// ===========================================================================
// TIEBitmap: life cycle

TIEBitmap::TIEBitmap() : fileBuffer_(std::make_unique<TIEFileBuffer>()) {
  // The threshold is fixed here for the life of the image. SetFileThreshold changes it for the
  // allocations that follow.
  fileThreshold_ = IEFileThreshold != -1 ? IEFileThreshold : AutomaticFileThreshold(GetFreePhysicalMemory());
}

TIEBitmap::TIEBitmap(int width, int height, TIEPixelLayout layout) : TIEBitmap() {
  Allocate(width, height, layout);
}

TIEBitmap::~TIEBitmap() { FreeImage(true); }

// RestoreTBitmapFormat runs while tbitmap_ still points at the wrapped bitmap. Only a platform
// bitmap owned by this image is deleted. Location, layout, isAlpha_ and the threshold stay as they
// were; the zero bit count makes the picture read as empty.
void TIEBitmap::FreeImage(bool freeAlpha) {
  RestoreTBitmapFormat();
  currentRow_ = nullptr;
  extraRows_.clear();
  fileBuffer_->Close();
  block_.Reset();
  alignedStart_ = nullptr;
  if (tbitmap_ != nullptr && !tbitmapNotOwned_) delete tbitmap_;
  tbitmap_ = nullptr;
  rowCache_.clear();
  platformPalette_.clear();
  palette_.reset();
  paletteLength_ = 0;
  width_ = height_ = bitsPerPixel_ = channels_ = rowLength_ = 0;
  full_ = false;
  tbitmapNotOwned_ = false;
  memoryNotOwned_ = false;
  if (freeAlpha) alpha_.reset();
}

bool TIEBitmap::IsEmpty() {
  // A wrapped bitmap is re-read only once the caller has changed it: after an
  // empty allocation over an unchanged one the picture stays empty.
  if (location_ == ieTBitmap && tbitmap_ != nullptr && tbitmap_->ChangeCounter() != rowCacheCounter_) SyncTBitmap();
  // ieNoFormat has a bit count of 0, so a picture in that layout always reads as empty, whatever
  // its size.
  return width_ == 0 || height_ == 0 || rowLength_ == 0 || bitsPerPixel_ == 0;
}

void TIEBitmap::SetConversionColors(int v) { conversionColors_ = std::clamp(v, 2, 256); }

// The row length is 0 whenever either side is 0. Otherwise CalcRowLength computes it from the
// width, the bit count and rowAlign_.
void TIEBitmap::RecomputeGeometry() {
  bitsPerPixel_ = IELayoutBitsPerPixel(layout_);
  channels_ = IELayoutChannels(layout_);
  rowLength_ = (width_ > 0 && height_ > 0) ? static_cast<int>(CalcRowLength(width_, bitsPerPixel_, rowAlign_)) : 0;
}

// ===========================================================================
// Allocation

void TIEBitmap::Allocate(int width, int height, TIEPixelLayout layout) {
  // PictureSizeAllowed is consulted only for positive sizes. An empty request never throws here.
  if (width > 0 && height > 0 && !PictureSizeAllowed(width, height))
    throw EOutOfResources("Picture too large");
  // A caller's wrapped bitmap is not freed: only its alpha channel and mapped rows go. Releasing
  // those rows can throw EWriteError.
  if (tbitmap_ != nullptr && tbitmapNotOwned_) {
    alpha_.reset();
    ReleaseMappedRows();
    // The caller's bitmap is reused, but the old geometry goes: an empty
    // request (ieNoFormat too) leaves an empty picture.
    bitsPerPixel_ = channels_ = rowLength_ = 0;
  } else {
    FreeImage(true);
  }
  // A negative side is kept as 0: callers size buffers from GetWidth and
  // GetHeight, where -3 would turn into a huge unsigned count.
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  layout_ = layout;
  AllocateStep();
}

void TIEBitmap::AllocateStep() {
  full_ = false;
  // An empty picture keeps the size and layout asked for; its bit count stays
  // 0, so it reads empty.
  if (width_ <= 0 || height_ <= 0 || layout_ == ieNoFormat) return;
  if (layout_ == iePalette8) {
    // A palette that already exists is reused, as happens on the wrapped-bitmap path, which does
    // not free it. A new palette is 256 black entries.
    if (!palette_) palette_.reset(new TIERGB[256]());
    paletteLength_ = 256;
  }
  RecomputeGeometry();
  const int64_t size = int64_t(rowLength_) * height_;
  // The threshold picks between file and memory, while ieTBitmap is left alone. Example with a
  // 33554432-byte threshold: 4000 x 3000 ieRGB24 with 12000-byte rows is 36000000 bytes, so it
  // goes to a temporary file. A picture exactly at the threshold keeps its current place.
  if (location_ == ieTempFile && size < fileThreshold_) location_ = ieInMemory;
  if (location_ == ieInMemory && size > fileThreshold_) location_ = ieTempFile;
  if (location_ == ieTempFile && !fileBuffer_->AllocateFile("IMG", size)) location_ = ieInMemory;
  if (location_ == ieInMemory) {
    // 32 bytes to spare past the last row, for loops that read whole words.
    try {
      // On failure the image is freed, but the alpha channel is kept, and the error is rethrown
      // with a fixed message.
      block_ = TPixelMemory(static_cast<size_t>(size) + 32);
    } catch (const EOutOfResources&) {
      FreeImage(false);
      throw EOutOfResources("Out of memory");
    }
    memoryNotOwned_ = false;
    alignedStart_ = block_.Data();
  } else if (location_ == ieTBitmap) {
    AllocateAtTBitmap();
  }
  full_ = false;
}

// The 1-bit palette is black at index 0 and white at index 1, so a set bit means white. ieGray16
// is given 8-bit rows; every other layout gets 24-bit rows.
void TIEBitmap::SetPlatformFormatFor(TIEPixelLayout layout) {
  switch (layout) {
    case ieBW1:
      tbitmap_->SetPixelFormat(pf1bit);
      tbitmap_->SetPalette({TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}});
      break;
    case iePalette8:
    case ieGray8:
    case ieGray16: tbitmap_->SetPixelFormat(pf8bit); break;
    default: tbitmap_->SetPixelFormat(pf24bit); break;
  }
}

void TIEBitmap::AllocateAtTBitmap() {
  if (!(tbitmap_ != nullptr && tbitmapNotOwned_)) {
    if (tbitmap_ == nullptr) {
      tbitmap_ = new TBitmap();
      tbitmapNotOwned_ = false;
    }
  }
  // Every allocation starts from a 1 x 1 bitmap in the device format, a
  // caller's wrapped bitmap too, whatever format it had.
  tbitmap_->SetSize(1, 1);
  tbitmap_->SetPixelFormat(pfDevice);
  // Layouts a platform bitmap cannot hold are refused here, the picture
  // already freed and the bitmap left 1 x 1 in the device format.
  if (const char* msg = IENotAtTBitmapMessage(layout_)) throw EInvalidGraphicOperation(msg);
  SetPlatformFormatFor(layout_);
  // ieGray16 is stored as ieGray8, and the geometry is recomputed so the row length matches the
  // 8-bit rows.
  if (layout_ == ieGray16) {
    layout_ = ieGray8;
    RecomputeGeometry();
  }
  // Decoders that stop early leave rows unwritten: those read black, never
  // what a block reused from an earlier picture held. A fresh block costs no
  // fill pass.
  tbitmap_->AllocateZeroed(width_, height_, tbitmap_->PixelFormat());
  // With a grey ramp, SyncTBitmap's IsGreyRamp test maps the bitmap back to ieGray8 rather than to
  // iePalette8.
  if (layout_ == ieGray8) tbitmap_->SetPalette(GreyRamp());
  if (layout_ == iePalette8) {
    // Start from the platform bitmap's own palette.
    const auto& pal = tbitmap_->Palette();
    for (int i = 0; i < 256; ++i)
      palette_[i] = i < int(pal.size()) ? TIERGB{pal[i].rgbBlue, pal[i].rgbGreen, pal[i].rgbRed} : TIERGB{};
  } else {
    palette_.reset();
    paletteLength_ = 0;
  }
  // The palette snapshot and the change counter recorded by BuildRowCache are what SyncTBitmap
  // compares against to notice changes made by the caller.
  platformPalette_ = tbitmap_->Palette();
  BuildRowCache();
}

// Stores one scanline pointer per row, as they are now. These pointers go stale when the platform
// bitmap reallocates; the recorded ChangeCounter is how GetScanline and SyncTBitmap find that out.
void TIEBitmap::BuildRowCache() {
  rowCache_.clear();
  if (tbitmap_ == nullptr) return;
  const int h = tbitmap_->Height();
  rowCache_.resize(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) rowCache_[size_t(y)] = tbitmap_->ScanLine(y);
  rowCacheCounter_ = tbitmap_->ChangeCounter();
}

// ===========================================================================
// Platform bitmap synchronisation

void TIEBitmap::SyncTBitmap() {
  if (location_ != ieTBitmap || tbitmap_ == nullptr) return;
  TBitmap& b = *tbitmap_;
  const bool moved = b.ChangeCounter() != rowCacheCounter_;
  const bool paletteChanged = b.Palette() != platformPalette_;
  // The function returns early only when the counter, the palette, the size and the cache length
  // all still match.
  if (!moved && !paletteChanged && b.Width() == width_ && b.Height() == height_ &&
      int(rowCache_.size()) == b.Height())
    return;

  TIEPixelLayout l;
  switch (b.PixelFormat()) {
    case pf1bit: l = ieBW1; break;
    // An 8-bit bitmap reads as grey when this is an alpha plane, or when every palette entry i is
    // (i, i, i). A single entry that differs makes it iePalette8.
    case pf8bit: l = (isAlpha_ || IsGreyRamp(b.Palette())) ? ieGray8 : iePalette8; break;
    case pf24bit: l = ieRGB24; break;
    // 4, 15, 16 and 32-bit rows have no container layout of the same row
    // length: the picture shows as empty until SetPixelFormat converts it.
    default: l = ieNoFormat; break;
  }
  if (b.Width() != width_ || b.Height() != height_ || l != layout_) {
    width_ = b.Width();
    height_ = b.Height();
    layout_ = l;
    RecomputeGeometry();
    if (l == ieNoFormat) bitsPerPixel_ = rowLength_ = 0;
    // After a size change the alpha plane is reallocated to the new size; its contents are then
    // undefined.
    if (alpha_ && (alpha_->GetWidth() != width_ || alpha_->GetHeight() != height_))
      alpha_->Allocate(width_, height_, ieGray8);
    BuildRowCache();
  } else if (moved || int(rowCache_.size()) != height_ ||
             (height_ > 0 && !rowCache_.empty() && rowCache_[0] != b.ScanLine(0))) {
    BuildRowCache();
  }
  if (layout_ == iePalette8) {
    if (!palette_) palette_.reset(new TIERGB[256]());
    paletteLength_ = 256;
    const auto& pal = b.Palette();
    // Platform entries are copied over the 256-entry palette. Entries beyond the platform
    // palette's length keep their earlier values.
    for (int i = 0; i < int(pal.size()) && i < 256; ++i) palette_[i] = TIERGB{pal[i].rgbBlue, pal[i].rgbGreen, pal[i].rgbRed};
  } else if (palette_) {
    palette_.reset();
    paletteLength_ = 0;
  }
  platformPalette_ = b.Palette();
  rowCacheCounter_ = b.ChangeCounter();
}

// Only 1, 4 and 8-bit platform bitmaps take a palette. The entry count is capped at two to the bit
// count, so a 256-entry palette written to a 1-bit bitmap gives 2 entries. The snapshot taken
// afterwards stops SyncTBitmap from treating this write as an outside change.
void TIEBitmap::SyncPalette() {
  if (location_ != ieTBitmap || tbitmap_ == nullptr || paletteLength_ == 0 || !palette_) return;
  const TPixelFormat pf = tbitmap_->PixelFormat();
  if (pf != pf1bit && pf != pf4bit && pf != pf8bit) return;
  const int n = std::min(paletteLength_, 1 << BitsOfPixelFormat(pf));
  std::vector<TRGBQuad> pal(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) pal[size_t(i)] = TRGBQuad{palette_[i].b, palette_[i].g, palette_[i].r, 0};
  tbitmap_->SetPalette(pal);
  platformPalette_ = tbitmap_->Palette();
}

// Each of these getters synchronises first, so size or format changes a caller made to a wrapped
// bitmap show up at once.
int TIEBitmap::GetWidth() {
  SyncTBitmap();
  return width_;
}
int TIEBitmap::GetHeight() {
  SyncTBitmap();
  return height_;
}
int TIEBitmap::GetBitCount() {
  SyncTBitmap();
  return bitsPerPixel_;
}
TIEPixelLayout TIEBitmap::GetPixelFormat() {
  SyncTBitmap();
  return layout_;
}
int TIEBitmap::GetRowLength() {
  SyncTBitmap();
  return rowLength_;
}

// ===========================================================================
// Row access

void TIEBitmap::ReleaseCurrentRow() {
  if (currentRow_ == nullptr) return;
  uint8_t* p = currentRow_;
  // The pointer is cleared before the release. If the write-back throws, a later call does not try
  // to release the same block again.
  currentRow_ = nullptr;
  fileBuffer_->ReleaseBlock(p);
}

uint8_t* TIEBitmap::GetScanline(int row) {
  switch (location_) {
    case ieInMemory:
      if (alignedStart_ == nullptr || row < 0 || row >= height_) return nullptr;
      // In memory, rows lie bottom-up. With height 3 and rows of 12 bytes, row 0 is at offset 24
      // and row 2 at offset 0.
      return alignedStart_ + int64_t(rowLength_) * (height_ - 1 - row);
    case ieTempFile:
      if (!fileBuffer_->IsOpen() || row < 0 || row >= height_) return nullptr;
      // At ieTempFile the previous current row is released first, and written back when Access has
      // bit 1. That is why only one pointer from GetScanline stays valid at a time.
      ReleaseCurrentRow();
      currentRow_ = fileBuffer_->MapBlock(Access, rowLength_, int64_t(row) * rowLength_);
      return currentRow_;
    case ieTBitmap:
      if (tbitmap_ != nullptr && tbitmap_->ChangeCounter() != rowCacheCounter_) SyncTBitmap();
      if (row < 0 || row >= int(rowCache_.size())) return nullptr;
      return rowCache_[size_t(row)];
  }
  return nullptr;
}

uint8_t* TIEBitmap::MapExtraRow(int row) {
  // Away from a temporary file, the row is simply the GetScanline pointer and is not recorded, so
  // ReleaseExtraRow does nothing there.
  if (location_ != ieTempFile) return GetScanline(row);
  if (!fileBuffer_->IsOpen() || row < 0 || row >= height_) return nullptr;
  uint8_t* p = fileBuffer_->MapBlock(Access, rowLength_, int64_t(row) * rowLength_);
  extraRows_.push_back(p);
  return p;
}

void TIEBitmap::ReleaseExtraRow(int listIndex) {
  if (location_ != ieTempFile || listIndex < 0 || listIndex >= int(extraRows_.size())) return;
  uint8_t* p = extraRows_[size_t(listIndex)];
  // Erasing an entry shifts every later entry's index down by one, so callers holding several
  // extra rows must release them with that in mind.
  extraRows_.erase(extraRows_.begin() + listIndex);
  fileBuffer_->ReleaseBlock(p);
}

// Attempts every release, current row first and then the extra rows newest first, and raises one
// EWriteError only after all of them.
void TIEBitmap::ReleaseMappedRows() {
  bool failed = false;
  try {
    ReleaseCurrentRow();
  } catch (const EWriteError&) {
    failed = true;
  }
  while (!extraRows_.empty()) {
    uint8_t* p = extraRows_.back();
    extraRows_.pop_back();
    try {
      fileBuffer_->ReleaseBlock(p);
    } catch (const EWriteError&) {
      failed = true;
    }
  }
  if (failed) throw EWriteError("Cannot write temporary file " + fileBuffer_->FileName().string());
}

// ===========================================================================
// Palette

TIERGB TIEBitmap::GetPaletteEntry(int index) {
  if (location_ == ieTBitmap) SyncTBitmap();
  if (palette_ && index >= 0 && index < paletteLength_) return palette_[index];
  return TIERGB{};
}

void TIEBitmap::SetPaletteEntry(int index, uint32_t packed) {
  // With no palette, as in any layout other than iePalette8, the call does nothing. Otherwise the
  // change is also pushed to a wrapped platform bitmap through SyncPalette.
  if (!palette_ || index < 0 || index >= paletteLength_) return;
  palette_[index] = TIERGB::FromPacked(packed);
  SyncPalette();
}

int TIEBitmap::GetPaletteLength() {
  if (location_ == ieTBitmap) SyncTBitmap();
  return paletteLength_;
}

// ===========================================================================
// Storage places

namespace {

bool NeedsTurning(TPixelFormat pf) { return pf == pf4bit || pf == pf15bit || pf == pf16bit || pf == pf32bit; }

// Turns a 4, 15, 16 or 32-bit bitmap into 8 or 24 bits in place; the fourth
// bytes of 32 bits are handed back.
std::vector<uint8_t> TurnForWrapping(TBitmap& b) {
  std::vector<uint8_t> fourth;
  const TPixelFormat pf = b.PixelFormat();
  if (pf == pf32bit) {
    const int w = b.Width(), h = b.Height();
    fourth.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = b.ScanLine(y);
      for (int x = 0; x < w; ++x) fourth[size_t(y) * w + x] = row[4 * x + 3];
    }
  }
  b.SetPixelFormat(pf == pf4bit ? pf8bit : pf24bit);
  return fourth;
}

}  // namespace

void TIEBitmap::RestoreTBitmapFormat() {
  if (wrappedFormat_ < 0) return;
  const TPixelFormat original = TPixelFormat(wrappedFormat_);
  // The mark is cleared before any step that can throw, so the restore is attempted only once.
  wrappedFormat_ = -1;
  if (tbitmap_ == nullptr || !tbitmapNotOwned_ || location_ != ieTBitmap) return;
  TBitmap& b = *tbitmap_;
  const TPixelFormat turned = original == pf4bit ? pf8bit : pf24bit;
  // If an operation has since changed the row format or the layout, the bitmap keeps that result
  // and is not turned back.
  if (b.PixelFormat() != turned || layout_ != wrappedLayout_) return;  // the operation chose another layout
  ReleaseMappedRows();
  const bool withAlpha = original == pf32bit && alpha_ && alpha_->GetWidth() == b.Width() &&
                         alpha_->GetHeight() == b.Height();
  std::vector<uint8_t> fourth;
  if (withAlpha) {
    const int w = b.Width(), h = b.Height();
    fourth.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
      const uint8_t* a = alpha_->GetScanline(y);
      // Alpha 255 (opaque) becomes byte 0, and alpha 0 becomes 255: the inverse of
      // AdoptTurnedBitmap.
      for (int x = 0; x < w; ++x) fourth[size_t(y) * w + x] = uint8_t(255 - a[x]);
    }
  }
  b.SetPixelFormat(original);
  if (withAlpha) {
    const int w = b.Width(), h = b.Height();
    for (int y = 0; y < h; ++y) {
      uint8_t* row = b.ScanLine(y);
      for (int x = 0; x < w; ++x) row[4 * x + 3] = fourth[size_t(y) * w + x];
    }
  }
  if (original == pf32bit) alpha_.reset();  // it is in the bitmap now
  b.Changed();
}

// Before a view is taken: freeFirst frees the whole image. Otherwise the old
// pixels still go (nothing else would free them), but the palette, the alpha
// channel and the Full mark stay as they were.
void TIEBitmap::FreeUnderView(bool freeFirst) {
  if (freeFirst) {
    FreeImage(true);
    return;
  }
  // The palette is moved out because FreeImage resets it, and is put back after the free.
  std::unique_ptr<TIERGB[]> palette = std::move(palette_);
  const int paletteLength = paletteLength_;
  const bool full = full_;
  FreeImage(false);
  palette_ = std::move(palette);
  paletteLength_ = paletteLength;
  full_ = full;
}

void TIEBitmap::EncapsulateTBitmap(TBitmap* bitmap, bool freeFirst) {
  if (bitmap == nullptr) {
    if (freeFirst) FreeImage(true);
    return;
  }
  // Wrapping the same caller bitmap again without freeFirst keeps the current state and only
  // re-synchronises. Any other bitmap first frees this picture, which also restores a previously
  // turned bitmap.
  const bool same = bitmap == tbitmap_ && tbitmapNotOwned_ && !freeFirst;
  if (!same) FreeUnderView(freeFirst);
  // Rows no layout can share are turned first (and put back by RestoreTBitmapFormat).
  std::vector<uint8_t> fourth;
  int turnedFrom = -1;
  if (NeedsTurning(bitmap->PixelFormat())) {
    turnedFrom = int(bitmap->PixelFormat());
    fourth = TurnForWrapping(*bitmap);
  }
  if (same) {
    SyncTBitmap();
    AdoptTurnedBitmap(turnedFrom, fourth);
    return;
  }
  width_ = bitmap->Width();
  height_ = bitmap->Height();
  // The layout is set here only for 1 and 24 bits. For an 8-bit bitmap the choice between grey and
  // palette is left to SyncTBitmap.
  if (bitmap->PixelFormat() == pf1bit) layout_ = ieBW1;
  if (bitmap->PixelFormat() == pf24bit) layout_ = ieRGB24;
  RecomputeGeometry();
  location_ = ieTBitmap;
  tbitmap_ = bitmap;
  tbitmapNotOwned_ = true;
  BuildRowCache();
  platformPalette_.clear();
  // The inverted counter can never match, and the cleared palette snapshot makes the palette
  // compare as changed, so the SyncTBitmap that follows re-reads everything.
  rowCacheCounter_ = ~bitmap->ChangeCounter();  // the next query derives the layout
  SyncTBitmap();
  AdoptTurnedBitmap(turnedFrom, fourth);
}

// Records the format and the layout that RestoreTBitmapFormat needs. The fourth bytes go into the
// alpha channel as 255 - byte, so 0 gives 255 and 200 gives 55. Full is set only when every byte
// was 0.
void TIEBitmap::AdoptTurnedBitmap(int turnedFrom, const std::vector<uint8_t>& fourth) {
  if (turnedFrom < 0) return;
  wrappedFormat_ = turnedFrom;
  wrappedLayout_ = layout_;
  if (fourth.empty() || width_ <= 0 || height_ <= 0) return;
  TIEBitmap* alpha = GetAlphaChannel();
  if (alpha == nullptr) return;
  bool opaque = true;
  for (int y = 0; y < height_; ++y) {
    uint8_t* a = alpha->GetScanline(y);
    for (int x = 0; x < width_; ++x) {
      a[x] = uint8_t(255 - fourth[size_t(y) * width_ + x]);
      opaque = opaque && a[x] == 255;
    }
  }
  alpha->SetFull(opaque);
}

// The buffer is taken as this image's pixels with no size check and no copy. The location becomes
// ieInMemory whatever the threshold, and memoryNotOwned_ keeps the buffer from being freed as
// owned memory.
void TIEBitmap::EncapsulateMemory(void* buffer, int width, int height, TIEPixelLayout layout, bool freeFirst) {
  if (buffer == nullptr) {
    if (freeFirst) FreeImage(true);
    return;
  }
  FreeUnderView(freeFirst);
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  layout_ = layout;
  RecomputeGeometry();
  // A view brings no palette of its own: a freed image has none, one that was
  // not freed first keeps the palette it had.
  location_ = ieInMemory;
  memoryNotOwned_ = true;
  alignedStart_ = static_cast<uint8_t*>(buffer);
}

void TIEBitmap::MoveImageTo(TIEBitmap& dst) {
  if (&dst == this) return;
  // The destination is freed first. The platform bitmap pointer is handed over together with its
  // ownership flag, and it is cleared here, so only the destination can delete it.
  dst.FreeImage(true);
  dst.width_ = width_;
  dst.height_ = height_;
  dst.bitsPerPixel_ = bitsPerPixel_;
  dst.channels_ = channels_;
  dst.currentRow_ = currentRow_;
  dst.rowLength_ = rowLength_;
  dst.layout_ = layout_;
  dst.palette_ = std::move(palette_);
  dst.paletteLength_ = paletteLength_;
  dst.alpha_ = std::move(alpha_);
  dst.isAlpha_ = isAlpha_;
  dst.alignedStart_ = alignedStart_;
  dst.block_ = std::move(block_);
  dst.tbitmap_ = tbitmap_;
  dst.location_ = location_;
  dst.full_ = full_;
  dst.tbitmapNotOwned_ = tbitmapNotOwned_;
  dst.memoryNotOwned_ = memoryNotOwned_;
  dst.rowCache_ = std::move(rowCache_);
  dst.rowCacheCounter_ = rowCacheCounter_;
  dst.platformPalette_ = std::move(platformPalette_);
  dst.fileBuffer_ = std::move(fileBuffer_);
  dst.extraRows_ = std::move(extraRows_);
  dst.bwConversion_ = bwConversion_;
  dst.rowAlign_ = rowAlign_;

  // A fresh buffer is needed because the old one now belongs to the destination, and FreeImage and
  // GetScanline dereference fileBuffer_ without checking it.
  fileBuffer_ = std::make_unique<TIEFileBuffer>();
  extraRows_.clear();
  rowCache_.clear();
  platformPalette_.clear();
  currentRow_ = nullptr;
  palette_.reset();
  paletteLength_ = 0;
  alpha_.reset();
  alignedStart_ = nullptr;
  block_.Reset();
  tbitmap_ = nullptr;
  width_ = height_ = bitsPerPixel_ = channels_ = rowLength_ = 0;
  layout_ = ieNoFormat;
  full_ = false;
  tbitmapNotOwned_ = memoryNotOwned_ = false;
}

void TIEBitmap::CopyRowsFrom(TIEBitmap& src) {
  // The source is only read and the destination only written, so at ieTempFile no source row is
  // written back and no destination row is read before it is overwritten.
  TIEAccessGuard gs(&src, 1), gd(this, 2);
  // Copies the smaller height and the shorter row. Each GetScanline releases the previous row of
  // the same image, so the last rows are released explicitly afterwards.
  const int h = std::min(height_, src.height_);
  const int n = std::min(rowLength_, src.rowLength_);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src.GetScanline(y);
    uint8_t* d = GetScanline(y);
    if (s != nullptr && d != nullptr) std::memcpy(d, s, static_cast<size_t>(n));
  }
  src.ReleaseMappedRows();
  ReleaseMappedRows();
}

void TIEBitmap::SetLocation(TIEStorageLocation newLocation) {
  if (newLocation == location_) return;
  if (newLocation == ieTBitmap) {
    // An empty picture in a refused layout may still move. Only a non-empty one throws.
    if (const char* msg = IENotAtTBitmapMessage(layout_); msg != nullptr && !IsEmpty())
      throw EInvalidGraphicOperation(msg);
    // A platform bitmap holds grey in 8 bits: convert instead of copying raw words.
    if (layout_ == ieGray16 && !IsEmpty()) SetPixelFormat(ieGray8);
  }
  ReleaseMappedRows();
  // The temporary image holds the picture while it is reallocated at the new place. On any failure
  // the picture is moved back and the old location restored.
  TIEBitmap tmp;
  const TIEStorageLocation oldLocation = location_;
  MoveImageTo(tmp);
  try {
    location_ = newLocation;
    // AllocateStep's threshold rule still applies: asking for ieTempFile for fewer bytes than the
    // threshold ends in memory, and asking for ieInMemory above it ends in a file.
    Allocate(tmp.width_, tmp.height_, tmp.layout_);
    CopyRowsFrom(tmp);
  } catch (...) {
    tmp.MoveImageTo(*this);
    location_ = oldLocation;
    throw;
  }
  // Allocate has dropped the palette entries and the alpha channel, so both are copied back from
  // the temporary image here.
  for (int i = 0; i < paletteLength_ && i < tmp.paletteLength_; ++i) palette_[i] = tmp.palette_[i];
  SyncPalette();
  isAlpha_ = tmp.isAlpha_;
  alpha_ = std::move(tmp.alpha_);
}

TBitmap* TIEBitmap::GetTBitmap() {
  SetLocation(ieTBitmap);
  // An empty picture that has no platform bitmap gets a new, empty one owned by this image.
  if (tbitmap_ == nullptr) {
    tbitmap_ = new TBitmap();
    tbitmapNotOwned_ = false;
    BuildRowCache();
  }
  SyncTBitmap();
  return tbitmap_;
}

// Moves the picture over a platform bitmap as a side effect, which throws for the layouts
// SetLocation refuses.
TCanvas& TIEBitmap::GetCanvas() { return GetTBitmap()->Canvas(); }
