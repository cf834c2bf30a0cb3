/*
 * Keeps a process-wide list of picture formats, each an extension, a description and a graphic
 * class, guarded by one mutex. Extensions compare without case and without one leading dot. When
 * an extension is registered more than once, the latest entry wins, both in lookup and in the
 * filter string. LoadPictureFile picks the class by the file's extension and calls its LoadFile.
 */
#include "formats/picture_registry.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/exceptions.h"
#include "platform/text_utils.h"

namespace {

// Function-local statics are built on their first call, so they exist whenever any function here
// runs, even during other static initialisation.
std::mutex& RegistryLock() {
  static std::mutex lock;
  return lock;
}

std::vector<TPictureFormat>& Registry() {
  static std::vector<TPictureFormat> registry;
  return registry;
}

std::string Lower(std::string_view s) {
  if (!s.empty() && s.front() == '.') s.remove_prefix(1);
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

}  // namespace

// Duplicates are not checked: a repeated extension simply shadows the earlier entry.
void RegisterPictureFormat(std::string_view extension, std::string_view description,
                           const TGraphicClass* graphicClass) {
  std::lock_guard<std::mutex> guard(RegistryLock());
  Registry().push_back({std::string(extension), std::string(description), graphicClass});
}

// Removes every entry of the class, whatever its extension.
void UnregisterPictureClass(const TGraphicClass* graphicClass) {
  std::lock_guard<std::mutex> guard(RegistryLock());
  auto& r = Registry();
  r.erase(std::remove_if(r.begin(), r.end(), [&](const TPictureFormat& f) { return f.GraphicClass == graphicClass; }),
          r.end());
}

const TGraphicClass* PictureClassOfExtension(std::string_view extension) {
  const std::string wanted = Lower(extension);
  if (wanted.empty()) return nullptr;
  std::lock_guard<std::mutex> guard(RegistryLock());
  const auto& r = Registry();
  // Searching from the end makes the latest registration of an extension win.
  for (auto it = r.rbegin(); it != r.rend(); ++it)
    if (Lower(it->Extension) == wanted) return it->GraphicClass;
  return nullptr;
}

std::vector<TPictureFormat> PictureFormats() {
  std::lock_guard<std::mutex> guard(RegistryLock());
  return Registry();
}

bool PictureClassRegistered(const TGraphicClass* graphicClass) {
  std::lock_guard<std::mutex> guard(RegistryLock());
  const auto& r = Registry();
  return std::any_of(r.begin(), r.end(), [&](const TPictureFormat& f) { return f.GraphicClass == graphicClass; });
}

std::string PictureFilter() {
  // Works on a copy, so the lock is not held while the string is built.
  const std::vector<TPictureFormat> formats = PictureFormats();
  std::string all, each;
  for (size_t i = 0; i < formats.size(); ++i) {
    const TPictureFormat& f = formats[i];
    const bool shadowed = std::any_of(formats.begin() + std::ptrdiff_t(i) + 1, formats.end(),
                                      [&](const TPictureFormat& later) { return Lower(later.Extension) == Lower(f.Extension); });
    // Only the last entry of a repeated extension is listed, matching the lookup. Example: "PCX"
    // then ".pcx" both give "*.pcx", and only the second description appears, as "All
    // (*.pcx);;<its description> (*.pcx)".
    if (shadowed) continue;
    const std::string mask = "*." + Lower(f.Extension);
    if (!all.empty()) all += ' ';
    all += mask;
    each += ";;" + f.Description + " (" + mask + ")";
  }
  return "All (" + all + ")" + each;
}

std::shared_ptr<TBitmap> LoadPictureFile(const std::filesystem::path& fileName) {
  const std::string extension = FileExtension(fileName);
  const TGraphicClass* cls = PictureClassOfExtension(extension);
  if (cls == nullptr) throw EInvalidGraphic("Unknown picture file extension (" + extension + ")");
  if (!cls->LoadFile) throw NotSupportedFor(cls->Label, "Reading");
  std::shared_ptr<TBitmap> picture = cls->LoadFile(fileName);
  // A loader that returns null or an empty bitmap counts as an unreadable picture.
  if (!picture || picture->Empty()) throw InvalidImageFormat(cls->Label);
  return picture;
}
