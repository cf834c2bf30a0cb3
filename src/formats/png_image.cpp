#include "formats/png_image.h"

#include <png.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csetjmp>
#include <cstring>
#include <ctime>
#include <exception>

#include "platform/canvas.h"
#include "platform/exceptions.h"
#include "platform/limits.h"
#include "platform/streams.h"

namespace {

constexpr const char* kNotPng = "Is not a valid PNG !";
constexpr const char* kNoInfo = "Failed to Create info struct";
constexpr double kScreenGamma = 2.2;
constexpr double kDefaultFileGamma = 0.45455;
constexpr int64_t kProgressIntervalMs = 101;

// The time of the last row progress report (0 at start), shared by every read
// and write: rows report at most once per 101 ms across all of them.
std::atomic<int64_t> gLastProgressReport{0};

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// True when a row may report now; the time is then remembered.
bool RowProgressDue() {
  const int64_t now = NowMs();
  if (now - gLastProgressReport.load() < kProgressIntervalMs) return false;
  gLastProgressReport = now;
  return true;
}

// What the library callbacks share with the code that drives the library. An
// error inside a callback is kept (message, or the C++ exception itself) and
// the library is left through its own error path, so that no C++ exception
// ever crosses the library's C frames.
struct TPngIO {
  TStream* stream = nullptr;
  char message[256] = {};
  std::exception_ptr pending;
  std::function<void(int row, int pass)> rowHandler;
  std::function<void(int row)> progress;
};

void OnLibraryError(png_structp png, png_const_charp message) {
  auto* io = static_cast<TPngIO*>(png_get_error_ptr(png));
  if (io && io->message[0] == 0) std::strncpy(io->message, message ? message : "PNG library error", 255);
  png_longjmp(png, 1);
}

void OnLibraryWarning(png_structp, png_const_charp) {
  // Warnings (unknown ancillary chunks, odd gamma...) do not stop a read.
}

void ReadData(png_structp png, png_bytep data, size_t length) {
  auto* io = static_cast<TPngIO*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    io->stream->ReadBuffer(data, int64_t(length));
  } catch (...) {
    io->pending = std::current_exception();
    failed = true;
  }
  if (failed) png_error(png, "Read error");
}

void WriteData(png_structp png, png_bytep data, size_t length) {
  auto* io = static_cast<TPngIO*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    io->stream->WriteBuffer(data, int64_t(length));
  } catch (...) {
    io->pending = std::current_exception();
    failed = true;
  }
  if (failed) png_error(png, "Write error");
}

void FlushData(png_structp) {}

void RowDone(png_structp png, png_uint_32 row, int pass) {
  auto* io = static_cast<TPngIO*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    // The progress report, when there is one, takes the owner's place.
    if (io->progress)
      io->progress(int(row));
    else if (io->rowHandler)
      io->rowHandler(int(row), pass);
  } catch (...) {
    io->pending = std::current_exception();
    failed = true;
  }
  if (failed) png_error(png, "Stopped");
}

// The error of a library run: the callback's own exception when there was
// one, else the library's message.
[[noreturn]] void ThrowLibraryError(const TPngIO& io) {
  if (io.pending) std::rethrow_exception(io.pending);
  throw EInvalidGraphic(io.message[0] ? io.message : "PNG library error");
}

// Walks the chunks from the stream's position (just after the signature) to
// IEND and refuses a chunk whose length runs past the data: the library would
// otherwise allocate what a damaged length field claims before finding out.
void CheckChunkLengths(TStream& stream) {
  const int64_t start = stream.Position();
  const int64_t size = stream.Size();
  int64_t at = start;
  for (;;) {
    uint8_t head[8];
    stream.SetPosition(at);
    if (stream.Read(head, 8) != 8) break;  // the library reports the missing end itself
    const int64_t length = int64_t(head[0]) << 24 | int64_t(head[1]) << 16 | int64_t(head[2]) << 8 | head[3];
    if (length > 0x7FFFFFFF || at + 12 + length > size) {
      stream.SetPosition(start);
      throw EInvalidGraphic("PNG chunk longer than the file");
    }
    if (std::memcmp(head + 4, "IEND", 4) == 0) break;
    at += 12 + length;
  }
  stream.SetPosition(start);
}

