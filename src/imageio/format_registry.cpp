// The format registry, the codecs of the built-in formats and content detection.
#include "imageio/format_registry.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "platform/streams.h"
#include "platform/text_utils.h"

namespace {

// The registry in registration order; removed records are kept aside until
// FreeFileFormats so that pointers handed out stay valid.
std::vector<std::unique_ptr<TIEFormatRecord>>& Records() {
  static std::vector<std::unique_ptr<TIEFormatRecord>> records;
  return records;
}
std::vector<std::unique_ptr<TIEFormatRecord>>& Removed() {
  static std::vector<std::unique_ptr<TIEFormatRecord>> removed;
  return removed;
}
std::map<TIEFormatId, TIEInternalCodec>& Codecs() {
  static std::map<TIEFormatId, TIEInternalCodec> codecs;
  return codecs;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::vector<std::string> SplitExtensions(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) out.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

TIEFormatRecord* MutableRecord(TIEFormatId id) {
  for (auto& r : Records())
    if (r->FileType == id) return r.get();
  return nullptr;
}

struct BuiltIn {
  TIEFormatId id;
  const char* name;
  const char* extensions;
  bool read, write;
  uint16_t page;
};
// Registration order of the built-in records.
constexpr BuiltIn kBuiltIns[] = {
    {ioTIFF, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F;XIF", true, true, iepTIFF},
    {ioGIF, "CompuServe Bitmap", "GIF", true, true, iepGIF},
    {ioJPEG, "JPEG Bitmap", "JPG;JPEG;JPE;JIF", true, true, iepJPEG},
    {ioPCX, "PaintBrush", "PCX", true, true, iepPCX},
    {ioBMP, "Windows Bitmap", "BMP;DIB;RLE", true, true, iepBMP},
    {ioICO, "Windows Icon", "ICO", true, true, 0},
    {ioCUR, "Windows Cursor", "CUR", true, false, 0},
    {ioPNG, "Portable Network Graphics", "PNG", true, true, iepPNG},
    {ioWMF, "Windows Metafile", "WMF", true, false, 0},
    {ioEMF, "Enhanced Windows Metafile", "EMF", true, false, 0},
    {ioTGA, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", true, true, iepTGA},
    {ioPXM, "Portable Pixmap, GrayMap, BitMap", "PXM;PPM;PGM;PBM", true, true, 0},
    {ioWBMP, "Wireless Bitmap", "WBMP", true, true, 0},
    {ioJP2, "JPEG2000", "JP2", true, true, iepJ2000},
    {ioJ2K, "JPEG2000 Code Stream", "J2K;JPC;J2C", true, true, iepJ2000},
    {ioPS, "PostScript Level 2", "PS;EPS", false, true, 0},
    {ioPDF, "Adobe PDF", "PDF", false, true, 0},
    {ioDCX, "Multipage PCX", "DCX", true, true, 0},
    {ioRAW, "Camera RAW", "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR", true, false, 0},
};

}  // namespace

// ---- placeholders ---------------------------------------------------------------

void IEPlaceholderReader(TStream&, TIEBitmap&, TIOParamsVals&, bool, TIEProgressRec&) {}
void IEPlaceholderWriter(TStream&, TIEBitmap&, TIOParamsVals&, TIEProgressRec&) {}
bool IEPlaceholderDetector(TStream&, TIEFormatId) { return false; }

// ---- registry ----------------------------------------------------------------------

const TIEFormatRecord* GetFormatRecord(TIEFormatId id) { return MutableRecord(id); }

int CountFormatExtensions(TIEFormatId id) {
  const TIEFormatRecord* r = GetFormatRecord(id);
  return r ? int(SplitExtensions(r->Extensions).size()) : 0;
}

std::string GetFormatExtension(TIEFormatId id, int index) {
  const TIEFormatRecord* r = GetFormatRecord(id);
  if (!r || index < 0) return {};
  const auto list = SplitExtensions(r->Extensions);
  return index < int(list.size()) ? list[size_t(index)] : std::string();
}

const TIEFormatRecord* FindFormatByExtension(std::string_view extension) {
  std::string ext = Lower(extension);
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  if (ext.empty()) return nullptr;
  for (auto& r : Records())
    for (const std::string& e : SplitExtensions(r->Extensions))
      if (Lower(e) == ext) return r.get();
  return nullptr;
}

TIEFormatId FormatIdOfExtension(std::string_view extension) {
  const TIEFormatRecord* r = FindFormatByExtension(Lower(extension));
  return r ? r->FileType : ioUnknown;
}

int AddFileFormat(const TIEFormatRecord& record) {
  auto copy = std::make_unique<TIEFormatRecord>(record);
  if (copy->FullName.size() > kIEFormatTextMax) copy->FullName.resize(kIEFormatTextMax);
  if (copy->Extensions.size() > kIEFormatTextMax) copy->Extensions.resize(kIEFormatTextMax);
  Records().push_back(std::move(copy));
  return int(Records().size()) - 1;
}

void RemoveFileFormat(TIEFormatId id) {
  auto& list = Records();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if ((*it)->FileType == id) {
      Removed().push_back(std::move(*it));
      list.erase(it);
      return;
    }
  }
}

void UpdateGIFFormat() {
  TIEFormatRecord* r = MutableRecord(ioGIF);
  if (!r) return;
  r->ReadFunction = GIFLZWDecompressProc ? TIEReadFunction(IEPlaceholderReader) : TIEReadFunction();
  r->WriteFunction = GIFLZWCompressProc ? TIEWriteFunction(IEPlaceholderWriter) : TIEWriteFunction();
}

int FormatRecordCount() { return int(Records().size()); }

const TIEFormatRecord* FormatRecordAt(int index) {
  if (index < 0 || index >= FormatRecordCount()) return nullptr;
  return Records()[size_t(index)].get();
}

void RegisterBuiltInFormats() {
  // A component is made and dropped before the list is built, so that its
  // own set-up has run once before any format is registered.
  { TImagingIO first; }
  FreeFileFormats();
  for (const BuiltIn& b : kBuiltIns) {
    TIEFormatRecord r;
    r.FileType = b.id;
    r.FullName = b.name;
    r.Extensions = b.extensions;
    r.Internal = true;
    r.DialogPage = b.page;
    if (b.read) r.ReadFunction = IEPlaceholderReader;
    if (b.write) r.WriteFunction = IEPlaceholderWriter;
    r.DetectFunction = IEPlaceholderDetector;
    AddFileFormat(r);
  }
}

void FreeFileFormats() {
  Records().clear();
  Removed().clear();
}

// ---- codecs of the built-in formats ----------------------------------------------------

void IESetInternalCodec(TIEFormatId id, TIEInternalCodec codec) { Codecs()[id] = std::move(codec); }

const TIEInternalCodec* IEGetInternalCodec(TIEFormatId id) {
  auto it = Codecs().find(id);
  return it == Codecs().end() ? nullptr : &it->second;
}

void IEClearInternalCodecs() { Codecs().clear(); }

std::string IEFormatShortName(TIEFormatId id) {
  static const char* const kNames[] = {"",    "TIFF", "GIF", "JPEG", "PCX",  "BMP", "ICO", "CUR",
                                       "PNG", "WMF",  "EMF", "TGA",  "PXM",  "JP2", "J2K", "AVI",
                                       "WBMP", "PS",  "PDF", "DCX",  "RAW",  "raw pixels"};
  if (id > 0 && id < int(std::size(kNames))) return kNames[id];
  return "format " + std::to_string(id);
}

// ---- content detection --------------------------------------------------------------------

namespace {

// Reads up to n bytes at position p and goes back to p; the bytes not read are 0.
std::vector<uint8_t> PeekAt(TStream& stream, int64_t p, int n) {
  std::vector<uint8_t> buf(size_t(n), 0);
  stream.SetPosition(p);
  stream.Read(buf.data(), n);
  stream.SetPosition(p);
  return buf;
}

// The text of the first k bytes: up to, not including, the first zero byte.
std::string TextOf(const std::vector<uint8_t>& buf, size_t k) {
  std::string s;
  for (size_t i = 0; i < k && i < buf.size() && buf[i] != 0; ++i) s.push_back(char(buf[i]));
  return s;
}

bool CodecDetects(TStream& stream, int64_t p, TIEFormatId id) {
  const TIEInternalCodec* c = IEGetInternalCodec(id);
  if (!c || !c->Detect) return false;
  stream.SetPosition(p);
  return c->Detect(stream, id);
}

// Detection steps 8 to 20 that ask a codec, in order (AVI, step 17, is ours).
constexpr TIEFormatId kCodecSteps[] = {ioTIFF, ioPNG, ioICO, ioCUR, ioTGA, ioPXM, ioJPEG,
                                       ioJP2,  ioJ2K, ioAVI, ioDCX, ioWMF, ioEMF};

TIEFormatId DetectSteps(TStream& stream, int64_t p, int64_t s, TIEFormatId& found, bool& backToP,
                        bool& jpegFurtherIn) {
  if (s > 12 && TextOf(PeekAt(stream, p, 12), 5) == "JFIF") return found = ioJPEG;
  if (s > 13) {
    auto b = PeekAt(stream, p, 13);
    if (b[0] == 'G' && b[1] == 'I' && b[2] == 'F') return found = ioGIF;
  }
  if (s > 12 && TextOf(PeekAt(stream, p, 12), 5) == "PCX2") return found = ioPCX;
  if (s > 4 && TextOf(PeekAt(stream, p, 4), 4) == "PCX") return found = ioPCX;
  if (s > 14) {
    auto b = PeekAt(stream, p, 14);
    if ((b[0] | (b[1] << 8)) == 0x4D42) return found = ioBMP;
  }
  if (s > 128) {
    auto b = PeekAt(stream, p, 128);
    if (b[0] == 10 && b[1] <= 5) return found = ioPCX;
  }
  if (s > 12 && TextOf(PeekAt(stream, p, 12), 5) == "TIFF") return found = ioTIFF;
  // A JPEG that starts at the position is one in its place; one found further
  // in (a Photoshop file's preview, a metafile's embedded picture) is taken
  // only when no later test claims the file, so a file is not opened as the
  // thumbnail it carries.
  const std::vector<uint8_t> head = PeekAt(stream, p, 8);
  const bool jpegHere = s >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
  for (TIEFormatId id : kCodecSteps) {
    if (id == ioPNG && s <= 8) continue;
    if (id == ioAVI) {
      stream.SetPosition(p);
      if (DetectAVI(stream)) return found = ioAVI;
      continue;
    }
    if (id == ioJPEG && !jpegHere) {
      jpegFurtherIn = CodecDetects(stream, p, id);
      continue;
    }
    if (CodecDetects(stream, p, id)) {
      // The position stays where that codec's test left it.
      backToP = false;
      return found = id;
    }
  }
  for (int i = 0; i < FormatRecordCount(); ++i) {
    const TIEFormatRecord* r = FormatRecordAt(i);
    if (!r->DetectFunction) continue;
    stream.SetPosition(p);
    if (r->DetectFunction(stream, r->FileType)) return found = r->FileType;
  }
  if (jpegFurtherIn) return found = ioJPEG;
  if (CodecDetects(stream, p, ioRAW)) return found = ioRAW;
  return found;
}

}  // namespace

// Tests in a fixed order; the first that succeeds names the format. Every
// test starts at the remembered position P. The position is back at P
// afterwards, except after a hit of one of the codecs' own tests, which leave
// it where they like (callers that read on go back to P). An exception ends
// detection with what was found so far: a JPEG found further in counts as
// found, since only the tests after it could still have claimed the file.
TIEFormatId DetectStreamFormat(TStream& stream) {
  TIEFormatId found = ioUnknown;
  int64_t p = 0;
  bool backToP = true;
  bool jpegFurtherIn = false;
  try {
    p = stream.Position();
    const int64_t s = stream.Size();
    DetectSteps(stream, p, s, found, backToP, jpegFurtherIn);
  } catch (...) {
    backToP = true;
    if (found == ioUnknown && jpegFurtherIn) found = ioJPEG;
  }
  if (backToP) {
    try {
      stream.SetPosition(p);
    } catch (...) {
    }
  }
  return found;
}

TIEFormatId DetectFileFormat(const std::filesystem::path& fileName, bool checkExtension) {
  if (fileName.empty()) return ioUnknown;
  TIEFormatId result = ioUnknown;
  try {
    TFileStream f(fileName, fmOpenRead);
    result = DetectStreamFormat(f);
  } catch (...) {
    result = ioUnknown;
  }
  const TIEFormatRecord* r = FindFormatByExtension(FileExtension(fileName));
  if (r && r->FileType == ioRAW && result == ioTIFF) result = ioRAW;
  if (!checkExtension || result == ioUnknown) return result;
  if (!r) return ioUnknown;
  if (result == ioICO || result == ioCUR) return r->FileType;
  if (result != r->FileType) return ioUnknown;
  return result;
}

bool DetectAVI(TStream& stream) {
  const int64_t p = stream.Position();
  uint8_t b[12] = {};
  const int64_t got = stream.Read(b, 12);
  stream.SetPosition(p);
  return got == 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "AVI ", 4) == 0;
}
