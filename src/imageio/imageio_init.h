#pragma once
// Start-up and shutdown of the image input/output module. Called once from
// main and from test fixtures; nothing in this module initialises itself
// statically.
//
// IEInitialize: the default resolutions, the built-in format records, the
// codecs of codec_list.cpp (each registers its reader, writer and detector and
// its procedure variables), the row converter, colour management off.
// IEFinalize: the codecs forgotten, the registry released. Calling
// IEInitialize again after IEFinalize starts afresh.
void IEInitialize();
void IEFinalize();
bool IEInitialized();
