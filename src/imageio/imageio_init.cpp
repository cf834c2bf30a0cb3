// Start-up and shutdown of the image input/output module.
#include "imageio/imageio_init.h"

#include "imageio/codec_list.h"
#include "imageio/format_plugins.h"
#include "imageio/format_registry.h"
#include "imageio/gif_lzw.h"
#include "imageio/icc_row_transform.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "imageio/row_conversion.h"
#include "imageio/tiff_lzw.h"

namespace {
bool g_initialized = false;
}

void IEInitialize() {
  // A repeated call first runs IEFinalize, so plug-ins, codecs and format records from the earlier
  // start are released before they are registered again.
  if (g_initialized) IEFinalize();
  UnregisterIEXPlugins();
  DefaultDPIX = 300;
  DefaultDPIY = 300;
  // The LZW coders are in place before any format is registered.
  GIFLZWDecompressProc = GIFLZWDecompress;
  GIFLZWCompressProc = GIFLZWCompress;
  TIFFLZWDecompressProc = TIFFLZWDecompress;
  TIFFLZWCompressProc = TIFFLZWCompress;
  RegisterBuiltInFormats();
  // The codec table is emptied before the registration list runs, so each codec (for example
  // IERegisterICOCodec for ICO and CUR) is installed once.
  IEClearInternalCodecs();
  for (int i = 0; i < kIECodecRegistrationCount; ++i) kIECodecRegistrations[i]();
  IEConvertColorRow = IEDefaultConvertColorRow;
  // This is the default that TImagingIO::ResolveColorManagement falls back to when its own
  // ColorManagement has no value.
  IEEnableColorManagement = false;
  IEProfileRowTransform = IEICCRowTransform;
  g_initialized = true;
}

void IEFinalize() {
  UnregisterIEXPlugins();
  IEClearInternalCodecs();
  FreeFileFormats();
  g_initialized = false;
}

bool IEInitialized() { return g_initialized; }
