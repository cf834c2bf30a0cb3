// PostScript and PDF writers.
#include "imageio/ps_pdf_writers.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "imageio/ccitt_fax.h"
#include "imageio/format_registry.h"
#include "imageio/io_params.h"
#include "imageio/jpeg_codec.h"
#include "imaging/dib_containers.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_progress.h"
#include "imaging/ie_routines.h"
#include "imaging/ps_encoders.h"
#include "platform/streams.h"

namespace {

// Day and month names for the PostScript date; PSDateText clamps its indices into these arrays, so
// a field outside its range still picks an entry.
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string Two(int v) { return PadLeft(std::to_string(v), 2, '0'); }

// The struct starts zeroed, so a localtime_r that fails leaves every field 0 rather than
// undefined.
std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}

// Only ever lengthens: a text already at or past the length comes back unchanged. Writing "0" at 6
// gives "0     ", which is what keeps the page-count line the same length each time it is
// rewritten.
std::string PadRight(std::string text, size_t length) {
  if (text.size() < length) text.append(length - text.size(), ' ');
  return text;
}

// A line ended by CR LF; a short write marks the document failed.
void Line(TStream& s, bool& failed, const std::string& text) {
  const std::string l = text + "\r\n";
  SafeStreamWrite(s, &failed, l.data(), int64_t(l.size()));
}

// ASCII base-85 of a block, the encoder's own line breaks and end marker included.
std::string ASCII85(const uint8_t* data, int64_t length) {
  // The buffer is sized by the encoder's bound and then cut back to the count the encoder returns.
  std::string out(size_t(ASCII85EncodedBound(length)), '\0');
  const uint8_t* src = data;
  char* dst = out.data();
  int counter = 0;
  const int n = ASCII85EncodeBuffer(src, int(length), dst, counter);
  out.resize(size_t(n));
  return out;
}

std::vector<uint8_t> RunLength(const uint8_t* data, int64_t length) {
  std::vector<uint8_t> out(size_t(RLEEncodePSBound(length)));
  out.resize(size_t(RLEEncodePS(data, int(length), out.data())));
  return out;
}

// Bytes in a 1-bit row: a width of 10 gives (10 + 7) / 8 = 2.
int64_t BWRowBytes(const TIEBitmap& b) { return (int64_t(const_cast<TIEBitmap&>(b).GetWidth()) + 7) / 8; }

// The rows of a 1-bit picture joined, (width + 7) / 8 bytes each, 1 white.
std::vector<uint8_t> JoinedBWRows(TIEBitmap& b, TIEProgressRec& progress) {
  const int64_t rb = BWRowBytes(b);
  std::vector<uint8_t> out(size_t(rb) * size_t(b.GetHeight()));
  for (int y = 0; y < b.GetHeight(); ++y) {
    std::memcpy(out.data() + size_t(y) * size_t(rb), b.GetScanline(y), size_t(rb));
    // The product is taken in 64 bits so tall pictures do not overflow; with 3 rows the reports
    // are 33, 66 and 100.
    progress.Report(int(int64_t(y + 1) * 100 / b.GetHeight()));
  }
  return out;
}

// CCITT Group 4 (k -1) or Group 3 two-dimensional (k 1) of a 1-bit picture.
// The rows go in as stored (1 white); the filters read them back with
// BlackIs1, which gives the white pixels the value 1 again.
std::vector<uint8_t> CCITT(TIEBitmap& b, bool group4, TIEProgressRec& progress) {
  TMemoryStream m;
  // A single encoder state serves every row of the picture, so each row is coded against the rows
  // before it.
  TCCITTEncoder state;
  bool failed = false;
  const int w = b.GetWidth();
  for (int y = 0; y < b.GetHeight(); ++y) {
    if (group4)
      CCITTG4EncodeRow(b.GetScanline(y), w, m, 1, &failed, state);
    else
      CCITTG3EncodeRow2D(b.GetScanline(y), w, m, 1, &failed, state);
    progress.Report(int(int64_t(y + 1) * 100 / b.GetHeight()));
  }
  // A further call with a null row is made once, after the last row, with the same state and
  // stream.
  if (group4)
    CCITTG4EncodeRow(nullptr, w, m, 1, &failed, state);
  else
    CCITTG3EncodeRow2D(nullptr, w, m, 1, &failed, state);
  if (failed) progress.Abort();
  return std::vector<uint8_t>(m.Memory(), m.Memory() + m.Size());
}

