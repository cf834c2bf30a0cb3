#include "dialogs/curve_file.h"

#include <QString>
#include <charconv>
#include <cmath>

#include "platform/exceptions.h"
#include "platform/safe_file.h"
#include "platform/streams.h"

namespace {

// Four sets of at most kMaxCurveFilePoints points of two numbers of a few
// dozen characters each: far below this.
constexpr int64_t kMaxCurvesFileBytes = 1024 * 1024;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The lines of a text; CR LF, LF or CR alone ends a line.
std::vector<std::string_view> SplitLines(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t nl = text.find_first_of("\r\n");
    lines.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    const size_t skip = text[nl] == '\r' && nl + 1 < text.size() && text[nl + 1] == '\n' ? 2 : 1;
    text.remove_prefix(nl + skip);
  }
  return lines;
}

class TLineReader {
 public:
  explicit TLineReader(const std::vector<std::string_view>& lines) : lines_(lines) {}
  std::string_view Next() {
    if (pos_ >= lines_.size())
      throw EReadError("The curve file ends at line " + std::to_string(pos_) + " before its points do");
    return lines_[pos_++];
  }
  // A number as the file holds it, taken to the 15 digits the writer keeps:
  // what is read is then written back exactly, and two points the writer
  // could not tell apart are not taken as different.
  double Number() {
    const std::string_view line = Next();
    double v = 0;
    if (!ParseCurveNumber(line, v))
      throw EConvertError("Line " + std::to_string(pos_) + ": '" + std::string(line.substr(0, 40)) +
                          "' is not a valid number");
    double kept = v;
    ParseCurveNumber(FormatCurveNumber(v), kept);
    return kept;
  }
  size_t Line() const { return pos_; }

 private:
  const std::vector<std::string_view>& lines_;
  size_t pos_ = 0;
};

}  // namespace

std::string FormatCurveNumber(double value) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  return std::string(buf, end);
}

bool ParseCurveNumber(std::string_view text, double& value) {
  text = Trimmed(text);
  if (text.empty()) return false;
  std::string s(text);
  for (char& c : s)
    if (c == ',') c = '.';
  if (s.front() == '+') s.erase(0, 1);
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

std::string FormatCurvesText(const TCurveSets& sets) {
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
      line(FormatCurveNumber(p.x));
      line(FormatCurveNumber(p.y));
    }
  }
  return text;
}

std::optional<TCurveSets> ParseCurvesText(std::string_view text) {
  const std::vector<std::string_view> lines = SplitLines(text);
  if (lines.size() < 2 || lines[0] != kCurvesFileHeader || lines[1] != kCurvesFileVersion) return std::nullopt;
  TLineReader reader(lines);
  reader.Next();
  reader.Next();
  TCurveSets sets;
  for (size_t i = 0; i < sets.size(); ++i) {
    reader.Next();  // the set's label, not checked
    const double count = reader.Number();
    if (count != std::floor(count) || count < 2 || count > kMaxCurveFilePoints)
      throw EReadError("Line " + std::to_string(reader.Line()) + ": a curve has 2 to " +
                       std::to_string(kMaxCurveFilePoints) + " points");
    TCurveDoublePointsarray& set = sets[i];
    set.resize(size_t(count));
    for (size_t k = 0; k < set.size(); ++k) {
      set[k].x = reader.Number();
      set[k].y = reader.Number();
      // Two points at one x would give the spline a segment of no width.
      if (k > 0 && !(set[k].x > set[k - 1].x))
        throw EReadError("Line " + std::to_string(reader.Line() - 1) + ": the points of a curve must rise in x");
    }
  }
  return sets;
}

std::optional<TCurveSets> ReadCurvesFile(const std::filesystem::path& fileName) {
  TFileStream file(fileName, fmOpenRead);
  const int64_t size = file.Size();
  const std::string quoted = "\"" + fileName.string() + "\"";
  if (size > kMaxCurvesFileBytes) throw EReadError("Curve file " + quoted + " is too large to be a curve file");
  std::string text(size_t(size), '\0');
  file.ReadBuffer(text.data(), size);
  try {
    return ParseCurvesText(text);
  } catch (const EConvertError& e) {
    throw EConvertError("Curve file " + quoted + ": " + e.Message());
  } catch (const EReadError& e) {
    throw EReadError("Curve file " + quoted + ": " + e.Message());
  }
}

void WriteCurvesFile(const std::filesystem::path& fileName, const TCurveSets& sets) {
  const std::string text = FormatCurvesText(sets);
  SaveFileSafely(fileName, text);
}
