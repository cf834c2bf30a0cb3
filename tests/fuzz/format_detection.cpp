// Content detection and the stream loaders of TImagingIO on arbitrary bytes.
// Every built-in format gets a probing codec: its detector reads and seeks
// the way real detectors do (offsets taken from the data) and says no, and
// its reader reads the picture it is given to the end. Detection must end
// at the position it started from, and no reader may see bytes outside its
// picture.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "imageio/format_registry.h"
#include "imageio/imageio_init.h"
#include "imageio/imaging_io.h"
#include "imaging/ie_lists.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

namespace {

bool ProbeDetect(TStream& s, TIEFormatId) {
  uint8_t b[16] = {};
  const int64_t got = s.Read(b, sizeof b);
  if (got < 0 || got > int64_t(sizeof b)) std::abort();
  if (got >= 9) {
    int64_t offset;
    std::memcpy(&offset, b + 1, sizeof offset);
    s.Seek(offset, TSeekOrigin(b[0] % 3));
    uint8_t c;
    if (s.Read(&c, 1) > 1) std::abort();
  }
  return false;
}

void ProbeRead(TStream& s, TIEBitmap&, TIOParamsVals&, bool, TIEProgressRec& progress) {
  const int64_t start = s.Position(), size = s.Size();
  if (start < 0) std::abort();
  int64_t total = 0;
  uint8_t buf[4096];
  for (int64_t n; (n = s.Read(buf, sizeof buf)) > 0;) total += n;
  if (total > (size > start ? size - start : 0)) std::abort();
  progress.Abort();
}

void Install() {
  IEInitialize();
  for (TIEFormatId id = ioTIFF; id <= ioRawPixels; ++id) IESetInternalCodec(id, {ProbeRead, nullptr, ProbeDetect});
}

void CheckDetection(TStream& s, int64_t at) {
  s.SetPosition(at);
  (void)DetectStreamFormat(s);
  if (s.Position() != at) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = (Install(), true);
  (void)installed;

  TMemoryStream owned;
  owned.WriteBuffer(data, int64_t(size));
  TIEMemStream view(data, int64_t(size));
  const int64_t at = size ? data[0] % 16 : 0;
  CheckDetection(owned, 0);
  CheckDetection(owned, at);
  CheckDetection(view, 0);
  CheckDetection(view, at);

  TImagingIO io;
  io.LoadFromBuffer(data, int64_t(size), ioUnknown);
  io.StreamHeaders = true;
  for (TIEFormatId id : {ioJPEG, ioTIFF, ioPCX}) {
    TIEMemStream s(data, int64_t(size));
    io.LoadFromStreamFormat(s, id);
    if (!io.Aborting) std::abort();
  }
  view.SetPosition(0);
  io.ReadParamsFromStream(view);
  return 0;
}