std::string Trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

}  // namespace

int64_t PngLastProgressReport() { return gLastProgressReport.load(); }
void SetPngLastProgressReport(int64_t ms) { gLastProgressReport = ms; }

// --- Reading -------------------------------------------------------------------------

// Everything a read finds, kept apart until the read has succeeded.
struct TPngReadState {
  TPngIO io;
  png_structp png = nullptr;
  png_infop info = nullptr;

  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0, interlace = 0, compression = 0, filter = 0;
  int channels = 0, rowBytes = 0, passes = 0;
  double fileGamma = 0;
  bool hasBackground = false;
  TColor background = 0;
  int paletteCount = 0;
  std::array<TPngPaletteEntry, 256> palette{};
  std::vector<std::string> texts;
  std::string title, author, description;
  bool hasTitle = false, hasAuthor = false, hasDescription = false;
  bool hasTime = false;
  TPngTime time;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t*> rows;

  ~TPngReadState() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }

  // Reads the header and sets up the transformations; false when the
  // library failed.
  bool ReadHeader(bool expandToRGB, size_t chunkLimit) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_sig_bytes(png, 4);
    png_set_read_fn(png, &io, ReadData);
    // A chunk can be no longer than the file holds, and a compressed one
    // inflates to at most the larger of that and 8 MB: long text and profile
    // chunks of valid files load, while a length field claiming gigabytes is
    // refused before anything that size is allocated.
    png_set_chunk_malloc_max(png, chunkLimit);
    png_read_info(png, info);

    png_textp text = nullptr;
    int count = 0;
    png_get_text(png, info, &text, &count);
    for (int i = 0; i < count; ++i) {
      const std::string key = text[i].key ? text[i].key : "";
      // International text chunks hold their length in a field of their own.
      const size_t length =
          text[i].compression >= PNG_ITXT_COMPRESSION_NONE ? text[i].itxt_length : text[i].text_length;
      const std::string value = text[i].text ? std::string(text[i].text, length) : std::string();
      texts.push_back(key + "=" + value);
      if (CompareText(key, "Title") == 0) title = value, hasTitle = true;
      if (CompareText(key, "Author") == 0) author = value, hasAuthor = true;
      if (CompareText(key, "Description") == 0) description = value, hasDescription = true;
    }

    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, &compression, &filter);

    png_color_16p bkgd = nullptr;
    if (png_get_bKGD(png, info, &bkgd) && bkgd) {
      hasBackground = true;
      if (bitDepth == 16) {
        background = RGB(uint8_t(bkgd->red >> 8), uint8_t(bkgd->green >> 8), uint8_t(bkgd->blue >> 8));
      } else if ((colorType & PNG_COLOR_MASK_COLOR) || bitDepth == 8) {
        background = RGB(uint8_t(bkgd->red), uint8_t(bkgd->green), uint8_t(bkgd->blue));
      } else {
        const int g = bkgd->gray;
        const uint8_t v = bitDepth == 1 ? (g ? 255 : 0) : bitDepth == 2 ? uint8_t(g * 85) : uint8_t(g * 17);
        background = RGB(v, v, v);
      }
    }

    if (colorType == PNG_COLOR_TYPE_PALETTE) {
      if (expandToRGB) {
        png_set_palette_to_rgb(png);
      } else if (bitDepth == 8) {
        png_colorp entries = nullptr;
        int n = 0;
        if (png_get_PLTE(png, info, &entries, &n) && entries) {
          paletteCount = std::min(n, 256);
          for (int i = 0; i < paletteCount; ++i)
            palette[size_t(i)] = TPngPaletteEntry{entries[i].red, entries[i].green, entries[i].blue};
        }
      }
    }
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (expandToRGB && (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA))
      png_set_gray_to_rgb(png);

    double gamma = 0;
    fileGamma = png_get_gAMA(png, info, &gamma) ? gamma : kDefaultFileGamma;
    png_set_gamma(png, kScreenGamma, fileGamma);

    png_set_invert_alpha(png);
    png_set_packing(png);
    // Samples of 16 bits are reduced to 8: the bitmaps take one byte per sample.
    if (bitDepth == 16) png_set_strip_16(png);
    if (interlace == PNG_INTERLACE_ADAM7) passes = png_set_interlace_handling(png);

    png_read_update_info(png, info);
    rowBytes = int(png_get_rowbytes(png, info));
    channels = png_get_channels(png, info);
    // The rows now hold the transformed samples: describe them so, so that
    // writing the image again makes a consistent file.
    colorType = png_get_color_type(png, info);
    bitDepth = png_get_bit_depth(png, info);
    return true;
  }

  bool ReadImage() {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows.data());
    png_read_end(png, info);
    png_timep t = nullptr;
    if (png_get_tIME(png, info, &t) && t) {
      hasTime = true;
      time = TPngTime{t->year, t->month, t->day, t->hour, t->minute, t->second};
    }
    return true;
  }
};

