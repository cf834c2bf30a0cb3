#pragma once
// The TIFF format's place in the registry: content detection, the test that
// keeps camera raw files (TIFF-structured) apart, and the registration of the
// reader (tiff_reader.h), the writer (tiff_writer.h) and the LZW coders
// (tiff_lzw.h).
#include "imageio/format_registry.h"

class TStream;

// More than 8 bytes from the position; "II" with a first directory offset
// inside the stream, or "MM" likewise unless the ninth byte is 0xBA. The
// magic number is not tested. The position is restored.
bool DetectTIFF(TStream& stream);

// The first directory of the TIFF at the position (offsets from the position)
// marks a camera raw file: a DNGVersion tag (BYTE, 4 items), a
// PhotometricInterpretation of 32803 (colour filter array) or 34892 (linear
// raw), or SubIFDs with a TIFF/EP standard ID and a main picture below 200 x
// 200 pixels (a preview in front of the raw data). The position is restored.
bool DetectRawCameraTIFF(TStream& stream);

// Installs the TIFF codec for ioTIFF and the TIFF LZW procedures.
void IERegisterTIFFCodec();
