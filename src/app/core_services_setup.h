#pragma once
// Fills the platform's table of core routines (platform/core_services.h) with
// the editor core's own, so that batch runs, the browser and the web album
// load, save and open files the way the editor does.
void InstallCoreServices();
