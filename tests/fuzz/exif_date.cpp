// libFuzzer target: the EXIF date text routines of the picture browser, under
// every date order and a few separators. The first byte picks the settings.
#include <cstddef>
#include <cstdint>
#include <string>

#include "browser/browser_dates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char kDateSeparators[] = {'/', '.', '-', ':', ' '};
  static const char kTimeSeparators[] = {':', '.'};
  TBrowserLocale locale;
  locale.DateSeparator = kDateSeparators[data[0] % 5];
  locale.TimeSeparator = kTimeSeparators[(data[0] / 5) % 2];
  locale.ShortDateFormat = DateFormats(locale)[(data[0] / 10) % 12];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  const double date = ExifDateToDateTime(text, locale);
  if (date >= 0) {
    // A date that was read can be written and read back.
    const std::string shown = FormatShortDateTime(date, locale);
    double again = 0;
    if (!TextToDateTime(shown, locale, again)) __builtin_trap();
    (void)IsoDateTimeText(date);
  }
  (void)ToShortDateFormat(text, locale);
  (void)ReorderDateText(text, DetectDateFormat(text, locale), locale.ShortDateFormat, locale);
  double any = 0;
  (void)TextToDateTime(text, locale, any);
  return 0;
}
