#pragma once
// Fills the platform's table of core routines (platform/core_services.h) with
// the editor core's own, so that batch runs, the browser and the web album
// load, save and open files the way the editor does.
#include "dialogs/save_options_dialog.h"

void InstallCoreServices();

// For the save-options dialog: what the editor's save does around the writer
// (SaveCurrentPicture), so that the preview is the file it writes: the
// parameters lose what the save never writes (TIOParamsVals::ForgetSourceOnlyParams),
// and a JPEG saved from a JPEG source gets that source's EXIF and IPTC
// blocks (PlaceSourceMetadata). Called on the main thread when the dialog
// opens; the steps it returns may run on a worker.
TSaveWriteSteps SaveWriteStepsForPreview();