// The JPEG is built in memory first, because its length must be known before the PostScript data
// header or the PDF stream object is written.
std::vector<uint8_t> JpegOf(TIEBitmap& b, TIOParamsVals& params, TIEProgressRec& progress) {
  TMemoryStream m;
  EncodeJpeg(m, b, params, progress);
  return std::vector<uint8_t>(m.Memory(), m.Memory() + m.Size());
}

// Every row through the TIFF LZW encoder of the parameters (rows of colour
// pictures in red, green, blue order).
std::vector<uint8_t> LZW(TIEBitmap& b, TIOParamsVals& params, TIEProgressRec& progress) {
  // The parameters' own LZW encoder wins over the default; with neither, the page gets no data and
  // the abort flag is set.
  TTIFFLZWCompressFunc encode = params.TIFF_LZWCOMPRESS ? params.TIFF_LZWCOMPRESS : TIFFLZWCompressProc;
  if (!encode) {
    progress.Abort();
    return {};
  }
  TMemoryStream m;
  void* state = nullptr;
  bool failed = false;
  // Anything but ieRGB24 is taken as 1-bit rows of (width + 7) / 8 bytes.
  const bool colour = b.GetPixelFormat() == ieRGB24;
  const int rowLength = colour ? 3 * b.GetWidth() : int(BWRowBytes(b));
  std::vector<uint8_t> row(static_cast<size_t>(rowLength));
  for (int y = 0; y < b.GetHeight(); ++y) {
    if (colour)
      CopySwapRB(row.data(), b.GetScanline(y), b.GetWidth());
    else
      std::memcpy(row.data(), b.GetScanline(y), row.size());
    encode(row.data(), rowLength, m, state, &failed);
    progress.Report(int(int64_t(y + 1) * 100 / b.GetHeight()));
  }
  // As with CCITT, a null row after the last row goes through the same state.
  encode(nullptr, 0, m, state, &failed);
  if (failed) progress.Abort();
  return std::vector<uint8_t>(m.Memory(), m.Memory() + m.Size());
}

}  // namespace

std::string PSDateText(const std::tm& t) {
  // The array indices are clamped to 0..6 and 0..11; tm_year counts from 1900.
  return std::string(kDays[std::clamp(t.tm_wday, 0, 6)]) + " " + kMonths[std::clamp(t.tm_mon, 0, 11)] + " " +
         Two(t.tm_mday) + " " + Two(t.tm_hour) + ":" + Two(t.tm_min) + ":" + Two(t.tm_sec) + " " +
         std::to_string(t.tm_year + 1900);
}

std::string PDFDateText(const std::tm& t) {
  // tm_mon counts from 0, so one is added; every field after the year takes two digits.
  return "D:" + std::to_string(t.tm_year + 1900) + Two(t.tm_mon + 1) + Two(t.tm_mday) + Two(t.tm_hour) +
         Two(t.tm_min) + Two(t.tm_sec);
}

// ---- PostScript ------------------------------------------------------------------------------

std::unique_ptr<TPSDocumentState> BeginPSDocument(TStream& stream, TIOParamsVals& params) {
  auto state = std::make_unique<TPSDocumentState>();
  bool& f = state->Failed;
  Line(stream, f, "%!PS-Adobe-3.0");
  Line(stream, f, "%%Creator: Vardo Redivivaroz");
  Line(stream, f, "%%Title: " + params.PS_TITLE);
  Line(stream, f, "%%CreationDate: " + PSDateText(LocalNow()));
  Line(stream, f, "%%DocumentData: Clean7Bit");
  Line(stream, f, "%%LanguageLevel: 2");
  // The start of the page-count line is kept so that each added page can seek back and rewrite the
  // count.
  state->PagesLine = stream.Position();
  // "%%Pages: " is 9 characters and the padded count 6, giving a 15-character line that AddPSPage
  // reads back whole.
  Line(stream, f, "%%Pages: " + PadRight("0", 6));
  Line(stream, f,
       "%%BoundingBox: 0 0 " + std::to_string(params.PS_PAPERWIDTH - 1) + " " + std::to_string(params.PS_PAPERHEIGHT - 1));
  Line(stream, f, "%%EndComments");
  Line(stream, f, "%%BeginProlog");
  // The dictionary opened here is closed by the "end" of the trailer.
  Line(stream, f, "10 dict begin");
  Line(stream, f, "%%EndProlog");
  // Pages go from here on; each page moves this mark past its own end.
  state->NextPage = stream.Position();
  return state;
}

