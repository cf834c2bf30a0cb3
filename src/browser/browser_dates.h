#pragma once
// Dates of the picture browser: EXIF date texts turned into date-times under
// the user's date format, the twelve numeric date orders, the formatting of
// captions, and file dates.
//
// A date-time is a double counting days since 1899-12-30 00:00 local time,
// the time of day as the fraction (for days before that date the fraction
// still counts forward, as the original platform kept it).
//
// The user's separators and short date format are passed in (TBrowserLocale);
// BrowserLocale() gives the process-wide one, read from QLocale once.
#include <array>
#include <cstdint>
#include <string>

class QDateTime;
class QLocale;

struct TBrowserLocale {
  char DateSeparator = '/';
  char TimeSeparator = ':';
  // One of the twelve numeric orders of DateFormats, written with DateSeparator
  // ("dd/mm/yyyy", "m/d/yy"...): d, dd, m, mm, yy, yyyy.
  std::string ShortDateFormat = "dd/mm/yyyy";
  char DecimalSeparator = '.';
};

// The separators and short date order of a Qt locale. A short format that is
// not purely numeric (month names, other separators) is mapped to the numeric
// order of its day, month and year.
TBrowserLocale LocaleFromQLocale(const QLocale& locale);
// The process-wide settings, from QLocale::system() at first use; set them
// before any thread reads them.
const TBrowserLocale& BrowserLocale();
void SetBrowserLocale(const TBrowserLocale& locale);

// The twelve date orders, "/" replaced by the date separator: 0-3 year first
// ("yyyy/mm/dd", "yy/mm/dd", "yyyy/m/d", "yy/m/d"), 4-7 day first, 8-11 month first.
std::array<std::string, 12> DateFormats(const TBrowserLocale& locale);
// Index of a format text among them (case ignored), -1 when it is none.
int DateFormatIndex(const std::string& format, const TBrowserLocale& locale);

// 0 (year first), 4 (day first) or 8 (month first), from where the first date
// separator stands and whether characters 4-5 exceed 12.
int DetectDateFormat(const std::string& text, const TBrowserLocale& locale);
std::string DayOfDateText(const std::string& text, const TBrowserLocale& locale);
std::string MonthOfDateText(const std::string& text, const TBrowserLocale& locale);
std::string YearOfDateText(const std::string& text, const TBrowserLocale& locale);

struct TDateTextParts {
  std::string Day, Month, Year, Time;  // Time keeps its leading blank
};
// The parts of a text in format 0, 4 or 8; any other format gives the day
// 30, month 12, year 1899 and no time.
TDateTextParts SplitDateText(const std::string& text, int format);
// The text rewritten in the order of the group of `toFormat` (a format text);
// a toFormat that is none of the twelve leaves the text unchanged.
std::string ReorderDateText(const std::string& text, int fromFormat, const std::string& toFormat,
                            const TBrowserLocale& locale);
// 1-based position of the first blank among the first `length` characters; -1.
int FirstSpacePos(const std::string& text, int length);
// An EXIF date text ("2004:05:06 12:34:56") with the user's separators, or
// the fallback "1899/12/30" with the user's date separator. A year part that
// is not a number raises EConvertError (unless day or month is "00").
std::string NormalizeExifDate(const std::string& text, const TBrowserLocale& locale);
// The text in the order of the user's short date format.
std::string ToShortDateFormat(const std::string& text, const TBrowserLocale& locale);
// The date-time of an EXIF date text, or -1 when it has none; never throws.
double ExifDateToDateTime(const std::string& text, const TBrowserLocale& locale);
// True when date >= 0 and its year >= minYear.
bool YearAtLeast(int minYear, double date);

// Reads "date[ time]" in the user's order and separators (a two-digit year
// lies within 1950..2049); false when it is no valid date or time.
bool TextToDateTime(const std::string& text, const TBrowserLocale& locale, double& result);
// The date in the user's short date format, followed by " hh:mm".
std::string FormatShortDateTime(double date, const TBrowserLocale& locale);
// A date and time in the user's format, as the platform's date-time text
// routine writes it: the short date, then the time with its seconds, left
// out at midnight ("06.05.2004 12:34:56", "06.05.2004").
std::string FormatDateTimeText(double date, const TBrowserLocale& locale);
// "yyyy-mm-ddThh:nn:ss.zzz", the same under every locale.
std::string IsoDateTimeText(double date);

double DateTimeFromQDateTime(const QDateTime& dt);
QDateTime QDateTimeFromDateTime(double date);
// The last-write time of a file; 0 when it is not found.
double FileDateOf(const std::string& fileName);
// The last-write time and size of a file or folder; false when it is not found.
bool FileDateAndSize(const std::string& fileName, double& date, int64_t& size);
