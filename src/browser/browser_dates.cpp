/*
 * Converts between date texts, Qt dates and the browser's double date-times, which count days
 * since 1899-12-30 with the time of day as the fraction. A process-wide TBrowserLocale, built once
 * from the system QLocale, gives every routine its separators and short date order. An EXIF text
 * goes through NormalizeExifDate (separators swapped, zero dates replaced by a fallback), then
 * ToShortDateFormat (reordered with DetectDateFormat and SplitDateText), then TextToDateTime,
 * which reads the parts in the locale's order. Formatting goes the other way through Decode and
 * ShortDateText, and file dates come from QFileInfo's last-modified time.
 */
#include "browser/browser_dates.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include "platform/exceptions.h"
#include "platform/string_list.h"

namespace {

// The time of day is stored as milliseconds divided by this, so 06:00 (21600000 ms) is the
// fraction 0.25.
constexpr int kMsPerDay = 86400000;

// Characters pos .. pos + count - 1 (1-based), as much of them as there is.
std::string Copy(const std::string& s, int pos, int count) {
  // A start past the end gives an empty text, and substr stops at the end: Copy("2004/05/06", 9,
  // 4) gives "06".
  if (pos < 1 || count <= 0 || size_t(pos) > s.size()) return {};
  return s.substr(size_t(pos - 1), size_t(count));
}

// A whole text of decimal digits (an optional sign first) as a number.
std::optional<long> Number(const std::string& s) {
  if (s.empty()) return std::nullopt;
  size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  // A lone sign is no number.
  if (i == s.size()) return std::nullopt;
  long v = 0;
  for (; i < s.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
    v = v * 10 + (s[i] - '0');
    // Values above 1000000000 are refused rather than accumulated further.
    if (v > 1000000000L) return std::nullopt;
  }
  return s[0] == '-' ? -v : v;
}

const QDate& DayZero() {
  // Day 0 of the double date-time scale.
  static const QDate zero(1899, 12, 30);
  return zero;
}

double Compose(int64_t days, int64_t msOfDay) {
  const double frac = double(msOfDay) / kMsPerDay;
  // For negative days the fraction is subtracted, so it still counts forward: day -1 at 06:00 is
  // -1.25.
  return days >= 0 ? double(days) + frac : double(days) - frac;
}

struct TDecoded {
  QDate date;
  int64_t ms = 0;  // of the day
};

TDecoded Decode(double value) {
  const double whole = std::trunc(value);
  // trunc goes toward zero and the fraction's magnitude is used, so -1.25 decodes as 1899-12-29 at
  // 21600000 ms.
  int64_t ms = std::llround(std::fabs(value - whole) * kMsPerDay);
  // Rounding a fraction just below 1 can reach a whole day; it is held at 23:59:59.999 so the date
  // does not have to move.
  if (ms >= kMsPerDay) ms = kMsPerDay - 1;
  return {DayZero().addDays(int64_t(whole)), ms};
}

// The order of day, month and year in a format: 'y', 'd' or 'm' first.
char FirstPart(const std::string& format) {
  for (char c : format) {
    const char l = char(std::tolower(static_cast<unsigned char>(c)));
    if (l == 'd' || l == 'm' || l == 'y') return l;
  }
  // A format with no d, m or y letter is read as day first.
  return 'd';
}

}  // namespace

// ---------------------------------------------------------------------------
// Settings.

