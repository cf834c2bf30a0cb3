/*
 * The reader family's shared steps: ReadProperties and Refuse keep the header record and the
 * refusal reason, LoadFromFile hands a file stream to the subclass's LoadFromStream, and Progress
 * tracks a one-row rectangle that RowDone moves down the picture.
 */
#include "formats/graphic_reader.h"

#include "formats/reader_support.h"
#include "platform/streams.h"

bool TGraphicReaderGraphic::ReadProperties(TStream&, int) {
  FProperties = TImageProperties{};
  FRefusal.clear();
  return false;
}

bool TGraphicReaderGraphic::Refuse(std::string why) {
  FRefusal = std::move(why);
  return false;
}

// Without a stored reason only the label is given; otherwise the reason is added as the detail.
void TGraphicReaderGraphic::RaiseRefusal(std::string_view label) const {
  if (FRefusal.empty()) throw InvalidImageFormat(label);
  RaiseInvalidFormat(label, FRefusal);
}

// The stream is local, so it closes when LoadFromStream returns or raises.
void TGraphicReaderGraphic::LoadFromFile(const std::filesystem::path& fileName) {
  TFileStream stream(fileName, fmOpenRead);
  LoadFromStream(stream);
}

// Self-assignment returns early; the reader's fields are copied before the bitmap itself.
void TGraphicReaderGraphic::Assign(const TGraphicReaderGraphic& source) {
  if (&source == this) return;
  FProperties = source.FProperties;
  FDamaged = source.FDamaged;
  FTransparent = source.FTransparent;
  FTransparentColor = source.FTransparentColor;
  TBitmap::Assign(source);
}

void TGraphicReaderGraphic::ReleaseImage() {
  SetSize(0, 0);
  FDamaged = false;
  FTransparent = false;
  FTransparentColor = 0;
}

void TGraphicReaderGraphic::SetTransparentColor(TColor color) {
  FTransparentColor = color;
  FTransparent = true;
}

void TGraphicReaderGraphic::Progress(TProgressStage stage, int percent, const std::string& message) {
  // A start puts the rectangle back on the first row, as wide as the bitmap is now.
  if (stage == psStarting) FProgressArea = Rect(0, 0, Width(), 1);
  if (OnProgress) OnProgress(stage, percent, stage == psRunning, FProgressArea, message);
  if (stage == psRunning) {
    ++FProgressArea.Top;
    ++FProgressArea.Bottom;
  }
}

// For example, row 5 of 20 reports 25 percent; with no handler or no rows nothing is reported, and
// there is no division by zero.
void TGraphicReaderGraphic::RowDone(int64_t row, int64_t rows) {
  if (OnProgress && rows > 0) Progress(psRunning, int(row * 100 / rows));
}
