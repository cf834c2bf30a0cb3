/*
 * Sets up a TWatermark the way the batch watermark window starts it, and moves its options to and
 * from the settings section. The window calls SetBatchWatermarkDefaults and then
 * ReadBatchWatermarkSettings when it opens, and WriteBatchWatermarkSettings on OK. Reading never
 * touches the fields that are not stored, so those keep their defaults. kStyleFlags ties each font
 * style bit to its key, and both reading and writing use it.
 */
#include "batch/batch_watermark_settings.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "platform/system_colours.h"

namespace {

struct TStyleFlag {
  const char* name;
  unsigned style;
};
// Reading and writing walk this same table, so each style bit is saved and read under one key.
constexpr TStyleFlag kStyleFlags[4] = {{"Font_options_bold", fsBold},
                                       {"Font_options_italic", fsItalic},
                                       {"Font_options_underline", fsUnderline},
                                       {"Font_options_strikeout", fsStrikeOut}};

}  // namespace

void SetBatchWatermarkDefaults(TWatermark& w) {
  w.SetAlignedto(waBottomCenter);
  w.SetAbsolutex(0);
  w.SetAbsolutey(0);
  w.Autoscale = false;
  w.BlendMode = wbwatercolor;
  w.Defaultscalewidth = 640;
  w.Defaultscaleheight = 480;
  w.Interlinepercent = 0;
  w.SetYMargin(4);
  w.SetXMargin(4);
  w.SetYMarginPercent(0);
  w.SetXMarginPercent(0);
  w.SetMaxTotalHeightPercent(50);
  w.SetMaxTotalWidthPercent(90);
  w.SetNumberofPasses(1);
  w.Shadowmode = wsnone;
  w.ShadowPercent = 7;
  w.SetSpacing(0);
  w.Transparence = 0;
  TFont font;
  font.Name = "times New Roman";
  font.SetHeight(-21);  // 21 pixels of character height
  font.Style = 0;
  font.Color = SystemWindowTextColor();
  w.SetWatermarkFont(font);
  w.SetWatermarkLines({"<<FileName>>", ""});
}

void ReadBatchWatermarkSettings(TWatermark& w) {
  const std::string s = kBatchWatermarkSection;
  // With no stored section, every value, the lines included, stays as it was.
  if (!SettingsSectionExists(s)) return;
  w.SetWatermarkLines({ReadSettingString(s, "Line1", ""), ReadSettingString(s, "Line2", "")});
  TFont font = w.WatermarkFont();
  font.Color = TColor(ReadSettingInteger(s, "Color", int32_t(font.Color)));
  // Out-of-range stored values are pinned to the ends of the range: 150 reads as 100 and -5 as 0.
  w.Transparence = unsigned(std::clamp(ReadSettingInteger(s, "Transparence", int32_t(w.Transparence)), 0, 100));
  font.Name = ReadSettingString(s, "Font_name", font.Name);
  // 0 is the canvas's default height and a negative size a cell height; only a
  // size too large to render falls back to the current one.
  const int32_t size = ReadSettingInteger(s, "Font_size", font.Size);
  // With the limit at 1000, a stored 1200 or -1200 leaves the current size in place, while -21 or
  // 0 is taken.
  if (size >= -kBatchWatermarkMaxFontSize && size <= kBatchWatermarkMaxFontSize) font.Size = size;
  for (const TStyleFlag& f : kStyleFlags)
    if (ReadSettingInteger(s, f.name, 0) != 0) font.Style |= f.style;
  w.SetWatermarkFont(font);
  w.Autoscale = ReadSettingInteger(s, "Autosize", w.Autoscale ? 1 : 0) != 0;
  w.Shadowmode = ReadSettingInteger(s, "HasShadow", 0) != 0 ? wsbottomright : wsnone;
}

void WriteBatchWatermarkSettings(const TWatermark& w) {
  const std::string s = kBatchWatermarkSection;
  const std::vector<std::string>& lines = w.WatermarkLines();
  // A list holding only one line leaves any previously stored Line2 in place.
  if (lines.size() > 0) WriteSettingString(s, "Line1", lines[0]);
  if (lines.size() > 1) WriteSettingString(s, "Line2", lines[1]);
  const TFont& font = w.WatermarkFont();
  WriteSettingInteger(s, "Color", int32_t(font.Color));
  WriteSettingInteger(s, "Transparence", int32_t(w.Transparence));
  WriteSettingString(s, "Font_name", font.Name);
  WriteSettingInteger(s, "Font_size", font.Size);
  for (const TStyleFlag& f : kStyleFlags) WriteSettingInteger(s, f.name, (font.Style & f.style) ? 1 : 0);
  WriteSettingInteger(s, "Autosize", w.Autoscale ? 1 : 0);
  WriteSettingInteger(s, "HasShadow", w.Shadowmode != wsnone ? 1 : 0);
}