void AddPSPage(TPSDocumentState& state, TStream& stream, TIEBitmap& bitmap, TIEProgressRec& progress,
               TIOParamsVals& params) {
  bool& f = state.Failed;
  // The page count, rewritten in place (the line keeps its length).
  char pagesLine[15] = {};
  // Reads the count line back, so the stream must be readable as well as writable.
  stream.SetPosition(state.PagesLine);
  stream.Read(pagesLine, 15);
  // The 5 characters after "%%Pages: "; with blanks trimmed, a count of 0 comes out as "0".
  std::string count(pagesLine + 9, pagesLine + 14);
  count.erase(0, count.find_first_not_of(' '));
  count.erase(count.find_last_not_of(" \r\n\0") + 1);
  int n = 1;
  // Only a string of at most 5 digits reaches stoi, so it cannot throw or overflow.
  if (!count.empty() && count.find_first_not_of("0123456789") == std::string::npos && count.size() <= 5)
    n = std::stoi(count);
  // The number of this page: after BeginPSDocument the line says 0, so the first page is 1 and the
  // line becomes "%%Pages: 1     ".
  const int k = n + 1;
  stream.SetPosition(state.PagesLine);
  const std::string rewritten = "%%Pages: " + PadRight(std::to_string(k), 6);
  SafeStreamWrite(stream, &f, rewritten.data(), int64_t(rewritten.size()));

  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  const bool bw = bitmap.GetPixelFormat() == ieBW1;
  // Both parameters are overwritten with the depth actually written and keep those values for the
  // caller.
  params.BITSPERSAMPLE = bw ? 1 : 8;
  params.SAMPLESPERPIXEL = bw ? 1 : 3;
  int sw = 0, sh = 0;
  // The picture's size scaled to fit the paper, its aspect ratio kept.
  ScaleToFit(w, h, params.PS_PAPERWIDTH, params.PS_PAPERHEIGHT, sw, sh);
  int compression = params.PS_COMPRESSION;
  if (bw && compression == 3) compression = 0;  // no JPEG for 1-bit pictures: run-length instead

  // The page's data, built first.
  std::string data;
  if (bw) {
    if (compression == 1 || compression == 2) {
      std::vector<uint8_t> coded = CCITT(bitmap, compression == 1, progress);
      data = ASCII85(coded.data(), int64_t(coded.size()));
    } else {
      const std::vector<uint8_t> rows = JoinedBWRows(bitmap, progress);
      const std::vector<uint8_t> rle = RunLength(rows.data(), int64_t(rows.size()));
      data = ASCII85(rle.data(), int64_t(rle.size()));
    }
  } else if (compression == 3) {
    const std::vector<uint8_t> jpeg = JpegOf(bitmap, params, progress);
    data = ASCII85(jpeg.data(), int64_t(jpeg.size()));
  } else {
    // Each row is split into red, green and blue runs of w bytes, each with its own run-length and
    // base-85 block; the three readstring procedures written below each read exactly one such
    // block per row.
    std::vector<uint8_t> channel(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = bitmap.GetScanline(y);
      // Scanlines hold blue, green, red, so byte 2 of each pixel is red.
      for (int c = 2; c >= 0; --c) {  // red, green, blue
        for (int x = 0; x < w; ++x) channel[size_t(x)] = row[3 * x + c];
        const std::vector<uint8_t> rle = RunLength(channel.data(), w);
        data += ASCII85(rle.data(), int64_t(rle.size()));
      }
      progress.Report(int(int64_t(y + 1) * 100 / h));
    }
  }

  // Back past the previous page, after the seek made to rewrite the count.
  stream.SetPosition(state.NextPage);
  const std::string ks = std::to_string(k);
  Line(stream, f, "%%Page: " + ks + " " + ks);
  // The translation to the paper's top and the negative vertical scale place row 0 at the top and
  // the picture at the top-left corner: with a paper 842 high and sh 600, the picture spans 842
  // down to 242.
  Line(stream, f, "0 " + std::to_string(params.PS_PAPERHEIGHT) + " translate");
  Line(stream, f, std::to_string(sw) + " -" + std::to_string(sh) + " scale");
  // Width, height and bits per sample of the image operator.
  Line(stream, f, std::to_string(w) + " " + std::to_string(h) + " " + (bw ? "1" : "8"));
  // The image matrix maps the w by h samples onto the unit square that the scale above enlarges.
  Line(stream, f, "[ " + std::to_string(w) + " 0 0 " + std::to_string(h) + " 0 0 ]");
  // The data's exact length, line breaks and end markers included.
  const std::string beginData = "%%BeginData:      " + std::to_string(data.size()) + " ASCII Bytes";
  if (bw) {
    if (compression == 1 || compression == 2)
      Line(stream, f,
           std::string("currentfile /ASCII85Decode filter << /K ") + (compression == 1 ? "-1" : "1") +
               " /BlackIs1 true /Columns " + std::to_string(w) + " /Rows " + std::to_string(h) +
               " /EndOfLine false /Uncompressed true /EncodedByteAlign false /EndOfBlock false >> /CCITTFaxDecode filter");
    else
      Line(stream, f, "currentfile /ASCII85Decode filter /RunLengthDecode filter");
    Line(stream, f, beginData);
    Line(stream, f, "image");
  } else if (compression == 3) {
    Line(stream, f, "currentfile /ASCII85Decode filter << >> /DCTDecode filter");
    // One data source holding all 3 components interleaved.
    Line(stream, f, "false 3");
    Line(stream, f, beginData);
    Line(stream, f, "colorimage");
  } else {
    for (const char* s : {"rstr", "gstr", "bstr"}) Line(stream, f, std::string("/") + s + " " + std::to_string(w) + " string def");
    for (const char* s : {"rstr", "gstr", "bstr"})
      Line(stream, f, std::string("{currentfile /ASCII85Decode filter /RunLengthDecode filter ") + s + " readstring pop}");
    // Separate sources, one procedure per component.
    Line(stream, f, "true 3");
    Line(stream, f, beginData);
    Line(stream, f, "colorimage");
  }
  // The encoded data follows the BeginData line directly.
  SafeStreamWrite(stream, &f, data.data(), int64_t(data.size()));
  Line(stream, f, "%%EndData");
  Line(stream, f, "showpage");
  // The next page, or the trailer, overwrites nothing of this page.
  state.NextPage = stream.Position();
  if (f) progress.Abort();
}

