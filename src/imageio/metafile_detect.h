#pragma once
// Content tests for Windows metafiles and enhanced metafiles. Drawing them is
// the metafile import's business; these only recognise the headers.
#include "imageio/format_registry.h"

class TStream;

// An 18-byte metafile header - at the start, or 22 bytes in after a
// placeable header (key 0x9AC6CDD7) - with type 1, header size 9 words and
// the 2-byte field at offset 16 equal to 0. The position is restored.
bool DetectWMF(TStream& stream, TIEFormatId formatId = ioWMF);

// Record type 1 in the first 4 bytes and " EMF" at offset 40. The position is
// restored.
bool DetectEMF(TStream& stream, TIEFormatId formatId = ioEMF);

// Installs the two content tests for ioWMF and ioEMF (no reader or writer).
void IERegisterMetafileDetection();
