// The ".vdc" curve reader on arbitrary bytes: it must return four sets of one
// point or more, say the text is not a curve file, or throw one of its read
// errors; what it returns must come back unchanged after writing and reading
// again, the numbers as the 15 digits the writer writes give them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "dialogs/curve_file.h"
#include "platform/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Both separators a user may have: a decimal comma for odd sizes.
  const char separator = size % 2 ? ',' : '.';
  std::optional<TCurveSets> sets;
  try {
    sets = ParseCurvesText(std::string_view(reinterpret_cast<const char*>(data), size), separator);
  } catch (const EConvertError&) {
    return 0;
  } catch (const EReadError&) {
    return 0;
  } catch (const EStringListError&) {
    return 0;
  }
  if (!sets) return 0;
  for (const TCurveDoublePointsarray& set : *sets)
    if (set.empty()) std::abort();
  // Written with 15 digits, read back, written again: the same text.
  const std::string text = FormatCurvesText(*sets, separator);
  const std::optional<TCurveSets> again = ParseCurvesText(text, separator);
  if (!again || FormatCurvesText(*again, separator) != text) std::abort();
  return 0;
}
