/*
 * Default file input and output and notification for picture classes: the file methods go through
 * streams to the virtual stream methods.
 */
#include "platform/graphic.h"

#include "platform/streams.h"

void TGraphic::LoadFromFile(const std::filesystem::path& fileName) {
  TFileStream stream(fileName, fmOpenRead);
  LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::filesystem::path& fileName) {
  TMemoryStream stream;
  SaveToStream(stream);
  stream.SaveToFile(fileName);
}

void TGraphic::SetTransparent(bool value) {
  // Setting the same value again raises no change.
  if (value == transparent_) return;
  transparent_ = value;
  Changed();
}

void TGraphic::Changed() {
  // Modified is set before OnChange runs.
  Modified = true;
  if (OnChange) OnChange(*this);
}

void TGraphic::Progress(const void* sender, TProgressStage stage, int percent, const std::string& message) {
  if (OnProgress) OnProgress(sender, stage, percent, message);
}