void TPngImage::Progress(TProgressStage stage, int percent, const std::string& message) {
  if (OnProgress) OnProgress(this, stage, percent, message);
}

void TPngImage::LoadFromStream(TStream& stream) {
  uint8_t signature[4];
  stream.ReadBuffer(signature, 4);
  if (png_sig_cmp(signature, 0, 4) != 0) throw Exception(kNotPng);
  {
    // The rest of the signature, then the chunk walk; back to where the
    // library expects to start.
    const int64_t afterFour = stream.Position();
    stream.SetPosition(afterFour + 4);
    CheckChunkLengths(stream);
    stream.SetPosition(afterFour);
  }

  TPngReadState st;
  st.io.stream = &stream;
  st.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st.io, OnLibraryError, OnLibraryWarning);
  if (!st.png) return;
  Progress(TProgressStage::psStarting, 0, "Start PNG read");
  st.info = png_create_info_struct(st.png);
  if (!st.info) throw Exception(kNoInfo);
  st.io.rowHandler = ReadRowHandler;
  constexpr int64_t kInflatedChunkLimit = 8000000;
  const size_t chunkLimit = size_t(std::max(stream.Remaining(), kInflatedChunkLimit)) + 1;
  if (!st.ReadHeader(ExpandToRGB, chunkLimit)) ThrowLibraryError(st.io);

  if (!PictureSizeAllowed(st.width, st.height))
    throw EInvalidGraphic("PNG picture too large: " + std::to_string(st.width) + " x " + std::to_string(st.height));
  int64_t bytes = 0;
  if (!CheckedMul(st.rowBytes, st.height, bytes) || st.rowBytes <= 0) throw EInvalidGraphic("Invalid PNG row size");
  st.pixels.resize(size_t(bytes));
  st.rows.resize(st.height);
  for (png_uint_32 y = 0; y < st.height; ++y) st.rows[y] = st.pixels.data() + size_t(y) * size_t(st.rowBytes);

  if (OnProgress) {
    const int h = int(st.height);
    st.io.progress = [this, h](int row) {
      if (RowProgressDue()) Progress(TProgressStage::psRunning, h > 0 ? row * 100 / h : 0, "Running");
    };
  }
  if (st.io.rowHandler || st.io.progress) png_set_read_status_fn(st.png, RowDone);
  const bool read = st.ReadImage();

  // The image takes what was found, also the rows read before an error in
  // the picture data.
  width_ = int(st.width);
  height_ = int(st.height);
  bitDepth_ = st.bitDepth;
  colorType_ = st.colorType;
  interlaceMethod_ = st.interlace;
  compressionMethod_ = st.compression;
  filterMethod_ = st.filter;
  channels_ = st.channels;
  rowBytes_ = st.rowBytes;
  // Only interlaced files report passes; a plain file leaves the count alone.
  if (st.interlace == PNG_INTERLACE_ADAM7) interlacePasses_ = st.passes;
  screenGamma_ = kScreenGamma;
  fileGamma_ = st.fileGamma;
  hasBackground_ = st.hasBackground;
  if (st.hasBackground) backgroundColor_ = st.background;
  // The entries the file brings replace those held; the others stay.
  paletteCount_ = st.paletteCount;
  std::copy_n(st.palette.begin(), st.paletteCount, palette_.begin());
  Texts.Clear();
  for (const std::string& t : st.texts) Texts.Add(t);
  if (st.hasTitle) Title = st.title;
  if (st.hasAuthor) Author = st.author;
  if (st.hasDescription) Description = st.description;
  if (st.hasTime) TimeStamp = st.time;
  pixels_ = std::move(st.pixels);
  MakeRowTable();
  alphaInverted_ = true;
  if (!read) ThrowLibraryError(st.io);
  Progress(TProgressStage::psEnding, 100, "Ended PNG read");
}

