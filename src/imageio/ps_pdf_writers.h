#pragma once
// PostScript (level 2) and PDF writers: one picture per page, scaled to fit
// the paper with its aspect ratio kept and placed at the top-left corner.
// Single pictures go through EncodePS / EncodePDF (the registry's writers);
// multi-page documents through the document operations.
//
// PostScript compressions (PS_COMPRESSION): 0 run-length, 1 CCITT Group 4,
// 2 CCITT Group 3 two-dimensional (those two for 1-bit pictures), 3 JPEG (for
// colour pictures; a 1-bit picture falls back to run-length); colour pictures
// with 0 to 2 use run-length per channel. The data are ASCII base-85.
// PDF compressions (PDF_COMPRESSION): 0 none, 1 run-length (1-bit), 2 CCITT
// Group 4 (1-bit), 3 CCITT Group 3 two-dimensional (1-bit; 4 counts as 3 for
// 1-bit pictures), 4 JPEG (colour), 5 LZW; anything else counts as none.
//
// Pictures are ieBW1 or ieRGB24 (callers convert first). Every write is
// checked: a stream that does not take the bytes sets the abort flag.
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "imaging/pdf_frame.h"

class TStream;
class TIEBitmap;
class TIOParamsVals;
struct TIEProgressRec;

// ---- PostScript -------------------------------------------------------------------------
struct TPSDocumentState {
  int64_t PagesLine = 0;  // where the "%%Pages: " line starts
  int64_t NextPage = 0;   // where the next page (or the trailer) goes
  bool Failed = false;    // a write fell short
};
std::unique_ptr<TPSDocumentState> BeginPSDocument(TStream& stream, TIOParamsVals& params);
void AddPSPage(TPSDocumentState& state, TStream& stream, TIEBitmap& bitmap, TIEProgressRec& progress,
               TIOParamsVals& params);
// Writes the trailer; nothing for a nil state. Sets the abort flag when any
// write of the document fell short.
void EndPSDocument(std::unique_ptr<TPSDocumentState> state, TStream& stream, TIEProgressRec* progress = nullptr);
void EncodePS(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress);

// ---- PDF ------------------------------------------------------------------------------------
struct TPDFDocumentState {
  TIEPDFObjectList Objects;
  TIEPDFPageList Pages;
  std::vector<TIEPDFStreamObject*> Images;
  std::vector<TIEPDFStreamObject*> Contents;
  TIEPDFDictionaryObject* Resources = nullptr;
  TIEPDFDictionaryObject* Catalog = nullptr;
};
std::unique_ptr<TPDFDocumentState> CreatePDFDocument();
void AddPDFPage(TPDFDocumentState& state, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress);
// Writes and frees the document; nothing for a nil state.
void SavePDFDocument(std::unique_ptr<TPDFDocumentState> state, TStream& stream, TIOParamsVals& params,
                     TIEProgressRec& progress);
void EncodePDF(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress);

// The dates as the files carry them, in the C locale: "ddd mmm dd hh:nn:ss
// yyyy" (PostScript) and "D:yyyymmddhhmmss" (PDF), of the given local time.
std::string PSDateText(const std::tm& t);
std::string PDFDateText(const std::tm& t);

// Installs the writers for ioPS and ioPDF.
void IERegisterPSPDFWriters();
