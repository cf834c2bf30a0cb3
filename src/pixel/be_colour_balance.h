#pragma once
// The colour balance's channel curves. `Tbitmapeditor::ColorBalance` keeps
// its four records (shadows, midtones, highlights, all tones; element i for
// pixel byte i) for the process, and these curves read them from there: the
// values of the last call stay until the next one.
float ColorBalanceRed(float x);
float ColorBalanceGreen(float x);
float ColorBalanceBlue(float x);
