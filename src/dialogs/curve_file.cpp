#include "dialogs/curve_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "imaging/value_conversions.h"
#include "platform/exceptions.h"
#include "platform/integer_text.h"
#include "platform/safe_file.h"
#include "platform/string_list.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

class TLineReader {
 public:
  TLineReader(const TStringList& lines, char decimalSeparator) : lines_(lines), separator_(decimalSeparator) {}
  // The next line; past the last one the list's own index error.
  const std::string& Next() { return lines_[pos_++]; }
  double Number() {
    const std::string& line = Next();
    double v = 0;
    if (!ParseCurveNumber(line, separator_, v)) throw EConvertError("'" + line + "' is not a valid floating point value");
    return v;
  }
  // A point count. One the lines left cannot hold is the index error the
  // reading of its points would meet, raised before the set is sized to it.
  size_t Count() {
    const int32_t count = StrToInt(Next());
    // No point: the spline of an empty set has no knot to take a value from.
    if (count < 1)
      throw EReadError("Line " + std::to_string(pos_) + ": a curve has at least one point, not " +
                       std::to_string(count));
    if (size_t(count) > size_t(lines_.Count() - pos_) / 2)
      throw EStringListError("List index out of bounds (" + std::to_string(lines_.Count()) + ")");
    return size_t(count);
  }

 private:
  const TStringList& lines_;
  char separator_;
  int pos_ = 0;
};

}  // namespace

bool ReadCurvesLinesInto(const TStringList& lines, char decimalSeparator, TCurveSets& sets) {
  // The version line is looked at only after the header matched; a list too
  // short for either is the list's own index error.
  if (lines[0] != kCurvesFileHeader || lines[1] != kCurvesFileVersion) return false;
  TLineReader reader(lines, decimalSeparator);
  reader.Next();
  reader.Next();
  for (TCurveDoublePointsarray& target : sets) {
    reader.Next();  // the set's label, not checked
    // Each set is taken once read whole: the sets before an error keep their
    // new points, the one that failed keeps its old ones.
    TCurveDoublePointsarray set(reader.Count());
    for (TCurveDoublePoint& p : set) {
      p.x = reader.Number();
      p.y = reader.Number();
    }
    target = std::move(set);
  }
  return true;
}

std::optional<TCurveSets> ParseCurvesLines(const TStringList& lines, char decimalSeparator) {
  TCurveSets sets;
  if (!ReadCurvesLinesInto(lines, decimalSeparator, sets)) return std::nullopt;
  return sets;
}

std::string FormatCurveNumber(double value, char decimalSeparator) {
  std::string s = FloatToStrDot(value);
  std::replace(s.begin(), s.end(), '.', decimalSeparator);
  return s;
}

bool ParseCurveNumber(std::string_view text, char decimalSeparator, double& value) {
  text = Trimmed(text);
  if (text.empty()) return false;
  std::string s(text);
  // Only the given separator marks the fraction; a "." under another one is
  // no number, as the reader of the user's own separator sees it.
  if (decimalSeparator != '.' && s.find('.') != std::string::npos) return false;
  std::replace(s.begin(), s.end(), decimalSeparator, '.');
  if (s.front() == '+') s.erase(0, 1);
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

std::string FormatCurvesText(const TCurveSets& sets, char decimalSeparator) {
  std::string text;
  auto line = [&text](const std::string& s) {
    text += s;
    text += "\r\n";
  };
  line(kCurvesFileHeader);
  line(kCurvesFileVersion);
  for (size_t i = 0; i < sets.size(); ++i) {
    line(kCurveSetLabels[i]);
    line(std::to_string(sets[i].size()));
    for (const TCurveDoublePoint& p : sets[i]) {
      line(FormatCurveNumber(p.x, decimalSeparator));
      line(FormatCurveNumber(p.y, decimalSeparator));
    }
  }
  return text;
}

std::optional<TCurveSets> ParseCurvesText(std::string_view text, char decimalSeparator) {
  TStringList lines;
  lines.SetText(text);
  return ParseCurvesLines(lines, decimalSeparator);
}

std::optional<TCurveSets> ReadCurvesFile(const std::filesystem::path& fileName, char decimalSeparator) {
  TStringList lines;
  lines.LoadFromFile(fileName);
  return ParseCurvesLines(lines, decimalSeparator);
}

void WriteCurvesFile(const std::filesystem::path& fileName, const TCurveSets& sets, char decimalSeparator) {
  const std::string text = FormatCurvesText(sets, decimalSeparator);
  SaveFileSafely(fileName, text);
}
