// The built-in codecs. Each entry installs a codec with IESetInternalCodec
// (format_registry.h) and, for the LZW coders, sets its procedure variable
// (io_params.h). Add one line per codec; the order is the order of start-up.
#include "imageio/codec_list.h"

namespace {
void NoCodecsYet() {}
}  // namespace

const TIECodecRegistration kIECodecRegistrations[] = {
    NoCodecsYet,
};
const int kIECodecRegistrationCount = int(sizeof(kIECodecRegistrations) / sizeof(kIECodecRegistrations[0]));