void EndPSDocument(std::unique_ptr<TPSDocumentState> state, TStream& stream, TIEProgressRec* progress) {
  // Also covers a state already moved away by the caller.
  if (!state) return;
  stream.SetPosition(state->NextPage);
  Line(stream, state->Failed, "%%Trailer");
  Line(stream, state->Failed, "end");
  Line(stream, state->Failed, "%%EOF");
  if (state->Failed && progress) progress->Abort();
}

// An exception of an encoder (the JPEG writer's) goes on to the caller.
void EncodePS(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
  auto state = BeginPSDocument(stream, params);
  AddPSPage(*state, stream, bitmap, progress, params);
  EndPSDocument(std::move(state), stream, &progress);
}

// ---- PDF --------------------------------------------------------------------------------------

std::unique_ptr<TPDFDocumentState> CreatePDFDocument() {
  // One catalog and one resources dictionary serve the whole document; every page shares the same
  // resources.
  auto state = std::make_unique<TPDFDocumentState>();
  state->Catalog = PDFCreateCatalog(state->Objects);
  state->Resources = PDFAddObject(state->Objects, new TIEPDFDictionaryObject);
  auto* procSet = state->Resources->Add("ProcSet", new TIEPDFArrayObject);
  procSet->Add(new TIEPDFNameObject("PDF"));
  procSet->Add(new TIEPDFNameObject("ImageB"));
  // AddPDFPage adds each page's image here under the name lm<page number>.
  state->Resources->Add("XObject", new TIEPDFDictionaryObject);
  return state;
}