TBrowserLocale LocaleFromQLocale(const QLocale& locale) {
  TBrowserLocale out;
  const QString format = locale.dateFormat(QLocale::ShortFormat);
  QString order;  // 'd', 'M', 'y' in their order
  bool dayTwo = false, monthTwo = false, yearFour = false;
  QChar separator;
  // The format is scanned in runs of one repeated character, e.g. "dd", "MM", "yyyy".
  for (qsizetype i = 0; i < format.size();) {
    const QChar c = format[i];
    qsizetype run = 1;
    while (i + run < format.size() && format[i + run] == c) ++run;
    // A run of three or more d is a weekday name, so it does not enter the order.
    if (c == QLatin1Char('d') && run <= 2) {
      if (!order.contains(c)) order += c;
      dayTwo = run == 2;
    } else if (c == QLatin1Char('M')) {
      if (!order.contains(c)) order += c;
      // A month name (MMM) still places the month and counts as two digits.
      monthTwo = run >= 2;
    } else if (c == QLatin1Char('y')) {
      if (!order.contains(c)) order += c;
      yearFour = run >= 3;
    } else if (!c.isLetter() && separator.isNull() && !order.isEmpty() && c != QLatin1Char('\'') &&
               c != QLatin1Char(' ')) {
      separator = c;
    }
    i += run;
  }
  // A non-ASCII separator leaves the default '/'.
  if (!separator.isNull() && separator.unicode() < 128) out.DateSeparator = char(separator.unicode());
  // A format lacking a day, month or year is taken as day-month-year.
  if (order.size() != 3) order = QStringLiteral("dMy");
  // If either day or month has two digits, both get two: "d.MM.yy" becomes "dd.mm.yy", while
  // "M/d/yy" stays "m/d/yy".
  const bool two = dayTwo || monthTwo;
  const std::string d = two ? "dd" : "d", m = two ? "mm" : "m", y = yearFour ? "yyyy" : "yy";
  const std::string sep(1, out.DateSeparator);
  if (order[0] == QLatin1Char('y'))
    out.ShortDateFormat = y + sep + m + sep + d;
  else if (order.indexOf(QLatin1Char('d')) < order.indexOf(QLatin1Char('M')))
    out.ShortDateFormat = d + sep + m + sep + y;
  else
    out.ShortDateFormat = m + sep + d + sep + y;

  const QString time = locale.timeFormat(QLocale::ShortFormat);
  // The time separator is the character right after the hour letters ("HH:mm" gives ':'); a
  // letter, blank or non-ASCII character keeps the default.
  const qsizetype h = time.indexOf(QRegularExpression(QStringLiteral("[hH]")));
  if (h >= 0) {
    qsizetype i = h;
    while (i < time.size() && (time[i] == QLatin1Char('h') || time[i] == QLatin1Char('H'))) ++i;
    if (i < time.size() && !time[i].isLetter() && time[i].unicode() < 128 && time[i] != QLatin1Char(' '))
      out.TimeSeparator = char(time[i].unicode());
  }
  const QString point = locale.decimalPoint();
  if (!point.isEmpty() && point[0].unicode() < 128) out.DecimalSeparator = char(point[0].unicode());
  return out;
}

namespace {
TBrowserLocale& LocaleStore() {
  // Built at the first call; SetBrowserLocale overwrites this same object.
  static TBrowserLocale locale = LocaleFromQLocale(QLocale::system());
  return locale;
}
}  // namespace

const TBrowserLocale& BrowserLocale() { return LocaleStore(); }
void SetBrowserLocale(const TBrowserLocale& locale) { LocaleStore() = locale; }

// ---------------------------------------------------------------------------
// Date orders.

std::array<std::string, 12> DateFormats(const TBrowserLocale& locale) {
  // Groups of four, year first, day first, then month first; ReorderDateText relies on index / 4
  // for the group.
  static constexpr const char* kFormats[12] = {"yyyy/mm/dd", "yy/mm/dd",   "yyyy/m/d", "yy/m/d",
                                               "dd/mm/yyyy", "dd/mm/yy",   "d/m/yyyy", "d/m/yy",
                                               "mm/dd/yyyy", "mm/dd/yy",   "m/d/yyyy", "m/d/yy"};
  std::array<std::string, 12> out;
  for (size_t i = 0; i < 12; ++i) {
    out[i] = kFormats[i];
    for (char& c : out[i])
      if (c == '/') c = locale.DateSeparator;
  }
  return out;
}

int DateFormatIndex(const std::string& format, const TBrowserLocale& locale) {
  const auto formats = DateFormats(locale);
  for (size_t i = 0; i < formats.size(); ++i)
    if (SameText(formats[i], format)) return int(i);
  return -1;
}

