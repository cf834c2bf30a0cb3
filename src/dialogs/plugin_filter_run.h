#pragma once
// One filter plug-in run on the document: the current image layer or the
// background becomes the host's picture (a layer's transparency turned into
// opacity, which also weights the filter through the mask), the host runs
// the plug-in, and a finished run becomes one undo step, written back only
// inside the selection when there is one. A cancelled or failed
// run changes nothing and records no undo step.
#include <functional>

#include "dialogs/dialog_host.h"
#include "dialogs/ps_filter_host.h"

enum class TPluginRunResult {
  NotLoaded,  // the plug-in could not be had; nothing ran
  Finished,
  Cancelled,
};

// The mask value for a layer pixel of opacity a (255 opaque): a from 51 up,
// 50 from 6 to 50, and 0 for pixels nearly transparent, so that they stay
// as they are.
inline uint8_t PluginMaskValue(uint8_t a) { return a >= 51 ? a : a >= 6 ? 50 : 0; }

// Loads the plug-in into the filter host and runs it with the given
// parameters choice. `mask` is the map kept between runs for layers.
// EPhotoshopError of the host passes on, with the document untouched.
// `ran` is called once the plug-in has finished, before its result is
// written into the document.
TPluginRunResult RunPluginOnDocument(TDialogHost& host, TPSFilterHost& filterHost, TByteMap& mask,
                                     const TPSPluginInfo& plugin, bool executeLast,
                                     const std::function<void()>& ran = {});
