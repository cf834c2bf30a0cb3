// TImagingIO: format dispatch, the load and save sequences, stream headers,
// events and resolution rules.
#include "imageio/imaging_io.h"
#include "imageio/jpeg_metadata.h"
#include "imageio/exif_block.h"
#include "imageio/metafile_import.h"
#include "imaging/iptc_info.h"
#include "imaging/jpeg_markers.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <system_error>
#include <unistd.h>

#include "imageio/row_conversion.h"
#include "imageio/tiff_directory.h"
#include "imageio/tiff_writer.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_lists.h"
#include "imaging/ie_routines.h"
#include "imaging/resamplers.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/limits.h"
#include "platform/main_thread.h"
#include "platform/picture_control.h"
#include "platform/safe_file.h"
#include "platform/streams.h"
#include "platform/text_utils.h"

int32_t DefaultDPIX = 300;
int32_t DefaultDPIY = 300;

namespace {

namespace fs = std::filesystem;

// A read-only window [start, start + length) of another stream; position 0
// of the window is `start` of the parent. Lets a codec read one picture of
// several stored back to back without seeing its neighbours.
class TIEWindowStream : public TStream {
 public:
  TIEWindowStream(TStream& parent, int64_t start, int64_t length) : parent_(parent), start_(start) {
    const int64_t available = std::max<int64_t>(0, parent.Size() - start);
    length_ = std::clamp<int64_t>(length, 0, available);
  }
  int64_t Read(void* buffer, int64_t count) override {
    if (count <= 0 || pos_ >= length_) return 0;
    const int64_t n = std::min(count, length_ - pos_);
    parent_.SetPosition(start_ + pos_);
    const int64_t got = parent_.Read(buffer, n);
    if (got > 0) pos_ += got;
    return got;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? pos_ : length_;
    int64_t p = 0;
    if (!CheckedAddSigned(base, offset, p) || p < 0) p = 0;
    pos_ = p;
    return pos_;
  }
  int64_t Size() const override { return length_; }
  void SetSize(int64_t) override {}

 protected:
  int64_t GetPosition() const override { return pos_; }

