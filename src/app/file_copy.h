#pragma once
// TFileCopy: copies one file to another through a 16 KB buffer, asks before it
// replaces an existing file, reports every failure in a message box and tells
// its owner how far it got.
//
// The copy is written to a temporary file beside the target and renamed over
// it at the end, so a failed copy leaves the old target (or none) in place.
#include <cstdint>
#include <functional>
#include <string>

class TFileCopy {
 public:
  // Messages sent synchronously to the owner.
  static constexpr unsigned ProgressMessage = 8801;  // wParam read %, lParam write %
  static constexpr unsigned PaintMessage = 0x000F;   // repaint after a message box
  static constexpr int BufferSize = 16384;

  using TOwnerCallback = std::function<void(unsigned message, uint16_t wParam, int32_t lParam)>;

  explicit TFileCopy(TOwnerCallback owner = {}) : FOwner(std::move(owner)) {}

  void SetOwner(TOwnerCallback owner) { FOwner = std::move(owner); }

  const std::string& SourceFile() const { return FSourceFile; }
  void SetSourceFile(const std::string& value) {
    if (value != FSourceFile) FSourceFile = value;
  }
  const std::string& TargetFile() const { return FTargetFile; }
  void SetTargetFile(const std::string& value) {
    if (value != FTargetFile) FTargetFile = value;
  }
  // Ask before an existing target is replaced (default true).
  bool ShowOverwrite() const { return FShowOverwrite; }
  void SetShowOverwrite(bool value) {
    if (value != FShowOverwrite) FShowOverwrite = value;
  }

  // Copies SourceFile onto TargetFile; true when the copy completed. Every
  // failure (empty names, the same file twice, a missing source, No to the
  // overwrite question, a create, read or write error) is shown in a message
  // box, except the No, and gives false; nothing is thrown.
  //
  // Progress: after every block read the owner gets (read %, write %) and
  // again after it is written; each block, the last partial one and the final
  // empty read included, adds 100 / (size / 16384) per cent, so values above
  // 100 come before the closing (100, 100). An empty source counts its one
  // empty read as 100 per cent.
  bool Copy();

 private:
  void Send(unsigned message, uint16_t wParam, int32_t lParam) const;
  void SendProgress(double readProgress, double writeProgress) const;
  bool Fail(const std::string& text) const;

  TOwnerCallback FOwner;
  std::string FSourceFile;
  std::string FTargetFile;
  bool FShowOverwrite = true;
};
