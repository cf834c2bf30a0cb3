#pragma once
// What the main window asks of the document it owns: the open projects and
// whether each is saved, opening files, the facts of the current picture for
// the caption, and the waits and frees of shutdown. The document fills it in;
// until one is attached the main window has no projects.
#include <cstdint>
#include <string>
#include <vector>

// The facts of the current picture shown in the caption.
struct TPictureFacts {
  int64_t ByteSize = 0;
  int Width = 0;
  int Height = 0;
  int DPI = 0;  // horizontal resolution
};

class TEditorDocumentLink {
 public:
  virtual ~TEditorDocumentLink() = default;

  // The open projects: the current one and the parked ones.
  virtual int OpenProjectCount() const = 0;
  // False when that project has changes that are not saved.
  virtual bool ProjectSaved(int index) const = 0;
  // A project is loaded in the view.
  virtual bool ProjectLoaded() const = 0;

  // Opens the files in order: ".vds" names as projects, other existing files
  // as pictures; missing files are skipped. May pump events.
  virtual void OpenFiles(const std::vector<std::string>& files) = 0;
  // False when there is no current picture.
  virtual bool CurrentPictureFacts(TPictureFacts& facts) const = 0;
  // The common redraw.
  virtual void RefreshPicture() = 0;

  // Waits until the undo and revert writers have finished (before the run
  // folder is deleted).
  virtual void WaitForWriters() = 0;
  // Frees the pictures of every open project at shutdown.
  virtual void FreeProjects() = 0;
};
