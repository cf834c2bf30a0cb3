// The PDF file frame.
#include "imaging/pdf_frame.h"

#include <string>

#include "imaging/ps_encoders.h"
#include "platform/streams.h"

// Deletes every listed object, last first; arrays and dictionaries among them skip children
// flagged NotOwned, so an object both listed and held by a container is freed once, here.
TIEPDFObjectList::~TIEPDFObjectList() {
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) delete *it;
}

void PDFWriteHeader(TStream& stream) {
  PDFWriteLine(stream, "%PDF-1.4");
  PDFWriteLine(stream, std::string("%\xC8\xD2\xF0\xFE"));
}

void PDFWriteObjects(TStream& stream, TIEPDFObjectList& list) {
  for (TIEPDFObject* obj : list) {
    const int64_t p = stream.Position();
    PDFWriteLine(stream, std::to_string(obj->ObjectNumber) + " 0 obj");
    obj->Write(stream);
    PDFWriteLine(stream, "");
    PDFWriteLine(stream, "endobj");
    // Set after obj->Write, because every Write starts with RecordPosition and would leave the
    // body's offset; the cross-reference table needs the offset of the "n 0 obj" line instead.
    obj->Position = p;
  }
}

void PDFWriteXRefTrailer(TStream& stream, TIEPDFObjectList& list, const TIEPDFObject& info) {
  const int64_t start = stream.Position();
  // Size counts the free entry for object 0 plus one per listed object, e.g. 5 objects give "0 6"
  // and "/Size 6".
  const std::string size = std::to_string(list.Count() + 1);
  PDFWriteLine(stream, "xref");
  PDFWriteLine(stream, "0 " + size);
  PDFWriteLine(stream, "0000000000 65535 f ");
  // Depends on PDFWriteObjects having run first, since Position otherwise holds 0 or an inline
  // write's offset; each entry is 10 digits, space, 00000, space, n, space and the line feed, 20
  // bytes in all.
  for (TIEPDFObject* obj : list) PDFWriteLine(stream, PadLeft(std::to_string(obj->Position), 10, '0') + " 00000 n ");
  PDFWriteLine(stream, "trailer");
  PDFWriteLine(stream, "<< /Size " + size);
  // Holds only when PDFCreateCatalog added the first object, which then carries number 1.
  PDFWriteLine(stream, "/Root 1 0 R");
  PDFWriteLine(stream, "/Info " + std::to_string(info.ObjectNumber) + " 0 R");
  PDFWriteLine(stream, ">>");
  PDFWriteLine(stream, "startxref");
  // start was taken before "xref" was written, so startxref gives the table's first byte.
  PDFWriteLine(stream, std::to_string(start));
  PDFWriteLine(stream, "%%EOF");
}

TIEPDFDictionaryObject* PDFCreateCatalog(TIEPDFObjectList& list) {
  auto* catalog = PDFAddObject(list, new TIEPDFDictionaryObject);
  catalog->Add("Type", new TIEPDFNameObject("Catalog"));
  return catalog;
}

TIEPDFDictionaryObject* PDFCreatePages(TIEPDFObjectList& list, TIEPDFPageList& pages) {
  auto* tree = PDFAddObject(list, new TIEPDFDictionaryObject);
  tree->Add("Type", new TIEPDFNameObject("Pages"));
  auto* kids = tree->Add("Kids", new TIEPDFArrayObject);
  // Uses the object numbers the pages already hold, so each page must be listed before this call;
  // pages created afterwards are missing from Kids.
  for (TIEPDFDictionaryObject* page : pages) kids->Add(new TIEPDFRefObject(page->ObjectNumber, 0));
  tree->Add("Count", new TIEPDFNumericObject(static_cast<double>(pages.size())));
  for (TIEPDFDictionaryObject* page : pages) page->Add("Parent", new TIEPDFRefObject(tree->ObjectNumber, 0));
  // list[0] is taken as the catalog; when the first object is not a dictionary the page tree is
  // simply left unlinked.
  if (list.Count() > 0)
    if (auto* catalog = dynamic_cast<TIEPDFDictionaryObject*>(list[0]))
      catalog->Add("Pages", new TIEPDFRefObject(tree->ObjectNumber, 0));
  return tree;
}

TIEPDFDictionaryObject* PDFCreatePage(TIEPDFObjectList& list, TIEPDFPageList& pages, TIEPDFObject* resources,
                                      int32_t contentsNumber, TIEPDFArrayObject* mediaBox) {
  auto* page = new TIEPDFDictionaryObject;
  page->Add("Type", new TIEPDFNameObject("Page"));
  if (resources != nullptr) page->Add("Resources", new TIEPDFRefObject(resources->ObjectNumber, 0));
  // The page owns mediaBox unless its NotOwned flag is set, so the caller must not free it or hand
  // it to another owner.
  page->Add("MediaBox", mediaBox);
  // contentsNumber is written as given and is not checked against the list.
  page->Add("Contents", new TIEPDFRefObject(contentsNumber, 0));
  PDFAddObject(list, page);
  pages.push_back(page);
  return page;
}
