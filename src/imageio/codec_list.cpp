// The built-in codecs. Each entry installs a codec with IESetInternalCodec
// (format_registry.h) and, for the LZW coders, sets its procedure variable
// (io_params.h). Add one line per codec; the order is the order of start-up.
#include "imageio/codec_list.h"

#include "imageio/bmp_codec.h"
#include "imageio/jpeg_codec.h"
#include "imageio/tiff_codec.h"

const TIECodecRegistration kIECodecRegistrations[] = {
    IERegisterJpegCodec,
    IERegisterBMPCodec,
    IERegisterTIFFCodec,
};
const int kIECodecRegistrationCount = int(sizeof(kIECodecRegistrations) / sizeof(kIECodecRegistrations[0]));
