// The built-in codecs. Each entry installs a codec with IESetInternalCodec
// (format_registry.h) and, for the LZW coders, sets its procedure variable
// (io_params.h). Add one line per codec; the order is the order of start-up.
#include "imageio/codec_list.h"

#include "imageio/bmp_codec.h"
#include "imageio/camera_raw.h"
#include "imageio/dcx_codec.h"
#include "imageio/gif_codec.h"
#include "imageio/gif_lzw.h"
#include "imageio/ico_codec.h"
#include "imageio/jpeg2000_codec.h"
#include "imageio/jpeg_codec.h"
#include "imageio/metafile_import.h"
#include "imageio/pcx_codec.h"
#include "imageio/png_codec.h"
#include "imageio/ps_pdf_writers.h"
#include "imageio/pxm_codec.h"
#include "imageio/raw_pixels.h"
#include "imageio/targa_codec.h"
#include "imageio/tiff_codec.h"
#include "imageio/wbmp_codec.h"

const TIECodecRegistration kIECodecRegistrations[] = {
    IERegisterJpegCodec,
    IERegisterBMPCodec,
    IERegisterTIFFCodec,
    IERegisterPCXCodec,
    IERegisterDCXCodec,
    IERegisterTGACodec,
    IERegisterPXMCodec,
    IERegisterWBMPCodec,
    IERegisterMetafileCodecs,
    IERegisterRawPixelsCodec,
    IERegisterJ2000Codec,
    IERegisterGIFLZW,
    IERegisterGIFCodec,
    IERegisterPNGCodec,
    IERegisterICOCodec,
    IERegisterCameraRawCodec,
    IERegisterPSPDFWriters,
};
const int kIECodecRegistrationCount = int(sizeof(kIECodecRegistrations) / sizeof(kIECodecRegistrations[0]));