void TPngImage::LoadFromFile(const std::filesystem::path& fileName) {
  TFileStream stream(fileName, fmOpenRead);
  LoadFromStream(stream);
}

void TPngImage::MakeRowTable() {
  rows_.assign(size_t(height_), nullptr);
  for (int y = 0; y < height_ && !pixels_.empty(); ++y) rows_[size_t(y)] = pixels_.data() + size_t(y) * size_t(rowBytes_);
}

const uint8_t* TPngImage::Row(int y) const {
  if (y < 0 || y >= height_ || rows_.empty()) return nullptr;
  return rows_[size_t(y)];
}

// --- Writing -------------------------------------------------------------------------

struct TPngWriteState {
  TPngIO io;
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<png_text> texts;
  std::vector<png_color> palette;

  ~TPngWriteState() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }

  bool Write(TPngImage& image, bool withRows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, &io, WriteData, FlushData);
    png_set_compression_level(png, image.CompressionLevel);
    png_set_IHDR(png, info, png_uint_32(image.width_), png_uint_32(image.height_), image.bitDepth_, image.colorType_,
                 image.interlaceMethod_, image.compressionMethod_, image.filterMethod_);
    if (image.colorType_ == PNG_COLOR_TYPE_PALETTE && !palette.empty())
      png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (!texts.empty()) png_set_text(png, info, texts.data(), int(texts.size()));
    png_write_info(png, info);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, image.FilterMask);
    if (!withRows) return true;
    if (image.alphaInverted_ &&
        (image.colorType_ == PNG_COLOR_TYPE_RGB_ALPHA || image.colorType_ == PNG_COLOR_TYPE_GRAY_ALPHA))
      png_set_invert_alpha(png);
    if (image.bitDepth_ == 16) png_set_swap(png);
    if (image.interlaceMethod_ == PNG_INTERLACE_ADAM7) png_set_interlace_handling(png);
    if (io.progress) png_set_write_status_fn(png, RowDone);
    png_write_image(png, image.rows_.data());
    png_time now{};
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    now.year = png_uint_16(local.tm_year + 1900);
    now.month = png_byte(local.tm_mon + 1);
    now.day = png_byte(local.tm_mday);
    now.hour = png_byte(local.tm_hour);
    now.minute = png_byte(local.tm_min);
    now.second = png_byte(std::min(local.tm_sec, 60));
    png_set_tIME(png, info, &now);
    png_write_end(png, info);
    return true;
  }
};

