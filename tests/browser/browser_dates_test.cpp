/*
 * Tests the browser's date helpers, which move date texts between EXIF form, the user's locale
 * form and a day-count double. They pick among twelve date orders built from the locale's date
 * separator. Each TBrowserLocale is given as date separator, time separator, short date format and
 * decimal separator. Expected doubles come from At, which uses Qt's calendar rather than the code
 * under test. A text that can't be read shows up as "1899.12.30", 0 or -1, or as an EConvertError
 * for a year that is no number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <QDateTime>
#include <QLocale>

#include "browser/browser_dates.h"
#include "platform/exceptions.h"

namespace {

const TBrowserLocale kSlashDayFirst{'/', ':', "dd/mm/yyyy", '.'};
const TBrowserLocale kDotDayFirst{'.', ':', "dd.mm.yyyy", ','};
const TBrowserLocale kUs{'/', ':', "m/d/yy", '.'};
const TBrowserLocale kIso{'-', ':', "yyyy-mm-dd", '.'};

// The date-time of a calendar moment, worked out with Qt's own calendar.
double At(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
  // The whole days since 30 December 1899 plus the elapsed fraction of the day; 12:00 adds 0.5.
  return double(QDate(1899, 12, 30).daysTo(QDate(y, m, d))) + (hh * 3600 + mm * 60 + ss) / 86400.0;
}

}  // namespace

// With '.' as separator, index 0 is year first, index 4 is dd.mm.yyyy, index 5 is dd.mm.yy and
// index 11 is m.d.yy. DateFormatIndex answers -1 for anything outside the twelve.
TEST(BrowserDates, FormatsCarryTheUsersSeparator) {
  const auto f = DateFormats(kDotDayFirst);
  EXPECT_EQ(f[0], "yyyy.mm.dd");
  EXPECT_EQ(f[5], "dd.mm.yy");
  EXPECT_EQ(f[11], "m.d.yy");
  EXPECT_EQ(DateFormatIndex("DD.MM.YYYY", kDotDayFirst), 4) << "compared without case";
  EXPECT_EQ(DateFormatIndex("d MMM yyyy", kDotDayFirst), -1);
}

// Detection looks at where the first separator stands and at the numbers around it. "13/05/2004"
// has a first number over 12, giving 4, day first. "05/13/2004" has a second number over 12,
// giving 8, month first. A separator at 5, none at all, or one at 2 gives 0. A non-number falls
// back to 4.
TEST(BrowserDates, DetectOrderFromTheText) {
  struct Case {
    const char* text;
    int format;
  };
  const Case cases[] = {{"13/05/2004", 4}, {"05/13/2004", 8}, {"2004/05/13", 0}, {"05/ab/2004", 4},
                        {"5/13/2004", 0},  // separator at 2: neither 3 nor 5
                        {"20040513", 0}};
  for (const Case& c : cases) EXPECT_EQ(DetectDateFormat(c.text, kSlashDayFirst), c.format) << c.text;
  EXPECT_EQ(DayOfDateText("13/05/2004 10:00", kSlashDayFirst), "13");
  EXPECT_EQ(MonthOfDateText("05/13/2004", kSlashDayFirst), "05");
  EXPECT_EQ(YearOfDateText("2004/05/13", kSlashDayFirst), "2004");
}

// Under format 0, the first ten characters split into year, month and day, and the rest, leading
// blank included, becomes Time. Text unreadable under format 2 yields day 30, month 12, year 1899.
// FirstSpacePos counts from 1 and answers -1 when the blank lies beyond the given length.
TEST(BrowserDates, SplitAndReorderKeepTheTime) {
  const TDateTextParts p = SplitDateText("2004.05.06 12:34:56", 0);
  EXPECT_EQ(p.Year, "2004");
  EXPECT_EQ(p.Month, "05");
  EXPECT_EQ(p.Day, "06");
  EXPECT_EQ(p.Time, " 12:34:56");
  const TDateTextParts other = SplitDateText("whatever", 2);
  EXPECT_EQ(other.Day + other.Month + other.Year, "30121899");
  EXPECT_EQ(ReorderDateText("2004.05.06 12:34:56", 0, "dd.mm.yyyy", kDotDayFirst), "06.05.2004 12:34:56");
  EXPECT_EQ(ReorderDateText("2004.05.06 12:34:56", 0, "mm.dd.yy", kDotDayFirst), "05.06.2004 12:34:56")
      << "the year keeps its four digits";
  EXPECT_EQ(ReorderDateText("2004.05.06", 0, "dd-mm-yyyy", kDotDayFirst), "2004.05.06") << "not one of the twelve";
  EXPECT_EQ(FirstSpacePos("ab cd", 5), 3);
  EXPECT_EQ(FirstSpacePos("ab cd", 2), -1);
}

TEST(BrowserDates, NormalizeExifDate) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Only texts of nineteen characters with a blank between date and time pass. Any part that is
  // zero gives the fallback. The order of a valid text is kept, with the locale's separator put
  // in.
  const Case cases[] = {
      {"2004:05:06 12:34:56", "2004.05.06 12:34:56"},
      {"2004:05:06", "1899.12.30"},           // ten characters, no time
      {"2004:05:06T12:34:56", "1899.12.30"},  // no blank at 11
      {"0000:00:00 00:00:00", "1899.12.30"},
      {"2004:00:06 12:34:56", "1899.12.30"},
      {"2004:05:00 12:34:56", "1899.12.30"},
      {"    :  :     :  :  ", "1899.12.30"},
      {"short", "1899.12.30"},
      {"20x4:00:06 12:34:56", "1899.12.30"},  // month "00" decides before the year is read
      // The parts are read where the text's own order puts them.
      {"06:05:2004 12:34:56", "06.05.2004 12:34:56"},  // day first
      {"05/13/2004 12:34:56", "05.13.2004 12:34:56"},  // month first
      {"00:05:2004 12:34:56", "1899.12.30"},           // day "00" at the front
      {"05:00:2004 12:34:56", "1899.12.30"},           // month "00" of a day-first text
      {"05-13-0000 12:34:56", "1899.12.30"},           // year 0 at the end
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeExifDate(c.text, kDotDayFirst), c.expected) << c.text;
  // A year that is no number cannot be converted.
  for (const char* text : {"20x4:05:06 12:34:56", "YYYY:05:06 12:34:56", "2O04:05:06 12:34:56"})
    EXPECT_THROW(NormalizeExifDate(text, kDotDayFirst), EConvertError) << text;
  const TBrowserLocale dashTime{'/', '.', "dd/mm/yyyy", '.'};
  // The time separator comes from the locale as well, so '.' gives 12.34.56.
  EXPECT_EQ(NormalizeExifDate("2004-05-06 12:34:56", dashTime), "2004/05/06 12.34.56");
}

// The year-first text is rearranged into each locale's short order. The day and month keep their
// two digits and the year its four, even where the format reads m/d/yy.
TEST(BrowserDates, ToShortDateFormat) {
  EXPECT_EQ(ToShortDateFormat("2004.05.06 12:34:56", kDotDayFirst), "06.05.2004 12:34:56");
  EXPECT_EQ(ToShortDateFormat("2004-05-06 12:34:56", kIso), "2004-05-06 12:34:56");
  EXPECT_EQ(ToShortDateFormat("2004/05/06 12:34:56", kUs), "05/06/2004 12:34:56");
}

// Every locale, including year-first "yy/m/d", must read the same EXIF texts to the same double.
// All zeros or blanks give 0, while empty or invalid texts give -1. Day-first and month-first
// texts are told apart no matter which locale is used.
TEST(BrowserDates, ExifDateUnderEveryOrder) {
  const TBrowserLocale locales[] = {kSlashDayFirst, kDotDayFirst, kUs, kIso, {'/', ':', "yy/m/d", '.'}};
  for (const TBrowserLocale& l : locales) {
    const double d = ExifDateToDateTime("2004:05:06 12:34:56", l);
    EXPECT_NEAR(d, At(2004, 5, 6, 12, 34, 56), 1e-9) << l.ShortDateFormat;
    EXPECT_EQ(ExifDateToDateTime("0000:00:00 00:00:00", l), 0) << l.ShortDateFormat;
    EXPECT_EQ(ExifDateToDateTime("    :  :     :  :  ", l), 0) << l.ShortDateFormat;
    EXPECT_EQ(ExifDateToDateTime("", l), -1);
    EXPECT_EQ(ExifDateToDateTime("2004:13:06 12:34:56", l), -1) << "month 13";
    EXPECT_EQ(ExifDateToDateTime("2004:02:30 12:34:56", l), -1) << "30 February";
    EXPECT_EQ(ExifDateToDateTime("2004:05:06 25:34:56", l), -1) << "hour 25";
    EXPECT_EQ(ExifDateToDateTime("2004:05:06 1x:34:56", l), -1);
    EXPECT_EQ(ExifDateToDateTime("20x4:05:06 12:34:56", l), -1) << "year not a number";
    EXPECT_NEAR(ExifDateToDateTime("06:05:2004 12:34:56", l), At(2004, 5, 6, 12, 34, 56), 1e-9)
        << "a day-first text, " << l.ShortDateFormat;
    EXPECT_NEAR(ExifDateToDateTime("05:13:2004 12:34:56", l), At(2004, 5, 13, 12, 34, 56), 1e-9)
        << "a month-first text, " << l.ShortDateFormat;
  }
}

// Two-digit years 04 and 75 read as 2004 and 1975. A trailing blank is accepted, but trailing text
// or a missing year fails. Midnight on 30 December 1899 reads as 0.
TEST(BrowserDates, ReadingAndWritingDateTimes) {
  double d = 0;
  EXPECT_TRUE(TextToDateTime("06.05.2004", kDotDayFirst, d));
  EXPECT_NEAR(d, At(2004, 5, 6), 1e-12);
  EXPECT_TRUE(TextToDateTime("30.12.1899 ", kDotDayFirst, d));
  EXPECT_EQ(d, 0);
  EXPECT_TRUE(TextToDateTime("5/6/04 7:08", kUs, d));
  EXPECT_NEAR(d, At(2004, 5, 6, 7, 8), 1e-9);
  EXPECT_TRUE(TextToDateTime("5/6/75", kUs, d));
  EXPECT_NEAR(d, At(1975, 5, 6), 1e-9);
  EXPECT_FALSE(TextToDateTime("06.05", kDotDayFirst, d));
  EXPECT_FALSE(TextToDateTime("06.05.2004 12:34:56 x", kDotDayFirst, d));

  // The short form drops the seconds and pads the hour to two digits.
  EXPECT_EQ(FormatShortDateTime(At(2004, 5, 6, 12, 34, 56), kDotDayFirst), "06.05.2004 12:34");
  EXPECT_EQ(FormatShortDateTime(At(2004, 5, 6, 7, 8), kUs), "5/6/04 07:08");
  // The date and time as the platform writes them: seconds included, and
  // no time at midnight.
  const struct {
    double date;
    const TBrowserLocale* locale;
    const char* text;
  } full[] = {{At(2004, 5, 6, 12, 34, 56), &kDotDayFirst, "06.05.2004 12:34:56"},
              {At(2004, 5, 6, 7, 8, 9), &kUs, "5/6/04 07:08:09"},
              {At(2004, 5, 6, 0, 0, 1), &kDotDayFirst, "06.05.2004 00:00:01"},
              {At(2004, 5, 6), &kDotDayFirst, "06.05.2004"},
              {0, &kUs, "12/30/99"}};
  for (const auto& c : full) EXPECT_EQ(FormatDateTimeText(c.date, *c.locale), c.text) << c.text;
  EXPECT_EQ(IsoDateTimeText(At(2004, 5, 6, 7, 8, 9)), "2004-05-06T07:08:09.000");
  // Before day 0 the time still counts forward from midnight.
  EXPECT_EQ(IsoDateTimeText(-1.25), "1899-12-29T06:00:00.000");

  EXPECT_TRUE(YearAtLeast(2004, At(2004, 1, 1)));
  EXPECT_FALSE(YearAtLeast(2005, At(2004, 12, 31)));
  // A date of -1 gives false even though its calendar year, 1899, is past 1800.
  EXPECT_FALSE(YearAtLeast(1800, -1));

  // The round trip keeps the 500 milliseconds.
  const QDateTime moment(QDate(2010, 7, 8), QTime(9, 10, 11, 500));
  EXPECT_EQ(QDateTimeFromDateTime(DateTimeFromQDateTime(moment)), moment);
  EXPECT_EQ(FileDateOf("/no/such/file.jpg"), 0);
}

// Every Qt locale maps to a short format among the twelve orders, so EXIF dates still read under
// it. German maps to a two-digit year and ',' as decimal separator.
TEST(BrowserDates, SettingsFromQtLocales) {
  struct Case {
    QLocale locale;
    char dateSeparator;
    const char* shortFormat;
  };
  const Case cases[] = {
      {QLocale(QLocale::German, QLocale::Germany), '.', "dd.mm.yy"},
      {QLocale(QLocale::English, QLocale::UnitedStates), '/', "m/d/yy"},
      {QLocale(QLocale::English, QLocale::UnitedKingdom), '/', "dd/mm/yyyy"},
      {QLocale(QLocale::Swedish, QLocale::Sweden), '-', "yyyy-mm-dd"},
  };
  for (const Case& c : cases) {
    const TBrowserLocale l = LocaleFromQLocale(c.locale);
    EXPECT_EQ(l.DateSeparator, c.dateSeparator) << c.locale.name().toStdString();
    EXPECT_EQ(l.ShortDateFormat, c.shortFormat) << c.locale.name().toStdString();
    EXPECT_GE(DateFormatIndex(l.ShortDateFormat, l), 0) << "always one of the twelve orders";
    EXPECT_NEAR(ExifDateToDateTime("2004:05:06 12:34:56", l), At(2004, 5, 6, 12, 34, 56), 1e-9)
        << c.locale.name().toStdString();
  }
  EXPECT_EQ(LocaleFromQLocale(QLocale(QLocale::German, QLocale::Germany)).DecimalSeparator, ',');
  // Whatever the C locale's short format looks like, EXIF dates still read.
  const TBrowserLocale c = LocaleFromQLocale(QLocale::c());
  EXPECT_GE(DateFormatIndex(c.ShortDateFormat, c), 0) << c.ShortDateFormat;
  EXPECT_NEAR(ExifDateToDateTime("2004:05:06 12:34:56", c), At(2004, 5, 6, 12, 34, 56), 1e-9);
}
