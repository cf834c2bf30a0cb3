#pragma once
// The sizes that text rendering works with (Tmypix::DrawTextLayer is in
// pixlib.h): how much larger method 0 of the antialiasing draws the text and
// how strongly it softens it before scaling it back.

struct TTextSoftness {
  int k = 0;       // the smaller of 20 and round((0.8 height + 0.4 width) / 2)
  double s = 1.0;  // the enlargement: 1 unless the text is drawn larger
  int e = 0;       // the softening, the smaller of 100 and round(2.1 k)
};

// enlarge: antialiasing by method 0, which draws the text s times larger.
TTextSoftness TextSoftness(int fontHeight, int fontWidth, bool enlarge);