 private:
  static bool CheckedAddSigned(int64_t a, int64_t b, int64_t& out) { return !__builtin_add_overflow(a, b, &out); }
  TStream& parent_;
  int64_t start_;
  int64_t length_ = 0;
  int64_t pos_ = 0;
};

constexpr int kStreamHeaderSize = 12;
// Why an operation ends early after the caller detached its image.
constexpr const char* kNoWorkingImage = "no working image";

uint32_t ReadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void WriteLE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

const char* StreamHeaderTag(TIEFormatId id) {
  switch (id) {
    case ioJPEG: return "JFIF";
    case ioTIFF: return "TIFF";
    case ioPCX: return "PCX2";
    default: return nullptr;
  }
}

std::string LowerExtension(const fs::path& name) {
  std::string ext = FileExtension(name);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// The savers chosen by extension, in the order they are tried.
struct SaverByExtension {
  const char* extensions;  // ";"-separated, with dots
  TIEFormatId id;
};
constexpr SaverByExtension kSavers[] = {
    {".jpg;.jpeg;.jpe;.jif", ioJPEG},
    {".jp2", ioJP2},
    {".j2k;.jpc;.j2c", ioJ2K},
    {".pcx", ioPCX},
    {".dcx", ioDCX},
    {".gif", ioGIF},
    {".tif;.tiff;.fax;.g3f;.g3n", ioTIFF},
    {".png", ioPNG},
    {".bmp;.dib;.rle", ioBMP},
    {".tga;.targa;.vda;.icb;.vst;.win", ioTGA},
    {".pxm;.pbm;.pgm;.ppm", ioPXM},
    {".ico", ioICO},
    {".wbmp", ioWBMP},
    {".ps;.eps", ioPS},
    {".pdf", ioPDF},
};

TIEFormatId SaverIdOfExtension(const std::string& ext) {
  if (ext.empty()) return ioUnknown;
  for (const SaverByExtension& s : kSavers) {
    std::string_view list = s.extensions;
    size_t start = 0;
    while (start <= list.size()) {
      size_t end = list.find(';', start);
      if (end == std::string_view::npos) end = list.size();
      if (list.substr(start, end - start) == ext) return s.id;
      start = end + 1;
    }
  }
  return ioUnknown;
}

bool OneOf(TIEFormatId id, std::initializer_list<TIEFormatId> ids) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Built-in ids that the file loaders, the stream loaders by content, the
// stream loaders by id and the stream savers handle themselves.
bool IsInternalFileLoad(TIEFormatId id) { return id >= 1 && id <= 20 && !OneOf(id, {ioAVI, ioPS, ioPDF}); }
bool IsDetectedStreamLoad(TIEFormatId id) {
  return OneOf(id, {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 19, 20});
}
bool IsStreamLoadById(TIEFormatId id) {
  return OneOf(id, {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 16, 19, 20, 21});
}
bool IsStreamSave(TIEFormatId id) { return OneOf(id, {1, 2, 3, 4, 5, 6, 8, 11, 12, 13, 14, 16, 17, 18, 19}); }

// Formats whose writers take 24-bit colour (1-bit pictures stay as they are).
bool SavesAs24Bit(TIEFormatId id) {
  return OneOf(id, {ioJPEG, ioPCX, ioICO, ioTGA, ioPXM, ioJP2, ioJ2K, ioWBMP, ioPS, ioPDF});
}

// What the codec of a format says about its last failure on this thread ("" when it says nothing).
std::string CodecReason(TIEFormatId id) {
  if (id == ioTIFF && !IETIFFLastError().empty()) return "TIFF: " + IETIFFLastError();
  return std::string();
}

// Nearest-neighbour stretch of any layout into an allocated destination.
void StretchPlain(TIEBitmap& src, TIEBitmap& dst) {
  const int sw = src.GetWidth(), sh = src.GetHeight(), dw = dst.GetWidth(), dh = dst.GetHeight();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  const TIEPixelLayout layout = src.GetPixelFormat();
  const int cell = IELayoutCellSize(layout);
  std::vector<int> xs(size_t(dw), 0);
  for (int x = 0; x < dw; ++x) xs[size_t(x)] = int(int64_t(x) * sw / dw);
  std::vector<uint8_t> row(size_t(src.GetRowLength()));
  for (int y = 0; y < dh; ++y) {
    const int sy = int(int64_t(y) * sh / dh);
    std::memcpy(row.data(), src.GetScanline(sy), row.size());
    uint8_t* out = dst.GetScanline(y);
    if (layout == ieBW1) {
      std::memset(out, 0, size_t(dst.GetRowLength()));
      for (int x = 0; x < dw; ++x) SetPixelBit(out, x, GetPixelBit(row.data(), xs[size_t(x)]));
    } else {
      for (int x = 0; x < dw; ++x) std::memcpy(out + size_t(x) * cell, row.data() + size_t(xs[size_t(x)]) * cell, size_t(cell));
    }
  }
}

}  // namespace

// ---- life and attachment -----------------------------------------------------------------------

TImagingIO::TImagingIO(void* owner) : owner_(owner) {
  ownedImage_ = std::make_unique<TIEBitmap>();
  image_ = ownedImage_.get();
  params_ = std::make_unique<TIOParamsVals>(this);
}

// The destructor waits for the component's threads (io_threads.cpp).

void TImagingIO::OwnWorkingImage(bool wrappedGone) {
  if (ownedImage_ && wrappedGone) {
    ownedImage_->ForgetTurnedBitmap();
    ownedImage_->EncapsulateTBitmap(nullptr, true);
  }
  ownedImage_ = std::make_unique<TIEBitmap>();
  image_ = ownedImage_.get();
  attachedBitmap_ = nullptr;
}

void TImagingIO::DropViewAndControl(bool viewGoing) {
  if (view_ && viewHandle_ >= 0 && !viewGoing) view_->RemoveBitmapChangeEvent(viewHandle_);
  view_ = nullptr;
  viewHandle_ = -1;
  control_ = nullptr;
  controlToken_.reset();
}

void TImagingIO::CheckAttachment() {
  if (control_ && controlToken_.expired()) {
    // Its bitmap went with it: the wrapper lets go without touching it.
    DropViewAndControl();
    OwnWorkingImage(true);
  }
}

void TImagingIO::SetAttachedBitmap(TBitmap* bitmap) {
  CheckAttachment();
  if (!bitmap && (view_ || control_)) return;
  DropViewAndControl();
  attachedBitmap_ = bitmap;
  if (!ownedImage_) ownedImage_ = std::make_unique<TIEBitmap>();
  image_ = ownedImage_.get();
  if (bitmap)
    image_->EncapsulateTBitmap(bitmap, true);
  else
    image_->FreeImage(true);
}

void TImagingIO::SetAttachedIEBitmap(TIEBitmap* bitmap) {
  CheckAttachment();
  if (!bitmap && (view_ || control_)) return;
  DropViewAndControl();
  attachedBitmap_ = nullptr;
  // nullptr leaves no working image: operations find nothing to work on
  // until something is attached again.
  ownedImage_.reset();
  image_ = bitmap;
}

void TImagingIO::ReadView() {
  if (TIEBitmap* picture = view_->GetIEBitmap()) {
    ownedImage_.reset();
    image_ = picture;
    attachedBitmap_ = nullptr;
  } else {
    if (!ownedImage_) ownedImage_ = std::make_unique<TIEBitmap>();
    image_ = ownedImage_.get();
    attachedBitmap_ = view_->GetTBitmap();
    if (attachedBitmap_)
      image_->EncapsulateTBitmap(attachedBitmap_, true);
    else
      image_->FreeImage(true);
  }
}

void TImagingIO::SetAttachedImaging(TIEView* view) {
  CheckAttachment();
  if (view && view == view_) return;
  DropViewAndControl();
  if (!view) {
    OwnWorkingImage();
    return;
  }
  view_ = view;
  ReadView();
  viewHandle_ = view->RegisterBitmapChangeEvent([this](bool forget) {
    if (!forget) {
      ReadView();
      return;
    }
    // The view is going away with its picture.
    DropViewAndControl(true);
    OwnWorkingImage(true);
  });
}

TImage* TImagingIO::GetAttachedTImage() {
  CheckAttachment();
  return control_;
}

void TImagingIO::SetAttachedTImage(TImage* image) {
  CheckAttachment();
  DropViewAndControl();
  if (!image) {
    OwnWorkingImage();
    return;
  }
  SetAttachedBitmap(&image->Bitmap());
  control_ = image;
  controlToken_ = image->LifeToken();
}

TBitmap* TImagingIO::GetAttachedTBitmap() const {
  if (control_ && controlToken_.expired()) return nullptr;
  if (image_ && image_->Location() == ieTBitmap) return image_->GetTBitmap();
  return attachedBitmap_;
}

bool TImagingIO::PrepareBitmap(const std::set<TIEPixelLayout>& allowedLayouts) {
  CheckAttachment();
  if (!image_) return false;
  if (attachedBitmap_) image_->EncapsulateTBitmap(attachedBitmap_, false);
  if (!allowedLayouts.empty() && allowedLayouts.count(image_->GetPixelFormat()) == 0) return false;
  return true;
}

TColor TImagingIO::Background() const { return view_ ? view_->GetBackground() : background_; }

void TImagingIO::SetBackground(TColor colour) {
  if (!view_) background_ = colour;
}

// ---- events -------------------------------------------------------------------------------------

namespace {

// A message from one of the component's threads to a view inside a window:
// it arrives on the windows' thread and passes by a view gone by then.
void PostToView(TIEView* view, int message, int wParam) {
  PostToMainThread([view, alive = view->LifeToken(), message, wParam] {
    if (!alive.expired()) view->IOMessage(message, wParam);
  });
}

}  // namespace

bool TImagingIO::PostsToView() const { return view_ && view_->HasParentWindow() && IsInsideIOThread(); }

void TImagingIO::DoProgress(void* sender, int percent) {
  if (!OnProgress) return;
  if (PostsToView())
    PostToView(view_, TIEView::IEM_PROGRESS, percent);
  else
    OnProgress(sender, percent);
}

void TImagingIO::DoFinishWork() {
  // A caller's 4, 15, 16 or 32-bit bitmap goes back to its own format.
  if (attachedBitmap_ && image_) image_->RestoreTBitmapFormat();
  DoProgress(this, 100);
  if (!OnFinishWork) return;
  if (PostsToView())
    PostToView(view_, TIEView::IEM_FINISHWORK, 0);
  else
    OnFinishWork(this);
}

TIEProgressRec TImagingIO::MakeProgressRec() {
  TIEProgressRec rec;
  rec.OnProgress = [this](void* sender, int percent) { DoProgress(sender, percent); };
  rec.Sender = this;
  rec.Aborting = &Aborting;
  rec.Reason = &AbortReason;
  Damaged = false;
  rec.Damaged = &Damaged;
  Note.clear();
  rec.Note = &Note;
  return rec;
}

void TImagingIO::Fail(const std::string& reason) {
  Aborting = true;
  AbortReason = reason;
  DoFinishWork();
}

// An operation that has nothing to work on fires no event, but never leaves
// the flag of an earlier success standing.
void TImagingIO::Refuse(const std::string& reason) {
  Aborting = true;
  AbortReason = reason;
}

bool TImagingIO::ResolveColorManagement() const {
  return ColorManagement.has_value() ? *ColorManagement : IEEnableColorManagement.load();
}

const TIEInternalCodec* TImagingIO::CodecFor(TIEFormatId id, bool write) {
  const TIEInternalCodec* c = IEGetInternalCodec(id);
  if (c && (write ? bool(c->Write) : bool(c->Read))) return c;
  Aborting = true;
  const TIEFormatRecord* r = GetFormatRecord(id);
  const bool capable = r ? (write ? bool(r->WriteFunction) : bool(r->ReadFunction)) : true;
  AbortReason = IEFormatShortName(id) + (capable ? " codec not available" : (write ? " cannot be written" : " cannot be read"));
  return nullptr;
}

void TImagingIO::UpdateAfterLoad() {
  if (attachedBitmap_ && image_) {
    image_->RemoveAlphaChannel();
    if (!view_)
      if (TBitmap* b = GetAttachedTBitmap()) b->Changed();
  }
  if (!view_) return;
  if (!IsInsideIOThread())
    view_->Update();
  else if (view_->HasParentWindow())
    PostToView(view_, TIEView::IEM_UPDATE, 0);
  view_->CallBitmapChangeEvents();
}

void TImagingIO::PassResolutionToView() {
  if (view_) view_->SetDPI(params_->DPIX, params_->DPIY);
}

namespace {

// The parameters' resolution setters reach the view of the component that
// owns them, each with its own axis.
void PassSetResolutionToView(TImagingIO* owner, bool horizontal, int32_t dpi) {
  TIEView* view = owner->GetAttachedImaging();
  if (!view) return;
  if (horizontal)
    view->SetDPIX(dpi);
  else
    view->SetDPIY(dpi);
}

[[maybe_unused]] const bool kViewDPIHookSet = (IEViewDPIHook = PassSetResolutionToView, true);

}  // namespace

// ---- resolution ------------------------------------------------------------------------------------

void TImagingIO::ApplyDefaultDPI() {
  if (params_->DPIX < 2) params_->SetDPIX(params_->DefaultResolutionX());
  if (params_->DPIY < 2) params_->SetDPIY(params_->DefaultResolutionY());
}

// Makes both resolutions agree by resampling along the axis whose resolution
// is lower relative to its size: the shorter side takes the other axis'
// resolution. A plain nearest-neighbour stretch in the picture's own layout,
// or with FilteredAdjustDPI the fast linear filter on 24-bit colour; the
// alpha channel is stretched the plain way.
void TImagingIO::AdjustDPI() {
  if (!PrepareBitmap()) return;
  TIOParamsVals& p = *params_;
  if (p.DPIX == p.DPIY || p.DPIX <= 0 || p.DPIY <= 0) return;
  if (image_->GetWidth() <= 0 || image_->GetHeight() <= 0) return;
  const int64_t w = p.WIDTH > 0 ? p.WIDTH : image_->GetWidth();
  const int64_t h = p.HEIGHT > 0 ? p.HEIGHT : image_->GetHeight();
  int64_t nw = w, nh = h;
  if (h < w) {
    nh = int64_t(double(h) / p.DPIY * p.DPIX);
    p.DPIY = p.DPIX;
  } else {
    nw = int64_t(double(w) / p.DPIX * p.DPIY);
    p.DPIX = p.DPIY;
  }
  if (!PictureSizeAllowed(nw, nh)) return;
  TIEBitmap resized;
  if (FilteredAdjustDPI) {
    // As 24-bit colour through the fast linear filter.
    TIEBitmap colour;
    colour.Assign(image_);
    colour.RemoveAlphaChannel();
    colour.SetPixelFormat(ieRGB24);
    resized.Allocate(int(nw), int(nh), ieRGB24);
    ResampleFastLinearRGB24(colour, resized, TIEProgressRec{});
  } else {
    if (image_->GetPixelFormat() == iePalette8) {
      resized.Allocate(int(nw), int(nh), iePalette8);
      for (int i = 0; i < 256; ++i) resized.SetPaletteEntry(i, image_->GetPaletteEntry(i).Packed());
    } else {
      resized.Allocate(int(nw), int(nh), image_->GetPixelFormat());
    }
    StretchPlain(*image_, resized);
  }
  std::unique_ptr<TIEBitmap> alpha;
  if (image_->HasAlphaChannel()) {
    alpha = std::make_unique<TIEBitmap>(int(nw), int(nh), ieGray8);
    StretchPlain(*image_->GetAlphaChannel(), *alpha);
  }
  image_->AssignImage(&resized);
  if (alpha) image_->GetAlphaChannel()->AssignImage(alpha.get());
}

// ---- safe file writing ---------------------------------------------------------------------------

void TImagingIO::WriteFileSafely(const fs::path& fileName, const std::function<void(TStream&)>& write) {
  // A writer that gives up leaves the old file as it was.
  TSafeFile file(fileName);
  {
    TFileStream stream(file.Handle(), file.TemporaryName());
    write(stream);
  }
  if (!Aborting) file.Commit();
}

// ---- per-format operations of the built-in formats --------------------------------------------------

void TImagingIO::RunInternalRead(TIEFormatId id, TStream& stream, const std::string& fileName) {
  // The file loaders of these formats are their stream loaders run over the
  // file: the name is known only once the stream load has finished.
  const bool nameAfterFinish =
      !fileName.empty() && OneOf(id, {ioTIFF, ioGIF, ioPCX, ioDCX, ioBMP, ioRAW, ioRawPixels});
  TIEProgressRec progress = MakeProgressRec();
  try {
    if (!PrepareBitmap()) {
      Fail(kNoWorkingImage);
      return;
    }
    params_->ResetInfo();
    image_->RemoveAlphaChannel();
    params_->ColorManagement = ResolveColorManagement();
    if (id == ioPNG && !fileName.empty()) params_->PNG_BACKGROUND = ColorToTIERGB(Background());
    if (const TIEInternalCodec* codec = CodecFor(id, false)) {
      codec->Read(stream, *image_, *params_, false, progress);
      if (Aborting && AbortReason.empty()) AbortReason = CodecReason(id);
      if (Aborting && AbortReason.empty()) AbortReason = IEFormatShortName(id) + " reader gave up";
    }
    // A channel still marked opaque is checked: a reader that filled it
    // without clearing the mark keeps its transparency. One the reader
    // marked not opaque stays so.
    if (image_->HasAlphaChannel() && image_->GetAlphaChannel()->Full()) SyncAlphaFull(image_->GetAlphaChannel());
    // Raw pixels carry no resolution of their own: the parameters the caller
    // set stand as they are.
    if (id != ioRawPixels) {
      ApplyDefaultDPI();
      if (AutoAdjustDPI) AdjustDPI();
    }
    params_->FILENAME = nameAfterFinish ? std::string() : fileName;
    params_->FILETYPE = id;
    if (id == ioPNG) SetBackground(TIERGBToColor(params_->PNG_BACKGROUND));
    if (id == ioGIF)
      SetBackground(TIERGBToColor(params_->GIF_TRANSPARENT ? params_->GIF_TRANSPCOLOR : params_->GIF_BACKGROUND));
    PassResolutionToView();
    UpdateAfterLoad();
  } catch (const std::exception& e) {
    Aborting = true;
    AbortReason = e.what();
    DoFinishWork();
    throw;
  }
  DoFinishWork();
  if (nameAfterFinish) params_->FILENAME = fileName;
}

void TImagingIO::LoadFormatFile(TIEFormatId id, const fs::path& fileName) {
  if (StartAsync([this, id, fileName] { LoadFormatFile(id, fileName); })) return;
  Aborting = true;
  AbortReason.clear();
  std::unique_ptr<TFileStream> file;
  try {
    file = std::make_unique<TFileStream>(fileName, fmOpenRead);
  } catch (const std::exception& e) {
    // The file never opened: the operation did not start, so no finish step.
    AbortReason = e.what();
    throw;
  }
  Aborting = false;
  RunInternalRead(id, *file, fileName.string());
}

void TImagingIO::LoadFormatStream(TIEFormatId id, TStream& stream) {
  if (StartAsync([this, id, &stream] { LoadFormatStream(id, stream); })) return;
  Aborting = false;
  AbortReason.clear();
  const bool jpeg = id == ioJPEG;
  if (!(jpeg || (StreamHeaders && (id == ioTIFF || id == ioPCX)))) {
    RunInternalRead(id, stream, "");
    return;
  }
  const int64_t start = stream.Position();
  uint8_t header[kStreamHeaderSize] = {};
  const int64_t got = stream.Read(header, kStreamHeaderSize);
  const bool complete = got == kStreamHeaderSize;
  if (jpeg) {
    if (!complete || std::memcmp(header, "JFIF", 4) != 0) {
      stream.SetPosition(start);
      RunInternalRead(id, stream, "");
      return;
    }
  } else if (id == ioTIFF) {
    if (!complete || std::memcmp(header, "TIFF", 4) != 0) {
      Fail("TIFF stream header missing");
      return;
    }
  } else {  // PCX
    if (got < 4 || std::memcmp(header, "PCX", 3) != 0) {
      Fail("PCX stream header missing");
      return;
    }
    if (!(complete && header[3] == '2')) {
      // The older 4-byte header: the picture runs to the end of the stream.
      TIEWindowStream rest(stream, start + 4, stream.Size() - (start + 4));
      RunInternalRead(id, rest, "");
      stream.SetPosition(start + 4 + rest.Position());
      return;
    }
  }
  const int64_t length = ReadLE32(header + 8);
  TIEWindowStream picture(stream, start + kStreamHeaderSize, length);
  try {
    RunInternalRead(id, picture, "");
  } catch (...) {
    stream.SetPosition(start + kStreamHeaderSize + length);
    throw;
  }
  stream.SetPosition(start + kStreamHeaderSize + length);
}

void TImagingIO::ConvertBeforeSave(TIEFormatId id, bool fileSave) {
  const TIEPixelLayout layout = image_->GetPixelFormat();
  bool to24 = SavesAs24Bit(id);
  if (id == ioPXM && fileSave && layout == ieRGB48) to24 = false;
  if (to24 && layout != ieRGB24 && layout != ieBW1) image_->SetPixelFormat(ieRGB24);
}

const TIEInternalCodec* TImagingIO::BeginSave(TIEFormatId id, bool fileSave) {
  if (!PrepareBitmap()) {
    Fail(kNoWorkingImage);
    return nullptr;
  }
  const TIEInternalCodec* codec = CodecFor(id, true);
  if (!codec) {
    DoFinishWork();
    return nullptr;
  }
  ConvertBeforeSave(id, fileSave);
  if (id == ioJPEG) PrepareJpegMarkers();
  return codec;
}

void TImagingIO::PrepareJpegMarkers() {
  TIOParamsVals& p = *params_;
  // IPTC: a list the user changed, or records while no marker at all is kept
  // (the picture did not come from a JPEG that carries them).
  const bool anyMarker = p.JPEG_MARKERLIST && p.JPEG_MARKERLIST->GetCount() > 0;
  if (p.IPTC_INFO && (p.IPTC_INFO->UserChanged || (p.IPTC_INFO->GetCount() > 0 && !anyMarker))) {
    const std::vector<uint8_t> data = p.IPTC_INFO->SaveToBuffer(true);
    TIEMarkerList& markers = p.JPEG_MARKERLIST.Obtain();
    const int at = markers.IndexOfMarker(0xED);
    if (data.empty()) {
      if (at >= 0) markers.DeleteMarker(at);
    } else if (int64_t(data.size()) <= kJpegMaxSegmentPayload) {
      if (at >= 0)
        markers.SetMarker(at, 0xED, int32_t(data.size()), data.data());
      else
        markers.AddMarker(0xED, data.data(), int32_t(data.size()));
    }
  }
  // EXIF: the block the fields came from, patched with what changed (else a
  // new one), in place of the kept EXIF APP1 (an XMP APP1 is not EXIF and
  // stays), or added after the kept markers.
  if (p.EXIF_HASEXIF) {
    std::vector<uint8_t> block;
    if (MakeEXIFBlock(p, block)) {
      TIEMarkerList& markers = p.JPEG_MARKERLIST.Obtain();
      int at = -1;
      for (int i = 0; i < markers.GetCount() && at < 0; ++i)
        if (markers.GetMarkerType(i) == 0xE1 && markers.GetMarkerLength(i) >= 6 &&
            std::memcmp(markers.GetMarkerData(i), "Exif\0", 5) == 0)
          at = i;
      if (at >= 0)
        markers.SetMarker(at, 0xE1, int32_t(block.size()), block.data());
      else
        markers.AddMarker(0xE1, block.data(), int32_t(block.size()));
    }
  }
}

void TImagingIO::SaveFormatFile(TIEFormatId id, const fs::path& fileName) {
  if (StartAsync([this, id, fileName] { SaveFormatFile(id, fileName); })) return;
  Aborting = true;
  AbortReason.clear();
  TIEProgressRec progress = MakeProgressRec();
  try {
    const TIEInternalCodec* codec = BeginSave(id, true);
    if (!codec) return;
    WriteFileSafely(fileName, [&](TStream& s) {
      Aborting = false;
      codec->Write(s, *image_, *params_, progress);
    });
    if (Aborting) {
      if (AbortReason.empty()) AbortReason = CodecReason(id);
      if (AbortReason.empty()) AbortReason = IEFormatShortName(id) + " writer gave up";
    } else {
      params_->FILENAME = fileName.string();
    }
  } catch (const std::exception& e) {
    Aborting = true;
    AbortReason = e.what();
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

void TImagingIO::SaveFormatStream(TIEFormatId id, TStream& stream) {
  if (StartAsync([this, id, &stream] { SaveFormatStream(id, stream); })) return;
  Aborting = false;
  AbortReason.clear();
  TIEProgressRec progress = MakeProgressRec();
  try {
    const TIEInternalCodec* codec = BeginSave(id, false);
    if (!codec) return;
    if (id == ioDCX) {
      stream.SetSize(0);
      stream.SetPosition(0);
    }
    const char* tag = StreamHeaders ? StreamHeaderTag(id) : nullptr;
    const int64_t start = stream.Position();
    if (tag) {
      const uint8_t zeros[kStreamHeaderSize] = {};
      stream.WriteBuffer(zeros, kStreamHeaderSize);
    }
    codec->Write(stream, *image_, *params_, progress);
    if (Aborting && AbortReason.empty()) AbortReason = CodecReason(id);
    if (Aborting && AbortReason.empty()) AbortReason = IEFormatShortName(id) + " writer gave up";
    if (tag && !(id == ioPCX && Aborting)) {
      const int64_t end = stream.Position();
      uint8_t header[kStreamHeaderSize] = {};
      std::memcpy(header, tag, 4);
      WriteLE32(header + 8, uint32_t(end - start - kStreamHeaderSize));
      stream.SetPosition(start);
      stream.WriteBuffer(header, kStreamHeaderSize);
      stream.SetPosition(end);
    }
  } catch (const std::exception& e) {
    Aborting = true;
    AbortReason = e.what();
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

int TImagingIO::InsertTIFFFile(const fs::path& fileName) {
  if (StartAsync([this, fileName] { InsertTIFFFile(fileName); })) return -1;
  Aborting = true;
  AbortReason.clear();
  TIEProgressRec progress = MakeProgressRec();
  int pages = 0;
  try {
    if (!PrepareBitmap() || image_->IsEmpty()) {
      Fail("no picture to insert");
      return 0;
    }
    std::error_code ec;
    const bool existing = fs::exists(fileName, ec) && fs::file_size(fileName, ec) > 0;
    // The pages are added to a copy beside the file, which replaces it only when complete.
    WriteFileSafely(fileName, [&](TStream& copy) {
      if (existing) {
        TFileStream original(fileName, fmOpenRead);
        copy.CopyFrom(original, 0);
        copy.SetPosition(0);
      }
      Aborting = false;
      pages = EncodeTIFF(copy, existing, image_, progress, *params_);
      if (pages == 0) Aborting = true;
    });
    if (Aborting) {
      pages = 0;
      AbortReason = CodecReason(ioTIFF);
      if (AbortReason.empty()) AbortReason = "TIFF writer gave up";
    } else {
      params_->FILENAME = fileName.string();
      params_->SetImageCount(pages);
    }
  } catch (const std::exception& e) {
    Aborting = true;
    AbortReason = e.what();
    DoFinishWork();
    throw;
  }
  DoFinishWork();
  return pages;
}

// ---- records read and written through their procedures ----------------------------------------------

// By extension an outside reader's error ends as the abort flag and a failed
// read is not resized; by format id or from a stream the error reaches the
// caller (after the finish step) and the resolution steps run whatever the
// reader did.
void TImagingIO::RunRecordRead(const TIEFormatRecord& record, TStream& stream, const std::string& fileName,
                               bool byExtension) {
  TIEProgressRec progress = MakeProgressRec();
  params_->FILENAME = fileName;
  params_->FILETYPE = record.FileType;
  params_->ColorManagement = ResolveColorManagement();
  try {
    record.ReadFunction(stream, *image_, *params_, false, progress);
  } catch (const std::exception& e) {
    if (!byExtension) throw;
    Aborting = true;
    AbortReason = e.what();
  } catch (...) {
    if (!byExtension) throw;
    Aborting = true;
    AbortReason = record.FullName + " reader failed";
  }
  if (Aborting && AbortReason.empty()) AbortReason = record.FullName + " reader gave up";
  if (!Aborting || !byExtension) {
    if (AutoAdjustDPI) AdjustDPI();
    PassResolutionToView();
  }
  UpdateAfterLoad();
}

void TImagingIO::LoadRecordFile(const TIEFormatRecord& record, const fs::path& fileName, bool byExtension) {
  AbortReason.clear();
  params_->FILENAME.clear();
  params_->FILETYPE = ioUnknown;
  params_->ResetInfo();
  if (!record.ReadFunction) {
    Fail(record.FullName + " cannot be read");
    return;
  }
  const TIEFormatId id = record.FileType;
  if (StartAsync([this, fileName, byExtension, id] {
        if (byExtension)
          LoadFromFile(fileName);
        else
          LoadFromFileFormat(fileName, id);
      }))
    return;
  Aborting = true;
  if (!PrepareBitmap()) {
    AbortReason = kNoWorkingImage;
    if (!byExtension) DoFinishWork();
    return;
  }
  std::unique_ptr<TFileStream> file;
  try {
    file = std::make_unique<TFileStream>(fileName, fmOpenRead);
  } catch (const std::exception& e) {
    AbortReason = e.what();
    throw;
  }
  Aborting = false;
  try {
    RunRecordRead(record, *file, fileName.string(), byExtension);
  } catch (...) {
    file.reset();
    DoFinishWork();
    throw;
  }
  file.reset();
  DoFinishWork();
}

void TImagingIO::LoadRecordStream(const TIEFormatRecord& record, TStream& stream, bool byContent) {
  const TIEFormatId id = record.FileType;
  if (StartAsync([this, &stream, id, byContent] {
        if (byContent)
          LoadFromStream(stream);
        else
          LoadFromStreamFormat(stream, id);
      }))
    return;
  AbortReason.clear();
  params_->ResetInfo();
  params_->FILENAME.clear();
  params_->FILETYPE = ioUnknown;
  if (!record.ReadFunction) {
    Fail(record.FullName + " cannot be read");
    return;
  }
  Aborting = false;
  if (!PrepareBitmap()) {
    Fail(kNoWorkingImage);
    return;
  }
  try {
    RunRecordRead(record, stream, "", false);
  } catch (...) {
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

void TImagingIO::SaveRecordFile(const TIEFormatRecord& record, const fs::path& fileName) {
  if (StartAsync([this, fileName] { SaveToFile(fileName); })) return;
  AbortReason.clear();
  Aborting = true;
  if (!PrepareBitmap()) {
    Fail(kNoWorkingImage);
    return;
  }
  TIEProgressRec progress = MakeProgressRec();
  if (image_->GetPixelFormat() != ieRGB24 && image_->GetPixelFormat() != ieBW1) image_->SetPixelFormat(ieRGB24);
  // A file that cannot be created and a writer's error reach the caller; the
  // unfinished temporary file is dropped and the old file stays.
  WriteFileSafely(fileName, [&](TStream& s) {
    Aborting = false;
    params_->FILENAME = fileName.string();
    params_->FILETYPE = record.FileType;
    record.WriteFunction(s, *image_, *params_, progress);
  });
  if (Aborting && AbortReason.empty()) AbortReason = record.FullName + " writer gave up";
  if (!Aborting) params_->FILENAME = fileName.string();
  DoFinishWork();
}

void TImagingIO::SaveRecordStream(const TIEFormatRecord& record, TStream& stream) {
  AbortReason.clear();
  Aborting = false;
  if (!PrepareBitmap()) {
    Fail(kNoWorkingImage);
    return;
  }
  TIEProgressRec progress = MakeProgressRec();
  if (image_->GetPixelFormat() != ieRGB24 && image_->GetPixelFormat() != ieBW1) image_->SetPixelFormat(ieRGB24);
  params_->FILETYPE = record.FileType;
  record.WriteFunction(stream, *image_, *params_, progress);
  if (Aborting && AbortReason.empty()) AbortReason = record.FullName + " writer gave up";
  DoFinishWork();
}

// ---- dispatch -------------------------------------------------------------------------------------------

void TImagingIO::LoadFromFile(const fs::path& fileName) {
  AbortReason.clear();
  if (!image_) {
    Refuse(kNoWorkingImage);
    return;
  }
  if (fileName.empty()) {
    Fail("no file name");
    return;
  }
  std::string head = fileName.string().substr(0, 7);
  for (char& c : head) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (head == "http://") {
    LoadFromURL(fileName.string());
    return;
  }
  const std::string ext = LowerExtension(fileName);
  if (ext == ".avi") {
    // The whole open-load-close on the thread: the frame's own thread would
    // still read the clip the caller closes.
    if (StartAsync([this, fileName] { LoadAVIFileFrame(fileName); })) return;
    LoadAVIFileFrame(fileName);
    return;
  }
  const TIEFormatRecord* r = FindFormatByExtension(ext);
  if (!r) {
    Refuse("no format for the extension \"" + ext + "\"");
    return;
  }
  if (r->FileType == ioWMF || r->FileType == ioEMF) {
    ImportMetafile(fileName, -1, true, -1);
    return;
  }
  if (r->Internal && IsInternalFileLoad(r->FileType)) {
    LoadFormatFile(r->FileType, fileName);
    return;
  }
  LoadRecordFile(*r, fileName, true);
}

void TImagingIO::LoadFromFileDetected(const fs::path& fileName) {
  const TIEFormatId id = DetectFileFormat(fileName, false);
  // An id without a record (an AVI clip) goes by the extension: by its id
  // nothing would load, and the open dialogs offer "*.avi".
  if (id != ioUnknown && GetFormatRecord(id))
    LoadFromFileFormat(fileName, id);
  else
    LoadFromFile(fileName);
}

void TImagingIO::LoadFromFileFormat(const fs::path& fileName, TIEFormatId formatId) {
  AbortReason.clear();
  const TIEFormatRecord* r = GetFormatRecord(formatId);
  if (!r) {
    // Raw pixels have no record either: only their own loaders read them.
    Refuse("no format with the id " + std::to_string(formatId));
    return;
  }
  if (formatId == ioWMF || formatId == ioEMF) {
    ImportMetafile(fileName, -1, true, -1);
    return;
  }
  if (r->Internal) {
    if (IsInternalFileLoad(formatId))
      LoadFormatFile(formatId, fileName);
    else if (formatId >= 1 && formatId <= 20)
      LoadRecordFile(*r, fileName, true);  // the written-only formats: nothing reads them
    else
      LoadFromFile(fileName);
    return;
  }
  LoadRecordFile(*r, fileName, false);
}

void TImagingIO::LoadFromStream(TStream& stream) {
  AbortReason.clear();
  const int64_t p = stream.Position();
  const TIEFormatId id = DetectStreamFormat(stream);
  const TIEFormatRecord* r = GetFormatRecord(id);
  stream.SetPosition(p);
  if (!r) {
    Refuse(id == ioUnknown ? "format not recognised" : IEFormatShortName(id) + " cannot be read from a stream");
    return;
  }
  if (r->Internal) {
    if (IsDetectedStreamLoad(id))
      LoadFormatStream(id, stream);
    else
      Refuse(IEFormatShortName(id) + " cannot be read from a stream");
    return;
  }
  LoadRecordStream(*r, stream, true);
}

void TImagingIO::LoadFromStreamFormat(TStream& stream, TIEFormatId formatId) {
  AbortReason.clear();
  const TIEFormatRecord* r = GetFormatRecord(formatId);
  if (!r || r->Internal) {
    if (r && IsStreamLoadById(formatId))
      LoadFormatStream(formatId, stream);
    else
      Refuse(r ? IEFormatShortName(formatId) + " cannot be read from a stream"
               : "no format with the id " + std::to_string(formatId));
    return;
  }
  LoadRecordStream(*r, stream, false);
}

void TImagingIO::LoadFromBuffer(const void* buffer, int64_t size, TIEFormatId formatId) {
  if (StartAsync([this, buffer, size, formatId] { LoadFromBuffer(buffer, size, formatId); })) return;
  TIEMemStream stream(buffer, size);
  if (formatId != ioUnknown)
    LoadFromStreamFormat(stream, formatId);
  else
    LoadFromStream(stream);
}

void TImagingIO::SaveToFile(const fs::path& fileName) {
  AbortReason.clear();
  if (fileName.empty()) {
    Refuse("no file name");
    return;
  }
  const std::string ext = LowerExtension(fileName);
  if (const TIEFormatId id = SaverIdOfExtension(ext); id != ioUnknown) {
    SaveFormatFile(id, fileName);
    return;
  }
  const TIEFormatRecord* r = FindFormatByExtension(ext);
  if (!r || !r->WriteFunction) {
    Refuse(r ? r->FullName + " cannot be written" : "no format for the extension \"" + ext + "\"");
    return;
  }
  // Built-in records reached by an extension the list above does not name
  // (XIF, PIX) are saved by their own format's saver.
  if (r->Internal) {
    SaveFormatFile(r->FileType, fileName);
    return;
  }
  SaveRecordFile(*r, fileName);
}

void TImagingIO::SaveToStreamFormat(TStream& stream, TIEFormatId formatId) {
  AbortReason.clear();
  if (IsStreamSave(formatId)) {
    SaveFormatStream(formatId, stream);
    return;
  }
  if (StartAsync([this, &stream, formatId] { SaveToStreamFormat(stream, formatId); })) return;
  const TIEFormatRecord* r = GetFormatRecord(formatId);
  if (!r || !r->WriteFunction) {
    Refuse(r ? r->FullName + " cannot be written" : "no format with the id " + std::to_string(formatId));
    return;
  }
  if (r->Internal) {
    SaveFormatStream(formatId, stream);
    return;
  }
  SaveRecordStream(*r, stream);
}

// ---- parameters only --------------------------------------------------------------------------------------
// The reader runs with Preview true into a scratch image, so the working image
// is left alone. Like a load, every read ends with the finish step (progress
// 100, OnFinishWork), after the file is closed; a file read names the file,
// also when it fails. A failure leaves FILETYPE 0; an id nothing reads stands
// as it is.

void TImagingIO::ReadParamsCommon(TIEFormatId id, const TIEFormatRecord* record, TStream& stream,
                                  const std::optional<std::string>& fileName) {
  Aborting = false;
  AbortReason.clear();
  params_->FILETYPE = id;
  params_->ResetInfo();
  params_->ColorManagement = ResolveColorManagement();
  TIEProgressRec progress;
  progress.Aborting = &Aborting;
  progress.Reason = &AbortReason;
  Damaged = false;
  progress.Damaged = &Damaged;
  Note.clear();
  progress.Note = &Note;
  // The built-in readers by id (camera raw whether or not its record is
  // still registered; the metafiles through their reader, so that their
  // size is read); any other id through its record's reader when there is
  // one, else nothing is read and the id stands.
  TIEReadFunction reader;
  if (OneOf(id, {ioTIFF, ioGIF, ioJPEG, ioPCX, ioBMP, ioICO, ioCUR, ioPNG, ioWMF, ioEMF, ioTGA, ioPXM, ioJP2, ioJ2K,
                 ioWBMP, ioDCX, ioRAW})) {
    if (const TIEInternalCodec* c = CodecFor(id, false)) reader = c->Read;
  } else if (record && !record->Internal) {
    reader = record->ReadFunction;
  }
  if (reader) {
    TIEBitmap scratch;
    try {
      reader(stream, scratch, *params_, true, progress);
    } catch (const std::exception& e) {
      Aborting = true;
      AbortReason = e.what();
    } catch (...) {
      Aborting = true;
    }
  }
  params_->FILETYPE = Aborting ? ioUnknown : id;
  if (fileName) params_->FILENAME = *fileName;
}

void TImagingIO::ReadParamsFromFile(const fs::path& fileName) {
  // Content and name must agree: a PNG named ".jpg" gives no parameters, so
  // that nothing read from it passes for a JPEG's metadata.
  TIEFormatId id = ioUnknown;
  try {
    id = DetectFileFormat(fileName, true);
  } catch (const std::exception&) {
    id = ioUnknown;
  }
  ReadParamsFromFileFormat(fileName, id);
}

void TImagingIO::ReadParamsFromFileFormat(const fs::path& fileName, TIEFormatId formatId) {
  std::unique_ptr<TFileStream> file;
  try {
    file = std::make_unique<TFileStream>(fileName, fmOpenRead);
  } catch (const std::exception& e) {
    params_->ResetInfo();
    Aborting = true;
    AbortReason = e.what();
    params_->FILETYPE = ioUnknown;
    params_->FILENAME = fileName.string();
    DoFinishWork();
    return;
  }
  ReadParamsCommon(formatId, GetFormatRecord(formatId), *file, fileName.string());
  // The file is closed before the finish event, so that its handler may
  // already move or rewrite it.
  file.reset();
  DoFinishWork();
}

void TImagingIO::ReadParamsFromStream(TStream& stream) {
  const int64_t p = stream.Position();
  const TIEFormatId id = DetectStreamFormat(stream);
  stream.SetPosition(p);
  ReadParamsFromStreamFormat(stream, id);
}

void TImagingIO::ReadParamsFromStreamFormat(TStream& stream, TIEFormatId formatId) {
  ReadParamsCommon(formatId, GetFormatRecord(formatId), stream, std::nullopt);
  DoFinishWork();
}

// ---- JPEG metadata injection ---------------------------------------------------
// The result alone tells a failed injection: Aborting stays clear, and
// AbortReason says why for the caller's message.

bool TImagingIO::InjectJpegIPTC(const std::filesystem::path& fileName) {
  Aborting = false;
  AbortReason.clear();
  TIEProgressRec progress = MakeProgressRec();
  const bool ok = ::InjectJpegIPTC(fileName, Params(), progress);
  if (!ok && AbortReason.empty()) AbortReason = "cannot write the IPTC block into " + fileName.string();
  DoFinishWork();
  return ok;
}

bool TImagingIO::InjectJpegEXIF(const std::filesystem::path& fileName) {
  Aborting = false;
  AbortReason.clear();
  TIEProgressRec progress = MakeProgressRec();
  const bool ok = ::InjectJpegEXIF(fileName, Params(), progress);
  if (!ok && AbortReason.empty()) AbortReason = "cannot write the EXIF block into " + fileName.string();
  DoFinishWork();
  return ok;
}

// ---- TIFF pages ----------------------------------------------------------------

int TImagingIO::LoadTIFFFile(const fs::path& f) {
  if (StartAsync([this, f] { LoadTIFFFile(f); })) return -1;
  params_->SetImageCount(0);
  LoadFormatFile(ioTIFF, f);
  return Aborting ? 0 : params_->TIFF_IMAGECOUNT;
}

int TImagingIO::LoadTIFFStream(TStream& s) {
  if (StartAsync([this, &s] { LoadTIFFStream(s); })) return -1;
  params_->SetImageCount(0);
  LoadFormatStream(ioTIFF, s);
  return Aborting ? 0 : params_->TIFF_IMAGECOUNT;
}

// ---- save options and acquisition -----------------------------------------------

namespace {

TIESaveOptionsDialog& SaveOptionsDialog() {
  static TIESaveOptionsDialog dialog;
  return dialog;
}

}  // namespace

void SetSaveOptionsDialog(TIESaveOptionsDialog dialog) { SaveOptionsDialog() = std::move(dialog); }

uint16_t SaveOptionsPagesOf(const fs::path& fileName) {
  const std::string ext = LowerExtension(fileName);
  TIEFormatId id = SaverIdOfExtension(ext);
  if (id == ioUnknown) {
    const TIEFormatRecord* r = FindFormatByExtension(ext);
    if (!r || !r->WriteFunction) return 0;
    id = r->FileType;
  }
  if (id == ioJ2K) return iepJ2K;
  if (const TIEFormatRecord* r = GetFormatRecord(id); r && r->DialogPage != 0) return r->DialogPage;
  switch (id) {
    case ioPXM: return iepPXM;
    case ioPS: return iepPS;
    case ioPDF: return iepPDF;
    case ioICO: return iepICO;
    default: return 0;
  }
}

bool TImagingIO::DoPreviews(uint16_t pages) {
  bool handled = false;
  if (OnDoPreviews) OnDoPreviews(this, handled);
  if (handled) return true;
  bool accepted = false;
  if (PrepareBitmap()) {
    const TIEPixelLayout layout = image_->GetPixelFormat();
    if (layout != ieRGB24 && layout != ieBW1) image_->SetPixelFormat(ieRGB24);
    if (pages != 0 && SaveOptionsDialog())
      accepted = SaveOptionsDialog()(*this, pages, [this](QDialog* form) {
        if (OnIOPreview) OnIOPreview(this, form);
      });
  }
  UpdateAfterLoad();
  return accepted;
}

void TImagingIO::AcquiredBitmap(const TBitmap& bitmap, TIOParamsVals*& paramsOut) {
  if (!PrepareBitmap()) return;
  if (DoAcquireBitmap(bitmap)) return;
  paramsOut = params_.get();
  // Assign only reads its source; a wrapped caller's bitmap receives the pixels.
  image_->Assign(const_cast<TBitmap*>(&bitmap));
  params_->WIDTH = image_->GetWidth();
  params_->HEIGHT = image_->GetHeight();
  if (AutoAdjustDPI) AdjustDPI();
  UpdateAfterLoad();
}

bool TImagingIO::DoAcquireBitmap(const TBitmap& bitmap) {
  bool handled = false;
  if (OnAcquireBitmap) OnAcquireBitmap(this, bitmap, handled);
  return handled;
}