void TPngImage::SaveToStream(TStream& stream) {
  TPngWriteState st;
  st.io.stream = &stream;
  st.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &st.io, OnLibraryError, OnLibraryWarning);
  Progress(TProgressStage::psStarting, 0, "Starting PNG write");
  if (!st.png) return;
  st.info = png_create_info_struct(st.png);
  if (!st.info) throw Exception(kNoInfo);

  // The texts stay alive in these strings while the library writes them.
  const std::pair<const char*, const std::string*> fields[] = {
      {"Author", &Author}, {"Description", &Description}, {"Software", &Software}, {"Title", &Title}};
  for (const auto& [key, value] : fields) {
    if (Trimmed(*value).empty()) continue;
    png_text text{};
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = const_cast<char*>(key);
    text.text = const_cast<char*>(value->c_str());
    text.text_length = value->size();
    st.texts.push_back(text);
  }
  for (int i = 0; i < std::min(paletteCount_, 256); ++i)
    st.palette.push_back(png_color{palette_[size_t(i)].Red, palette_[size_t(i)].Green, palette_[size_t(i)].Blue});
  const bool withRows = !pixels_.empty() && int(rows_.size()) == height_;
  if (withRows && OnProgress) {
    const int h = height_;
    st.io.progress = [this, h](int row) {
      if (RowProgressDue()) Progress(TProgressStage::psRunning, h > 0 ? row * 100 / h : 0, "Running");
    };
  }
  if (!st.Write(*this, withRows)) ThrowLibraryError(st.io);
  if (withRows) Progress(TProgressStage::psEnding, 100, "Ended PNG write");
}

void TPngImage::SaveToFile(const std::filesystem::path& fileName) {
  TMemoryStream stream;
  SaveToStream(stream);
  stream.SaveToFile(fileName);
}

// --- Bitmaps --------------------------------------------------------------------------

namespace {

// One row between PNG order (red, green, blue, alpha) and bitmap order (blue,
// green, red, transparency): the same swap both ways. The fourth sample is
// inverted when `invertFourth` is set; one or two samples are copied as they are.
void CopyRow(const uint8_t* s, uint8_t* d, int width, int channels, bool invertFourth) {
  if (channels < 3) {
    std::memcpy(d, s, size_t(width) * size_t(channels));
    return;
  }
  for (int x = 0; x < width; ++x, s += channels, d += channels) {
    d[0] = s[2];
    d[1] = s[1];
    d[2] = s[0];
    if (channels == 4) d[3] = invertFourth ? uint8_t(255 - s[3]) : s[3];
  }
}

}  // namespace

void TPngImage::CopyToBitmap(TBitmap& target, int x, int y) const {
  if (height_ < 0) throw Exception("Image too high");
  if (width_ < 0) throw Exception("Image too wide");
  if (x < 0 || y < 0) throw Exception("Invalid position");
  // The target grows to hold the picture even when there are no rows to
  // copy; a picture without channels leaves its pixel format alone.
  const bool formatKnown = channels_ >= 1 && channels_ <= 4;
  if (formatKnown)
    target.SetPixelFormat(channels_ == 1   ? pf8bit
                          : channels_ == 2 ? pf16bit
                          : channels_ == 3 ? pf24bit
                                           : pf32bit);
  target.SetSize(std::max(target.Width(), x + width_), std::max(target.Height(), y + height_));
  if (channels_ == 1) {
    // Samples index the palette; without one they are grey levels.
    std::vector<TRGBQuad> palette;
    for (int i = 0; i < paletteCount_; ++i)
      palette.push_back(TRGBQuad{palette_[size_t(i)].Blue, palette_[size_t(i)].Green, palette_[size_t(i)].Red, 0});
    if (palette.empty())
      for (int i = 0; i < 256; ++i) palette.push_back(TRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0});
    target.SetPalette(palette);
  }
  if (!formatKnown || pixels_.empty()) {
    target.Changed();
    return;
  }
  for (int r = 0; r < height_; ++r) {
    const uint8_t* s = rows_[size_t(r)];
    uint8_t* d = target.ScanLine(y + r) + size_t(x) * size_t(channels_);
    CopyRow(s, d, width_, channels_, !alphaInverted_);
  }
  target.Changed();
}