void AddPDFPage(TPDFDocumentState& state, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  const bool bw = bitmap.GetPixelFormat() == ieBW1;
  params.BITSPERSAMPLE = bw ? 1 : 8;
  params.SAMPLESPERPIXEL = bw ? 1 : 3;
  int compression = params.PDF_COMPRESSION;
  // Negative values are not caught here; they reach the final else branch, which writes raw rows
  // with no filter.
  if (compression > 5) compression = 0;  // unknown values: no compression
  std::vector<uint8_t> data;
  std::string filter;
  TIEPDFDictionaryObject* decodeParms = nullptr;
  std::string colourSpace;
  if (bw) {
    // PDF numbers the CCITT kinds differently from PostScript: here 2 is Group 4 (K -1) and 3
    // Group 3 two-dimensional (K 1).
    if (compression == 4) compression = 3;
    if (compression == 1) {
      const std::vector<uint8_t> rows = JoinedBWRows(bitmap, progress);
      data = RunLength(rows.data(), int64_t(rows.size()));
      filter = "RunLengthDecode";
    } else if (compression == 2 || compression == 3) {
      data = CCITT(bitmap, compression == 2, progress);
      filter = "CCITTFaxDecode";
      decodeParms = new TIEPDFDictionaryObject;
      decodeParms->Add("K", new TIEPDFNumericObject(compression == 2 ? -1 : 1));
      decodeParms->Add("BlackIs1", new TIEPDFBooleanObject(true));
      decodeParms->Add("Columns", new TIEPDFNumericObject(w));
      decodeParms->Add("Rows", new TIEPDFNumericObject(h));
      decodeParms->Add("EndOfLine", new TIEPDFBooleanObject(false));
      decodeParms->Add("Uncompressed", new TIEPDFBooleanObject(true));
      decodeParms->Add("EncodedByteAlign", new TIEPDFBooleanObject(false));
      decodeParms->Add("EndOfBlock", new TIEPDFBooleanObject(false));
    } else if (compression == 5) {
      data = LZW(bitmap, params, progress);
      filter = "LZWDecode";
    } else {
      // Raw rows with no filter; as stored, a 1 bit is white, which DeviceGray reads as white too.
      data = JoinedBWRows(bitmap, progress);
    }
    colourSpace = "DeviceGray";
  } else {
    colourSpace = "DeviceRGB";
    if (compression == 5) {
      data = LZW(bitmap, params, progress);
      filter = "LZWDecode";
    } else if (compression == 4) {
      data = JpegOf(bitmap, params, progress);
      filter = "DCTDecode";
      // The dictionary names DeviceGray instead of DeviceRGB when JPEG_COLORSPACE is 1.
      if (params.JPEG_COLORSPACE == 1) colourSpace = "DeviceGray";
    } else {
      // Raw samples, 3 bytes per pixel in red, green, blue order.
      data.resize(size_t(w) * 3 * size_t(h));
      for (int y = 0; y < h; ++y) {
        CopySwapRB(data.data() + size_t(y) * size_t(w) * 3, bitmap.GetScanline(y), w);
        progress.Report(int(int64_t(y + 1) * 100 / h));
      }
    }
  }
  // The encoders' failures reach the caller through the abort flag; the page
  // is added with what they produced.
  auto* image = new TIEPDFStreamObject(data.data(), int32_t(data.size()));
  TIEPDFDictionaryObject& d = *image->Dictionary;
  if (!filter.empty()) {
    // Run-length is written as a one-element filter array; the other filters as a single name.
    if (filter == "RunLengthDecode") {
      auto* a = d.Add("Filter", new TIEPDFArrayObject);
      a->Add(new TIEPDFNameObject(filter));
    } else {
      d.Add("Filter", new TIEPDFNameObject(filter));
    }
  }
  if (decodeParms) d.Add("DecodeParms", decodeParms);
  d.Add("ColorSpace", new TIEPDFNameObject(colourSpace));
  d.Add("BitsPerComponent", new TIEPDFNumericObject(bw ? 1 : 8));
  // The image's kind goes in front of everything; its size comes last.
  d.Entries.insert(d.Entries.begin(), {"Subtype", new TIEPDFNameObject("Image")});
  // Inserted after Subtype at the front, so Type ends up first and Subtype second.
  d.Entries.insert(d.Entries.begin(), {"Type", new TIEPDFNameObject("XObject")});
  d.Add("Width", new TIEPDFNumericObject(w));
  d.Add("Height", new TIEPDFNumericObject(h));
  PDFAddObject(state.Objects, image);
  state.Images.push_back(image);
  // The page's 1-based index, giving the image names lm1, lm2 and so on.
  const int k = int(state.Images.size());

  int sw = 0, sh = 0;
  ScaleToFit(w, h, params.PDF_PAPERWIDTH, params.PDF_PAPERHEIGHT, sw, sh);
  // q and Q save and restore the graphics state around the drawing; the cm matrix scales the
  // image's unit square to sw by sh and lifts it by PDF_PAPERHEIGHT - sh, putting it at the
  // top-left corner: 842 - 600 = 242.
  const std::string content = "q\n" + std::to_string(sw) + " 0 0 " + std::to_string(sh) + " 0 " +
                              std::to_string(params.PDF_PAPERHEIGHT - sh) + " cm\n/lm" + std::to_string(k) + " Do\nQ";
  auto* contents = PDFAddObject(state.Objects, new TIEPDFStreamObject(content.data(), int32_t(content.size())));
  state.Contents.push_back(contents);
  // Relies on the XObject dictionary that CreatePDFDocument put in the resources.
  auto* xobjects = static_cast<TIEPDFDictionaryObject*>(state.Resources->Find("XObject"));
  xobjects->Add("lm" + std::to_string(k), new TIEPDFRefObject(image->ObjectNumber, 0));
  auto* mediaBox = new TIEPDFArrayObject;
  // The page's media box, the whole paper.
  for (int v : {0, 0, int(params.PDF_PAPERWIDTH), int(params.PDF_PAPERHEIGHT)}) mediaBox->Add(new TIEPDFNumericObject(v));
  PDFCreatePage(state.Objects, state.Pages, state.Resources, contents->ObjectNumber, mediaBox);
}

