#pragma once
// The graphic base of picture classes that keep a file format in memory
// (GIF, PNG, Targa...): size, emptiness, drawing, stream and file input and
// output, a transparency flag, and change and progress notification.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/types.h"

class TCanvas;
class TStream;

// Stages of a long operation as progress events report them.
enum class TProgressStage { psStarting, psRunning, psEnding };

// Progress of a picture operation: who reports it, the stage, the percent done
// (0..100) and the operation's text ("Saving...", "Converting...").
using TGraphicProgressEvent =
    std::function<void(const void* sender, TProgressStage stage, int percent, const std::string& message)>;

class TGraphic {
 public:
  TGraphic() = default;
  virtual ~TGraphic() = default;
  TGraphic(const TGraphic&) = delete;
  TGraphic& operator=(const TGraphic&) = delete;

  virtual bool GetEmpty() const = 0;
  virtual int GetWidth() const = 0;
  virtual int GetHeight() const = 0;
  virtual void SetWidth(int value) = 0;
  virtual void SetHeight(int value) = 0;
  bool Empty() const { return GetEmpty(); }
  int Width() const { return GetWidth(); }
  int Height() const { return GetHeight(); }

  // Draws the picture into the rectangle of the canvas.
  virtual void Draw(TCanvas& canvas, const TRect& rect) = 0;

  virtual void LoadFromStream(TStream& stream) = 0;
  virtual void SaveToStream(TStream& stream) = 0;
  // Opens the file for reading and loads it from its start.
  virtual void LoadFromFile(const std::filesystem::path& fileName);
  // Writes the picture into memory first and then replaces the file in one
  // step (temporary file beside it, renamed), so a failed write leaves an
  // existing file whole.
  virtual void SaveToFile(const std::filesystem::path& fileName);

  // Whether the picture is meant to be drawn transparently.
  bool GetTransparent() const { return transparent_; }
  void SetTransparent(bool value);

  // Called by Changed() after every change of the picture.
  std::function<void(TGraphic&)> OnChange;
  TGraphicProgressEvent OnProgress;
  bool Modified = false;
  bool PaletteModified = false;

 protected:
  virtual void Changed();
  void Progress(const void* sender, TProgressStage stage, int percent, const std::string& message);

 private:
  bool transparent_ = false;
};
