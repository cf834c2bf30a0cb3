#pragma once
// TFileFormatList: the reader family's list of picture classes and the file
// extensions it registers for them with the picture registry. The list keeps
// one entry per class (its common description and how many extensions it
// has) and one per extension (its own description and format kinds).
//
// RegisterGraphicReaderFormats fills the process-wide GraphicFormatList with
// the family's 39 extensions; UnregisterGraphicReaderFormats takes them out
// again. Both run once however often they are called (a counter pairs them).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/picture_registry.h"

using TFormatKinds = uint8_t;
constexpr TFormatKinds fkLayered = 2;
constexpr TFormatKinds fkMultiImage = 4;
constexpr TFormatKinds fkRaster = 8;
constexpr TFormatKinds fkVector = 16;

inline constexpr const char* kRegisterTwice = "Attempt to register %s twice.";

struct TClassEntry {
  const TGraphicClass* GraphicClass = nullptr;
  std::string Description;
  int Count = 0;  // extensions registered for the class
};

struct TExtensionEntry {
  std::string Extension;  // without the dot
  std::string Description;
  TFormatKinds FormatTypes = 0;
  TClassEntry* ClassReference = nullptr;
};

class TFileFormatList {
 public:
  TFileFormatList() = default;
  ~TFileFormatList();
  TFileFormatList(const TFileFormatList&) = delete;
  TFileFormatList& operator=(const TFileFormatList&) = delete;

  // Registers an extension for a class (and with the picture registry). An
  // extension listed already raises EInvalidGraphic "Attempt to register <ext>
  // twice." unless replace is set, which moves it to the given class.
  void RegisterFileFormat(std::string_view extension, std::string_view common, std::string_view individual,
                          TFormatKinds kinds, bool replace, const TGraphicClass* graphicClass);
  // With an extension: removes it (and the class when it was its last). With
  // an empty extension: removes every extension of the class and the class.
  void UnregisterFileFormat(std::string_view extension, const TGraphicClass* graphicClass);
  // Position in the extension list (any case), -1 when empty or absent.
  int IndexOfExtension(std::string_view extension) const;
  // Position in the class list, -1 when absent.
  int IndexOfClass(const TGraphicClass* graphicClass) const;
  // Unregisters every class from the picture registry and empties the lists.
  void Clear();

  const std::vector<std::unique_ptr<TClassEntry>>& Classes() const { return classes_; }
  const std::vector<std::unique_ptr<TExtensionEntry>>& Extensions() const { return extensions_; }

 private:
  TClassEntry* Attach(TExtensionEntry& entry, const TGraphicClass* graphicClass);
  void RemoveClassEntry(TClassEntry* entry);

  std::vector<std::unique_ptr<TClassEntry>> classes_;
  std::vector<std::unique_ptr<TExtensionEntry>> extensions_;
};

// The family's list; nullptr before RegisterGraphicReaderFormats and after
// the last UnregisterGraphicReaderFormats.
extern TFileFormatList* GraphicFormatList;
void RegisterGraphicReaderFormats();
void UnregisterGraphicReaderFormats();