int DetectDateFormat(const std::string& text, const TBrowserLocale& locale) {
  const size_t at = text.find(locale.DateSeparator);
  // Text with no date separator counts as year first.
  if (at == std::string::npos) return 0;
  const size_t p = at + 1;
  // The separator as third character means a two-digit first part; if characters 4-5 exceed 12
  // they must be the day, so the month is first: "05/13/2004" gives 8, "13/05/2004" gives 4. Any
  // other position, including a one-digit first part, counts as year first.
  if (p == 3) {
    const auto n = Number(Copy(text, 4, 2));
    return n && *n > 12 ? 8 : 4;
  }
  return 0;
}

TDateTextParts SplitDateText(const std::string& text, int format) {
  TDateTextParts p;
  switch (format) {
    // Fixed positions, so two-digit day and month and a four-digit year are assumed: "2004/05/06
    // 12:34" gives day "06", month "05", year "2004".
    case 0: p = {Copy(text, 9, 2), Copy(text, 6, 2), Copy(text, 1, 4), {}}; break;
    case 4: p = {Copy(text, 1, 2), Copy(text, 4, 2), Copy(text, 7, 4), {}}; break;
    case 8: p = {Copy(text, 4, 2), Copy(text, 1, 2), Copy(text, 7, 4), {}}; break;
    default: p = {"30", "12", "1899", {}}; break;
  }
  // Everything from character 11 on, with its leading blank.
  p.Time = text.size() > 10 ? text.substr(10) : std::string();
  return p;
}

std::string DayOfDateText(const std::string& text, const TBrowserLocale& locale) {
  return SplitDateText(text, DetectDateFormat(text, locale)).Day;
}
std::string MonthOfDateText(const std::string& text, const TBrowserLocale& locale) {
  return SplitDateText(text, DetectDateFormat(text, locale)).Month;
}
std::string YearOfDateText(const std::string& text, const TBrowserLocale& locale) {
  return SplitDateText(text, DetectDateFormat(text, locale)).Year;
}

std::string ReorderDateText(const std::string& text, int fromFormat, const std::string& toFormat,
                            const TBrowserLocale& locale) {
  const int to = DateFormatIndex(toFormat, locale);
  if (to < 0) return text;
  const TDateTextParts p = SplitDateText(text, fromFormat);
  const char s = locale.DateSeparator;
  // Only the group of the target counts, not its widths: "2004/05/06 12:00" to "d/m/yy" gives
  // "06/05/2004 12:00".
  switch (to / 4) {
    case 1: return p.Day + s + p.Month + s + p.Year + p.Time;
    case 2: return p.Month + s + p.Day + s + p.Year + p.Time;
    default: return p.Year + s + p.Month + s + p.Day + p.Time;
  }
}

int FirstSpacePos(const std::string& text, int length) {
  // A negative length is treated as 0.
  const size_t n = std::min(text.size(), size_t(std::max(length, 0)));
  for (size_t i = 0; i < n; ++i)
    if (text[i] == ' ') return int(i) + 1;
  return -1;
}

std::string NormalizeExifDate(const std::string& text, const TBrowserLocale& locale) {
  const std::string fallback = std::string("1899") + locale.DateSeparator + "12" + locale.DateSeparator + "30";
  if (text.size() < 10) return fallback;
  // The first blank must be the eleventh character, ten characters of date before it; a date
  // without a time has no blank and falls back too.
  if (FirstSpacePos(text, int(text.size())) != 11) return fallback;
  std::string s = text;
  auto isSeparator = [](char c) { return c == '-' || c == '.' || c == '/' || c == ':'; };
  // Only the date part gets the date separator and only the time part the time separator: with '.'
  // "2004:05:06 12:34:56" becomes "2004.05.06 12:34:56".
  for (size_t i = 0; i < 10; ++i)
    if (isSeparator(s[i])) s[i] = locale.DateSeparator;
  for (size_t i = 11; i < s.size(); ++i)
    if (isSeparator(s[i])) s[i] = locale.TimeSeparator;
  // The parts where the text's own order puts them: a day-first text has its
  // day at the front.
  const TDateTextParts p = SplitDateText(s, DetectDateFormat(s, locale));
  // A blank EXIF date such as "0000:00:00 00:00:00" falls back here, before the year is checked.
  if (p.Day == "00" || p.Month == "00") return fallback;
  // A year that is no number is no date at all: the caller's conversion fails.
  const auto year = Number(p.Year);
  if (!year) throw EConvertError("'" + p.Year + "' is not a valid year");
  if (*year == 0) return fallback;
  return s;
}

