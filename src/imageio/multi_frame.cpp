// Loaders of TImagingIO that are more than one codec call (animated GIF
// frames, camera raw through whatever claims it, AVI frames), page and frame
// counts, and pictures written as program source text.
#include "imageio/multi_frame.h"

#include <algorithm>
#include <memory>
#include <cstdio>
#include <sstream>
#include <string>

#include "imageio/dcx_codec.h"
#include "imageio/format_registry.h"
#include "imageio/gif_codec.h"
#include "imageio/ico_codec.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "imageio/media_frames.h"
#include "imageio/tiff_directory.h"
#include "imaging/base64.h"
#include "imaging/ie_bitmap.h"
#include "platform/streams.h"
#include "platform/text_utils.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened or read raises to the caller: only the GIF
// count answers 0 for those.
template <class Count>
int CountInFile(const fs::path& fileName, Count count) {
  TFileStream f(fileName, fmOpenRead);
  return count(f);
}

std::string Hex2(uint8_t b) {
  char s[3];
  std::snprintf(s, sizeof s, "%02X", b);
  return s;
}

}  // namespace

int CountTIFFFilePages(const fs::path& fileName) { return CountInFile(fileName, CountTIFFPages); }
int CountDCXFilePages(const fs::path& fileName) { return CountInFile(fileName, CountDCXPages); }

int CountFileImages(const fs::path& fileName) {
  const TIEFormatRecord* r = FindFormatByExtension(FileExtension(fileName));
  const TIEFormatId id = r ? r->FileType : ioUnknown;
  switch (id) {
    case ioTIFF: return CountTIFFFilePages(fileName);
    case ioGIF: return CountGIFFileFrames(fileName);
    case ioICO: return CountICOFileImages(fileName);
    case ioDCX: return CountDCXFilePages(fileName);
    case ioUnknown:
    case ioAVI: return CountMediaFrames(fileName);
    default: return 1;
  }
}

char SourceArrayShade(uint8_t red, uint8_t green, uint8_t blue) {
  static const char kRamp[] = "W@#*+:., ";
  const double grey = (red * 21 + green * 71 + blue * 8) / 100.0;
  const int position = std::min(8, int(grey / 255.0 * 9));
  return kRamp[position];
}

// ---- GIF frames and camera raw ------------------------------------------------------------

int TImagingIO::LoadGIFFile(const fs::path& f) {
  if (StartAsync([this, f] { LoadGIFFile(f); })) return -1;
  LoadFormatFile(ioGIF, f);  // the GIF reader composes the frames up to GIF_IMAGEINDEX
  return params_->GIF_IMAGECOUNT;
}

int TImagingIO::LoadGIFStream(TStream& s) {
  if (StartAsync([this, &s] { LoadGIFStream(s); })) return -1;
  LoadFormatStream(ioGIF, s);
  return params_->GIF_IMAGECOUNT;
}

void TImagingIO::LoadRAWFile(const fs::path& f) {
  const TIEFormatId id = FormatIdOfExtension("RAW");
  if (id == ioRAW) {
    LoadFormatFile(ioRAW, f);
    return;
  }
  if (StartAsync([this, f] { LoadRAWFile(f); })) return;
  // The file is opened as a stream for whatever claims the extension (a file
  // that cannot be opened raises also when nothing does).
  std::unique_ptr<TFileStream> file;
  try {
    file = std::make_unique<TFileStream>(f, fmOpenRead);
  } catch (const std::exception& e) {
    Aborting = true;
    AbortReason = e.what();
    throw;
  }
  if (id == ioUnknown) {
    Refuse("camera raw files have no reader");
    return;
  }
  // The claiming reader loads the file as a stream: no file name is kept.
  LoadFromStreamFormat(*file, id);
}

void TImagingIO::LoadRAWStream(TStream& s) {
  const TIEFormatId id = FormatIdOfExtension("RAW");
  if (id == ioRAW)
    LoadFormatStream(ioRAW, s);
  else if (id == ioUnknown)
    Refuse("camera raw files have no reader");
  else
    LoadFromStreamFormat(s, id);
}

// ---- AVI frames ------------------------------------------------------------------------------

int TImagingIO::OpenAVIFile(const fs::path& fileName) {
  Aborting = false;
  AbortReason.clear();
  CloseAVIFile();
  params_->AVI_FRAMECOUNT = 0;
  params_->FILENAME = fileName.string();
  params_->FILETYPE = ioUnknown;
  auto reader = std::make_shared<TIEMediaReader>();
  if (!reader->OpenFile(fileName)) {
    Aborting = true;
    AbortReason = reader->Error();
    return 0;
  }
  avi_ = std::move(reader);
  params_->AVI_FRAMECOUNT = avi_->FrameCount();
  params_->AVI_FRAMEDELAYTIME = 0;
  return avi_->FrameCount();
}

