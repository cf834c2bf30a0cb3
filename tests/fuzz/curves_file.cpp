// The ".vdc" curve reader on arbitrary bytes: it must return four sets of 2
// to kMaxCurveFilePoints points in strictly rising x, say the text is not a
// curve file, or throw one of its read errors; what it returns must come back
// unchanged after writing and reading again (numbers are kept to the
// 15 digits the writer writes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "dialogs/curve_file.h"
#include "platform/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::optional<TCurveSets> sets;
  try {
    sets = ParseCurvesText(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const EConvertError&) {
    return 0;
  } catch (const EReadError&) {
    return 0;
  }
  if (!sets) return 0;
  for (const TCurveDoublePointsarray& set : *sets) {
    if (set.size() < 2 || set.size() > size_t(kMaxCurveFilePoints)) std::abort();
    for (size_t i = 1; i < set.size(); ++i)
      if (!(set[i].x > set[i - 1].x)) std::abort();
  }
  const std::optional<TCurveSets> again = ParseCurvesText(FormatCurvesText(*sets));
  if (!again) std::abort();
  for (size_t c = 0; c < 4; ++c) {
    if ((*again)[c].size() != (*sets)[c].size()) std::abort();
    for (size_t i = 0; i < (*sets)[c].size(); ++i)
      if ((*again)[c][i].x != (*sets)[c][i].x || (*again)[c][i].y != (*sets)[c][i].y) std::abort();
  }
  return 0;
}