void SavePDFDocument(std::unique_ptr<TPDFDocumentState> state, TStream& stream, TIOParamsVals& params,
                     TIEProgressRec& progress) {
  if (!state) return;
  // The page tree is built from every page added so far, so it must come after the last
  // AddPDFPage.
  PDFCreatePages(state->Objects, state->Pages);
  auto* info = new TIEPDFDictionaryObject;
  const std::pair<const char*, const std::string*> texts[] = {
      {"Title", &params.PDF_TITLE},       {"Author", &params.PDF_AUTHOR},   {"Subject", &params.PDF_SUBJECT},
      {"Keywords", &params.PDF_KEYWORDS}, {"Creator", &params.PDF_CREATOR}, {"Producer", &params.PDF_PRODUCER}};
  // Empty texts leave their keys out of the information dictionary.
  for (const auto& [key, value] : texts)
    if (!value->empty()) info->Add(key, new TIEPDFStringObject(*value));
  info->Add("CreationDate", new TIEPDFStringObject(PDFDateText(LocalNow())));
  PDFAddObject(state->Objects, info);
  try {
    PDFWriteHeader(stream);
    PDFWriteObjects(stream, state->Objects);
    // The trailer refers to the information dictionary, which was added to the objects just above.
    PDFWriteXRefTrailer(stream, state->Objects, *info);
  } catch (...) {
    progress.Abort();  // a short write
  }
}

void EncodePDF(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
  // A single page: create, add and save in that order, as for a multi-page document.
  auto state = CreatePDFDocument();
  AddPDFPage(*state, bitmap, params, progress);
  SavePDFDocument(std::move(state), stream, params, progress);
}

void IERegisterPSPDFWriters() {
  // Write-only entries: neither a reader nor detection is given.
  IESetInternalCodec(ioPS, {{}, EncodePS, {}});
  IESetInternalCodec(ioPDF, {{}, EncodePDF, {}});
}