void TImagingIO::LoadAVIFrame(int index) {
  if (StartAsync([this, index] { LoadAVIFrame(index); })) return;
  Aborting = false;
  AbortReason.clear();
  const bool prepared = PrepareBitmap();
  // The open clip's count and rate are given whether a frame loads or not.
  if (avi_) {
    params_->AVI_FRAMECOUNT = avi_->FrameCount();
    params_->AVI_FRAMEDELAYTIME = avi_->Rate() > 0 ? int32_t(1000LL * avi_->Scale() / avi_->Rate()) : 0;
  }
  if (!prepared || !avi_) {
    Fail(avi_ ? "no picture to load into" : "no AVI file open");
    return;
  }
  TIEBitmap frame;
  if (!avi_->ReadFrame(index, frame)) {
    Fail(avi_->Error());
    return;
  }
  image_->Assign(&frame);
  switch (avi_->BitCount()) {
    case 1: params_->BITSPERSAMPLE = 1, params_->SAMPLESPERPIXEL = 1; break;
    case 4: params_->BITSPERSAMPLE = 4, params_->SAMPLESPERPIXEL = 1; break;
    case 8: params_->BITSPERSAMPLE = 8, params_->SAMPLESPERPIXEL = 1; break;
    case 15: params_->BITSPERSAMPLE = 5, params_->SAMPLESPERPIXEL = 3; break;
    default: params_->BITSPERSAMPLE = 8, params_->SAMPLESPERPIXEL = 3; break;
  }
  params_->SetDPIX(params_->DefaultResolutionX());
  params_->SetDPIY(params_->DefaultResolutionY());
  params_->WIDTH = frame.GetWidth();
  params_->HEIGHT = frame.GetHeight();
  params_->FreeColorMap();
  UpdateAfterLoad();
  DoFinishWork();
}

void TImagingIO::CloseAVIFile() { avi_.reset(); }

void TImagingIO::LoadAVIFileFrame(const fs::path& fileName) {
  OpenAVIFile(fileName);
  if (Aborting)
    DoFinishWork();  // the reason of the failed open stands
  else
    LoadAVIFrame(params_->IMAGEINDEX);
  CloseAVIFile();
  params_->FILENAME = fileName.string();
  params_->FILETYPE = ioAVI;
}

// ---- source text ------------------------------------------------------------------------------

void TImagingIO::SaveToSourceArray(const fs::path& fileName, TIEFormatId formatId, int mode) {
  std::ostringstream text;
  const char* eol = "\r\n";
  if (mode == 3) {
    if (!PrepareBitmap({ieRGB24})) return;
    for (int y = 0; y < image_->GetHeight(); ++y) {
      const uint8_t* row = image_->GetScanline(y);
      std::string line;
      for (int x = 0; x < image_->GetWidth(); ++x) line += SourceArrayShade(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
      text << line << eol;
    }
  } else {
    TMemoryStream saved;
    // A save that fails still gives its text, of what it made; Aborting
    // keeps telling the failure.
    SaveToStreamFormat(saved, formatId);
    const uint8_t* bytes = saved.Memory();
    const int64_t n = saved.Size();
    std::string id = fileName.filename().string();
    if (const size_t dot = id.find('.'); dot != std::string::npos) id[dot] = '_';
    if (mode == 0) {
      text << "const" << eol;
      text << "  " << id << "_Size = " << n << ";" << eol;
      text << "  " << id << " : array [0.." << id << "_Size-1] of byte = (" << eol;
      std::string line;
      for (int64_t i = 0; i + 1 < n; ++i) {
        line += "$" + Hex2(bytes[i]) + ",";
        if (line.size() > 70) {
          text << "    " << line << eol;
          line.clear();
        }
      }
      // Without bytes (a save that made none) there is no last byte to write.
      text << "    " << line << (n > 0 ? "$" + Hex2(bytes[n - 1]) : std::string()) << ");" << eol;
    } else if (mode == 1) {
      text << "\\\\ Size=" << n << eol;
      std::string line;
      for (int64_t i = 0; i + 1 < n; ++i) {
        line += "0x" + Hex2(bytes[i]) + ",";
        if (line.size() > 70) {
          text << line << eol;
          line.clear();
        }
      }
      if (n > 0) line += "0x" + Hex2(bytes[n - 1]);
      text << line << eol;
    } else if (mode == 2) {
      saved.SetPosition(0);
      Base64EncodeStreamToText(saved, text, 76);
    }
    // Any other mode writes a file with no text in it.
  }
  const std::string out = text.str();
  TMemoryStream file;
  if (!out.empty()) file.WriteBuffer(out.data(), int64_t(out.size()));
  try {
    file.SaveToFile(fileName);
  } catch (const std::exception& e) {
    Aborting = true;
    AbortReason = e.what();
    return;
  }
  params_->FILENAME = fileName.string();
}