void TPngImage::CopyFromBitmap(const TBitmap& source) {
  paletteCount_ = 0;
  int channels = 0, colorType = pctRGB;
  switch (source.PixelFormat()) {
    case pf8bit: {
      channels = 1;
      colorType = pctGray;
      const auto& palette = source.Palette();
      bool grey = true;
      for (size_t i = 0; i < palette.size() && i < 256; ++i) {
        const TRGBQuad& q = palette[i];
        palette_[i] = TPngPaletteEntry{q.rgbRed, q.rgbGreen, q.rgbBlue};
        if (q.rgbRed != i || q.rgbGreen != i || q.rgbBlue != i) grey = false;
      }
      paletteCount_ = int(std::min<size_t>(palette.size(), 256));
      // A grey palette shorter than 256 entries is still grey: indices past
      // its end never occur in a consistent picture.
      if (paletteCount_ > 0 && !grey) colorType = pctPalette;
      break;
    }
    case pf24bit:
      channels = 3;
      colorType = pctRGB;
      break;
    case pf32bit:
      channels = 4;
      colorType = pctRGBAlpha;
      break;
    default:
      throw EInvalidGraphicOperation("Unsupported bitmap format");
  }
  channels_ = channels;
  colorType_ = colorType;
  width_ = source.Width();
  height_ = source.Height();
  bitDepth_ = 8;
  rowBytes_ = width_ * channels_;
  pixels_.assign(size_t(rowBytes_) * size_t(height_), 0);
  MakeRowTable();
  alphaInverted_ = false;
  for (int y = 0; y < height_; ++y) {
    const uint8_t* s = source.ScanLine(y);
    uint8_t* d = rows_[size_t(y)];
    CopyRow(s, d, width_, channels_, true);
  }
}

void TPngImage::Draw(TCanvas& canvas) const {
  TBitmap picture;
  CopyToBitmap(picture, 0, 0);
  if (!picture.Empty()) canvas.Draw(0, 0, picture);
}

// --- Graphic --------------------------------------------------------------------------

void TPngImage::Release() {
  if (--refCount_ <= 0) delete this;
}

TPngGraphic::TPngGraphic() : image_(new TPngImage) { SetTransparent(true); }

TPngGraphic::~TPngGraphic() {
  if (image_) image_->Release();
}

void TPngGraphic::Assign(const TPngGraphic& source) {
  if (&source == this) return;
  if (image_) image_->Release();
  image_ = source.image_;
  Changed();
  if (image_) image_->AddRef();
}

void TPngGraphic::SetWidth(int) { throw Exception("Cannot set width on a TPngGraphic"); }
void TPngGraphic::SetHeight(int) { throw Exception("Cannot set height on a TPngGraphic"); }
void TPngGraphic::LoadFromClipboardFormat() { throw Exception("Cannot load a TPngGraphic from the Clipboard"); }
void TPngGraphic::SaveToClipboardFormat() { throw Exception("Cannot save a TPngGraphic to the Clipboard"); }

void TPngGraphic::Draw(TCanvas& canvas, const TRect&) {
  if (image_) image_->Draw(canvas);
}

// Loads change the image only; of the graphic's own operations only Assign
// signals a change.
void TPngGraphic::LoadFromFile(const std::filesystem::path& fileName) {
  if (!image_) image_ = new TPngImage;
  image_->LoadFromFile(fileName);
}

void TPngGraphic::SaveToFile(const std::filesystem::path& fileName) {
  if (image_) image_->SaveToFile(fileName);
}

void TPngGraphic::LoadFromStream(TStream& stream) {
  if (image_) image_->LoadFromStream(stream);
}

void TPngGraphic::SaveToStream(TStream& stream) {
  if (image_) image_->SaveToStream(stream);
}