std::string ToShortDateFormat(const std::string& text, const TBrowserLocale& locale) {
  const int f = DetectDateFormat(text, locale);
  // f is 0, 4 or 8, so only the four-digit two-digit-padded form of each group matches without
  // reordering.
  const std::string found = DateFormats(locale)[size_t(f)];
  if (SameText(found, locale.ShortDateFormat)) return text;
  return ReorderDateText(text, f, locale.ShortDateFormat, locale);
}

double ExifDateToDateTime(const std::string& text, const TBrowserLocale& locale) {
  if (text.empty()) return -1;
  try {
    // The EConvertError of NormalizeExifDate, or any other exception, ends in -1.
    const std::string s = ToShortDateFormat(NormalizeExifDate(text, locale), locale);
    double result = 0;
    // The date is rebuilt from characters 1-10 and 12-19, the time "hh:mm:ss".
    if (!TextToDateTime(Copy(s, 1, 10) + " " + Copy(s, 12, 8), locale, result)) return -1;
    return result;
  } catch (...) {
    return -1;
  }
}

// Any negative date fails, whatever its year.
bool YearAtLeast(int minYear, double date) { return date >= 0 && Decode(date).date.year() >= minYear; }

// ---------------------------------------------------------------------------
// Reading and writing date-times.

bool TextToDateTime(const std::string& text, const TBrowserLocale& locale, double& result) {
  // One cursor i is shared by the lambdas and steps through the text once.
  size_t i = 0;
  auto blanks = [&] {
    while (i < text.size() && text[i] == ' ') ++i;
  };
  // A run of digits: its value and how many there were (0 when none).
  auto digits = [&](long& value) {
    int count = 0;
    value = 0;
    // At most nine digits per run; a tenth is left as the next character and then fails the
    // separator or end check.
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && count < 9) {
      value = value * 10 + (text[i] - '0');
      ++i;
      ++count;
    }
    return count;
  };
  blanks();
  long part[3];
  int width[3];
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      if (i >= text.size() || text[i] != locale.DateSeparator) return false;
      ++i;
    }
    width[k] = digits(part[k]);
    if (width[k] == 0) return false;
  }
  const std::string& f = locale.ShortDateFormat;
  long day, month, year;
  int yearWidth;
  // Only the first letter of the short format decides which part is the year, month or day.
  switch (FirstPart(f)) {
    case 'y': year = part[0], yearWidth = width[0], month = part[1], day = part[2]; break;
    case 'm': month = part[0], day = part[1], year = part[2], yearWidth = width[2]; break;
    default: day = part[0], month = part[1], year = part[2], yearWidth = width[2]; break;
  }
  // One or two digits: 0-49 are 2000-2049, 50-99 are 1950-1999, so "06" is 2006; "0075" stays the
  // year 75.
  if (yearWidth <= 2) year += year < 50 ? 2000 : 1900;
  // QDate::isValid checks month and day ranges, leap years included.
  if (year < 1 || year > 9999 || !QDate::isValid(int(year), int(month), int(day))) return false;

  long hour = 0, minute = 0, second = 0;
  blanks();
  // The time is optional, and minutes and seconds each may be left out; only blanks may follow.
  if (i < text.size()) {
    if (digits(hour) == 0) return false;
    if (i < text.size() && text[i] == locale.TimeSeparator) {
      ++i;
      if (digits(minute) == 0) return false;
      if (i < text.size() && text[i] == locale.TimeSeparator) {
        ++i;
        if (digits(second) == 0) return false;
      }
    }
    blanks();
    if (i != text.size()) return false;
    if (hour > 23 || minute > 59 || second > 59) return false;
  }
  const int64_t days = DayZero().daysTo(QDate(int(year), int(month), int(day)));
  // For 12:34:56 this is 45296000 ms, about 0.5243 of a day.
  result = Compose(days, ((int64_t(hour) * 60 + minute) * 60 + second) * 1000);
  return true;
}

