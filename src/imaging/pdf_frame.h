#pragma once
// The PDF file frame: the object list of a document, the header, the numbered
// objects, the cross-reference table and trailer, and the catalog, page tree
// and page dictionaries. The writers decide the content; this fixes the
// syntax. Every line ends with a single line feed.
#include <cstdint>
#include <vector>

#include "imaging/pdf_objects.h"

class TStream;

// The listed objects of a document, in the order of their object numbers. It
// owns them and frees them, last first.
class TIEPDFObjectList {
 public:
  TIEPDFObjectList() = default;
  ~TIEPDFObjectList();
  TIEPDFObjectList(const TIEPDFObjectList&) = delete;
  TIEPDFObjectList& operator=(const TIEPDFObjectList&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  TIEPDFObject* operator[](int index) const { return items_[static_cast<size_t>(index)]; }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  void Append(TIEPDFObject* obj) { items_.push_back(obj); }

 private:
  std::vector<TIEPDFObject*> items_;
};

// The page dictionaries of a document (listed objects, not owned here).
using TIEPDFPageList = std::vector<TIEPDFDictionaryObject*>;

// "%PDF-1.4" and a comment line of the bytes C8 D2 F0 FE.
void PDFWriteHeader(TStream& stream);
// Appends the object and numbers it with the new count; returns it.
template <typename T>
T* PDFAddObject(TIEPDFObjectList& list, T* obj) {
  list.Append(obj);
  obj->ObjectNumber = list.Count();
  return obj;
}
// Each object as "n 0 obj", its body, "endobj"; its Position becomes where its
// number was written.
void PDFWriteObjects(TStream& stream, TIEPDFObjectList& list);
// The cross-reference table of the list, the trailer naming object 1 as root
// and info as the document information, "startxref" and "%%EOF".
void PDFWriteXRefTrailer(TStream& stream, TIEPDFObjectList& list, const TIEPDFObject& info);
// {Type: Catalog}, added to the list. Must be the first object added.
TIEPDFDictionaryObject* PDFCreateCatalog(TIEPDFObjectList& list);
// {Type: Pages, Kids: the pages, Count}, added to the list; each page gets its
// Parent and the catalog (object 1) gets Pages.
TIEPDFDictionaryObject* PDFCreatePages(TIEPDFObjectList& list, TIEPDFPageList& pages);
// {Type: Page, Resources (when given), MediaBox (now owned by the page),
// Contents}, added to the list and to the pages.
TIEPDFDictionaryObject* PDFCreatePage(TIEPDFObjectList& list, TIEPDFPageList& pages, TIEPDFObject* resources,
                                      int32_t contentsNumber, TIEPDFArrayObject* mediaBox);
