#pragma once
// The watermark options as the batch watermark window keeps them: the
// component's set-up before anything is stored, and its values in the
// settings section "Batch\TBatchWatermarkDLG".
#include "batch/watermark.h"

inline constexpr const char* kBatchWatermarkSection = "Batch\\TBatchWatermarkDLG";
// The largest font size, in points either way, a stored value may ask for.
inline constexpr int kBatchWatermarkMaxFontSize = 1000;

// The component as the window holds it before its values are first stored:
// bottom centre, 4-pixel margins, watercolour blend, shadow offset 7 %, 640 x
// 480 scale, Times New Roman 21 pixels high in the window-text colour, and
// the lines "<<FileName>>" and "".
void SetBatchWatermarkDefaults(TWatermark& watermark);

// When the section exists: the lines become "Line1" and "Line2" (empty when
// missing); colour, transparence, font name and size keep their current
// value when missing; each style flag that reads non-zero adds its style
// (a zero never removes one); "Autosize" sets the scaling and "HasShadow" a
// bottom-right shadow or none.
void ReadBatchWatermarkSettings(TWatermark& watermark);
// Writes the lines that exist, colour, transparence, font name and size, the
// four style flags (0 or 1), "Autosize" and "HasShadow".
void WriteBatchWatermarkSettings(const TWatermark& watermark);