namespace {

// The date part in the user's short date format.
std::string ShortDateText(const TDecoded& d, const TBrowserLocale& locale) {
  std::string out;
  const std::string& f = locale.ShortDateFormat;
  char buffer[16];
  // Runs of format letters, case ignored: dd and mm are zero-padded, yy gives the last two year
  // digits, yyyy four, and other characters are copied: 2004-05-06 under "dd.mm.yyyy" gives
  // "06.05.2004".
  for (size_t i = 0; i < f.size();) {
    const char c = char(std::tolower(static_cast<unsigned char>(f[i])));
    size_t run = 1;
    while (i + run < f.size() && std::tolower(static_cast<unsigned char>(f[i + run])) == c) ++run;
    if (c == 'd' || c == 'm') {
      const int v = c == 'd' ? d.date.day() : d.date.month();
      std::snprintf(buffer, sizeof buffer, run >= 2 ? "%02d" : "%d", v);
      out += buffer;
    } else if (c == 'y') {
      if (run <= 2)
        std::snprintf(buffer, sizeof buffer, "%02d", d.date.year() % 100);
      else
        std::snprintf(buffer, sizeof buffer, "%04d", d.date.year());
      out += buffer;
    } else {
      out.append(run, f[i]);
    }
    i += run;
  }
  return out;
}

}  // namespace

std::string FormatShortDateTime(double date, const TBrowserLocale& locale) {
  const TDecoded d = Decode(date);
  // Seconds are dropped, not rounded: 12:34:56 gives " 12:34".
  const int64_t minutes = d.ms / 60000;
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, " %02d%c%02d", int(minutes / 60), locale.TimeSeparator, int(minutes % 60));
  return ShortDateText(d, locale) + buffer;
}

std::string FormatDateTimeText(double date, const TBrowserLocale& locale) {
  const TDecoded d = Decode(date);
  std::string out = ShortDateText(d, locale);
  // Exactly midnight writes the date alone.
  if (d.ms == 0) return out;
  const int64_t seconds = d.ms / 1000;
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, " %02d%c%02d%c%02d", int(seconds / 3600), locale.TimeSeparator,
                int(seconds / 60 % 60), locale.TimeSeparator, int(seconds % 60));
  return out + buffer;
}

std::string IsoDateTimeText(double date) {
  const TDecoded d = Decode(date);
  char buffer[48];
  // Locale-independent and keeps the milliseconds.
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", d.date.year(), d.date.month(),
                d.date.day(), int(d.ms / 3600000), int(d.ms / 60000 % 60), int(d.ms / 1000 % 60), int(d.ms % 1000));
  return buffer;
}

double DateTimeFromQDateTime(const QDateTime& dt) {
  // The scale counts local days, so the time is made local first.
  const QDateTime local = dt.toLocalTime();
  return Compose(DayZero().daysTo(local.date()), local.time().msecsSinceStartOfDay());
}

QDateTime QDateTimeFromDateTime(double date) {
  const TDecoded d = Decode(date);
  // The QDateTime is built from the decoded date and time of day, which are local times on this
  // scale.
  return QDateTime(d.date, QTime::fromMSecsSinceStartOfDay(int(d.ms)));
}

double FileDateOf(const std::string& fileName) {
  if (fileName.empty()) return 0;
  const QFileInfo info(QString::fromStdString(fileName));
  // A missing file gives 0, which is also the date 1899-12-30 00:00.
  if (!info.exists()) return 0;
  return DateTimeFromQDateTime(info.lastModified());
}

bool FileDateAndSize(const std::string& fileName, double& date, int64_t& size) {
  if (fileName.empty()) return false;
  const QFileInfo info(QString::fromStdString(fileName));
  if (!info.exists()) return false;
  date = DateTimeFromQDateTime(info.lastModified());
  // A folder is found but has size 0.
  size = info.isFile() ? int64_t(info.size()) : 0;
  return true;
}
