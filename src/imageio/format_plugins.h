#pragma once
// Format plug-in libraries: shared objects that add picture formats through
// the interface of iex_plugin_api.h. Registering a library adds one registry
// record per format it offers, with ids from 4096 up; loads, saves and
// content detection of those formats then call into the library.
//
// A library that cannot be loaded, or lacks any of the nine exports,
// registers nothing. Each call sequence into a format (initialise, callbacks,
// execute, finalise) holds that format's lock unless the library declares
// itself free-threaded. The plug-in list and the registry are changed only at
// start-up and shutdown.
#include <string>

#include "imageio/format_registry.h"

// Loads the library (a bare name is looked for in the program's folder first)
// and registers its formats; returns the id of the last format registered,
// 0 when none was (missing library, missing export, already registered).
TIEFormatId RegisterIEXPlugin(const std::string& fileName);
// True when a registered plug-in's file name, without its folder, equals the
// given one without its folder (exact comparison).
bool FindIEXPlugin(const std::string& fileName);
// Takes every plug-in format out of the registry and releases the libraries
// (IEFinalize runs it).
void UnregisterIEXPlugins();
// Number of registered plug-in formats.
int IEXPluginCount();

// The library's file name of a format id ("" for no plug-in format).
std::string IEXPluginFileName(TIEFormatId id);

// The reader, detector and writer of a plug-in format (what its registry
// record holds). The reader sets the abort flag when the plug-in gives no
// picture, gives one whose size, layout or pixel block do not agree, or
// raises; the writer when the plug-in raises or a write falls short.
void IEXPluginRead(TIEFormatId id, TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview,
                   TIEProgressRec& progress);
bool IEXPluginDetect(TIEFormatId id, TStream& stream);
void IEXPluginWrite(TIEFormatId id, TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                    TIEProgressRec& progress);

// The name under which the program registers its camera-raw plug-in library.
inline constexpr const char* kRawPluginLibrary = "dcrawlib.dll";
