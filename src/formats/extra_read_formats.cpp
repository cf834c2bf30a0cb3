#include "formats/extra_read_formats.h"

#include <cstring>
#include <string>

#include "formats/drhalo_reader.h"
#include "formats/photocd_reader.h"
#include "formats/photoshop_reader.h"
#include "imageio/io_params.h"
#include "imaging/ie_bitmap.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "platform/types.h"

namespace {

template <class Reader>
void CopyProperties(const Reader& reader, TIOParamsVals& params) {
  const TImageProperties& p = reader.ImageProperties();
  params.BITSPERSAMPLE = p.SampleBits;
  params.SAMPLESPERPIXEL = p.SampleCount;
  params.WIDTH = int32_t(p.Width);
  params.HEIGHT = int32_t(p.Height);
  params.SetDPIX(Round(p.ResolutionX));
  params.SetDPIY(Round(p.ResolutionY));
}

// The same steps with and without preview: the whole picture is read, so a
// file whose pixel data cannot be read gives no parameters either.
template <class Reader>
void ReadWith(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress, const char* label,
              Reader&& reader = Reader()) {
  reader.OnProgress = [&progress](TProgressStage stage, int percent, bool, const TRect&, const std::string&) {
    if (stage == psRunning) progress.Report(percent);
  };
  reader.LoadFromStream(stream);
  CopyProperties(reader, params);
  // No picture is a failure, also when only the parameters are asked for.
  if (reader.Empty()) reader.RaiseRefusal(label);
  if (reader.Damaged()) progress.MarkDamaged();
  if (reader.ImageProperties().SampleCount > 3) reader.SetPixelFormat(pf24bit);
  bitmap.CopyFromTBitmap(&reader);
}

TIEFormatRecord Record(TIEFormatId id, const char* name, const char* extensions, TIEReadFunction read,
                       TIEDetectFunction detect) {
  TIEFormatRecord r;
  r.FileType = id;
  r.FullName = name;
  r.Extensions = extensions;
  r.Internal = false;
  r.DialogPage = 0;
  r.ReadFunction = std::move(read);
  r.DetectFunction = std::move(detect);
  return r;
}

bool NeverByContent(TStream&, TIEFormatId) { return false; }

}  // namespace

void ReadPSDFormat(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool /*preview*/, TIEProgressRec& progress) {
  ReadWith<TPSDGraphic>(stream, bitmap, params, progress, kPSDLabel);
}

void ReadPCDFormat(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool /*preview*/, TIEProgressRec& progress) {
  ReadWith<TPCDGraphic>(stream, bitmap, params, progress, kPCDLabel);
}

void ReadCUTFormat(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool /*preview*/, TIEProgressRec& progress) {
  // From a stream no palette file is known: the picture gets the grey ramp.
  ReadWith<TCUTGraphic>(stream, bitmap, params, progress, kCUTLabel);
}

bool DetectPSDFormat(TStream& stream, TIEFormatId) {
  // A header cut short is still a Photoshop file by its signature: the
  // reader then tells what is missing.
  uint8_t head[26];
  return stream.Read(head, 26) >= 4 && std::memcmp(head, "8BPS", 4) == 0;
}

void RegisterExtraReadFormats() {
  if (GetFormatRecord(ioPSD) != nullptr) return;
  AddFileFormat(Record(ioPSD, "Photoshop", "psd;pdd", ReadPSDFormat, DetectPSDFormat));
  AddFileFormat(Record(ioPCD, "Kodak Photo-CD", "pcd", ReadPCDFormat, NeverByContent));
  AddFileFormat(Record(ioCUT, "Dr. Halo", "cut", ReadCUTFormat, NeverByContent));
}
