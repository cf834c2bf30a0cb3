// libFuzzer target for the metafile import: any bytes as a WMF or EMF,
// converted and drawn at its own size with its alpha rule (the program's own
// limits hold; -rss_limit_mb and -timeout catch a small input that costs much).
#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "imageio/imageio_init.h"
#include "imageio/metafile_import.h"
#include "imaging/ie_bitmap.h"
#include "platform/streams.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QGuiApplication app(*argc, *argv);  // fonts for text in the drawings
  IEInitialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream s;
  if (size > 0) s.WriteBuffer(data, int64_t(size));
  s.SetPosition(0);
  TIEMetafile m;
  if (!LoadMetafile(s, m)) return 0;
  int w = 0, h = 0;
  MetafileImportSize(m.Width, m.Height, -1, -1, w, h);
  if (w <= 0 || h <= 0) return 0;
  TIEBitmap picture;
  RenderMetafile(m, w, h, TIERGB{255, 255, 255}, true, picture);
  return 0;
}
