#pragma once
// Projects and tabs: the open pictures of the editor, one tab each. Only the
// current project lives in the document state; every other one is parked in
// a folder of the run folder ("project" + N, N its tab number) with its
// descriptor ("project" + N + ".dat"), its background, layer, revert, mask and
// undo files and "environment.dat", and is brought back when its tab is
// chosen.
//
// TDocument is the document the main window owns. It runs without a window:
// what the interface has to show goes to an optional TDocumentView, and the
// tab strip's model (captions, thumbnails) is kept here. It owns the image
// layers, the compositor and the undo ring of the current project, so that
// every command reaches them through it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/compositing.h"
#include "app/document_link.h"
#include "app/document_state.h"
#include "app/image_layers.h"
#include "app/project_files.h"
#include "app/undo_ring.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"

// The file was read but holds no picture.
class EEmptyPicture : public EInvalidGraphic {
  using EInvalidGraphic::EInvalidGraphic;
};

// The question before closing an unsaved project.
inline constexpr const char* kCloseUnsavedQuestion = "File was not saved!: Close without saving ?";
// The message when a picture file cannot be read.
inline constexpr const char* kErrorOpeningFile = "Error Opening File";
// The whole message: kErrorOpeningFile, then the file and why it could not be read.
std::string OpenFailureText(const std::string& fileName, const std::string& reason);
// What opening a picture that could be read has to tell: for a damaged file
// kDamagedFileText, the file, and the reader's note when there is one; for a
// whole one the file and the note; empty when there is nothing to tell.
std::string OpenedPictureText(const std::string& fileName, bool damaged, const std::string& note);
// The picture of a project that could not be read.
inline constexpr const char* kCouldntOpenFile = "Couldnt open file: ";
// Files of the run folder and of park folders.
inline constexpr const char* kInitialFileName = "$initial.bmp";
inline constexpr const char* kMaskFileName = "maskobj.bmp";
// The selection undo ring's extent in a park folder.
inline constexpr const char* kSelectionRingFileName = "selectionring.dat";
inline constexpr const char* kLayerTempFileName = "layertemp.bmp";
inline constexpr const char* kParkedBackgroundName = "$$$$$$$$$background$$$$$$$$$.bmp";
inline constexpr const char* kEnvironmentFileName = "environment.dat";
// The font styles of a parked project's text layers (the descriptor has no
// line for them), one number a line in slot order.
inline constexpr const char* kTextStylesFileName = "textstyles.dat";
inline constexpr int kEnvironmentLineCount = 625;
// Selection undo files "$undumask" + k + ".bmp" travel with a project for k 1..11.
inline constexpr int kSelectionUndoFiles = 11;
// A tab's caption keeps this many characters of the name before "..".
inline constexpr int kTabCaptionNameLength = 24;
// Thumbnails of the tab strip.
inline constexpr int kTabThumbnailWidth = 48;
inline constexpr int kTabThumbnailHeight = 36;
inline constexpr TColor kTabThumbnailBackground = RGB(100, 150, 162);
// The descriptor version written.
inline constexpr int kProjectDescriptorVersion = kProjectFileVersion;

// Park folder N: InstanceTempFolder + "project" + N (no trailing separator).
std::string GetParkFolderName(int n);
// The name under which parked project N is handed around: park folder +
// "/project" + N + ".vds" (no such file is written; the descriptor's name
// is this with ".dat").
std::string GetParkProjectFileName(int n);
// The caption of a tab: " " + the name without folder and extension (its
// first 24 characters + ".." when longer) + the extension.
std::string TabCaptionFor(const std::string& fileName);
// The file name with its extension replaced by ".dat".
std::string DescriptorFileName(const std::string& projectFileName);
// The tab thumbnail of a picture: fitted into 48 x 36, centred on the
// background colour (a new tab's strip colour by default).
void MakeTabThumbnail(const TBitmap& picture, TBitmap& thumbnail, TColor background = kTabThumbnailBackground);

// What the document asks of the interface. Every call has a default that does
// nothing, so tests and the window override only what they show. The common
// redraw's calls (TRedrawView) come through here too, except the tab
// thumbnail, which the document keeps itself.
class TDocumentView : public TRedrawView {
 public:
  virtual void EnableEditorUI() {}
  virtual void DisableEditorUI() {}
  // The tab strip follows the document's model (TabCaptions, TabThumbnails).
  virtual void TabsChanged() {}
  virtual void ActiveTabChanged(int /*index*/) {}
  // File name or picture facts changed: rebuild the caption (TRedrawView).
  // The zoom or the picture's size changed: limits and zoom controls.
  virtual void ZoomChanged() {}
  // A project was made from a picture or loaded: a picture larger than the
  // view is fitted into it.
  virtual void FitNewPicture() {}
  // The view was drawn for a new picture: show it now, before the rest of
  // the new project is made.
  virtual void PaintNow() {}
  // A new project starts with its tool (the work area): the view applies it.
  virtual void ToolChanged(int /*tool*/) {}
  // A parked project's tool comes back: the view presses its button.
  virtual void ToolRestored(int /*tool*/) {}
  // A parked project's paint source comes back: the view's paint-source panel
  // takes it (its page and retouch item). False when the view has no panel
  // and the document keeps the value itself.
  virtual bool EditModeRestored(int /*mode*/) { return false; }
  // A parked project's current text layer comes back: the Layers window's
  // text grid selects its row, first column, as a click there would.
  virtual void TextLayerRestored(int /*row*/) {}
  // A project is about to be made or restored (the editing interface is on):
  // the Tools window shows.
  virtual void NewProjectPrepared() {}
  // The project was parked or closed: clear the layer lists and close the
  // windows that belong to one project.
  virtual void ProjectCleared() {}
  // The last project was closed: a shown Quick Fix panel goes.
  virtual void LastProjectClosed() {}
  // The document switched the selection on or off (a new or restored project,
  // a new picture size): the selection's button and mode follow.
  virtual void SelectionStateChanged() {}
};

class TDocument : public TEditorDocumentLink {
 public:
  TDocument();
  ~TDocument() override;
  TDocument(const TDocument&) = delete;
  TDocument& operator=(const TDocument&) = delete;

  TDocumentState State;
  TDocumentView* View = nullptr;

 private:
  // The compositor's calls: the tab thumbnail is made here, the rest goes to
  // the view.
  class TRedrawLink : public TRedrawView {
   public:
    explicit TRedrawLink(TDocument& document) : doc(document) {}
    void BusyCursor(bool busy) override;
    void CaptionChanged() override;
    void HistogramChanged(const TBitmap& composite) override;
    void TabThumbnailChanged(const TBitmap& composite) override;
    void DrawView(const TBitmap& source) override;
    void PreviewsChanged(int currentLayer) override;
    void RulersChanged() override;
    void ActivateMainWindow() override;

   private:
    TDocument& doc;
  };
  TRedrawLink redrawLink_{*this};

 public:
  // The layers, the common redraw and the undo ring of the current project.
  // Their views are attached by the window; the ring comes last, so that it
  // is destroyed first and its writers end while everything else is there.
  TLayerOps Layers{State};
  TCompositor Compositor{State, Layers, &redrawLink_};
  TUndoRing Ring{State, Layers};

  // The tab strip's model, in tab order.
  std::vector<std::string> TabCaptions;
  std::vector<std::unique_ptr<TBitmap>> TabThumbnails;
  // A list of files is being opened.
  bool OpeningFiles = false;

  // --- TEditorDocumentLink
  int OpenProjectCount() const override { return State.ProjectCount; }
  bool ProjectSaved(int index) const override;
  bool ProjectLoaded() const override { return State.ProjectLoaded; }
  void OpenFiles(const std::vector<std::string>& files) override;
  bool CurrentPictureFacts(TPictureFacts& facts) const override;
  void RefreshPicture() override;
  void WaitForWriters() override;
  void FreeProjects() override;

  // --- New projects and opening
  // A new current project whose background is a copy of the bitmap. The
  // caller sets PictureFileName, SourcePictureFile, PictureDPI and
  // PictureSaved beforehand.
  void NewProjectFromBitmap(const TBitmap& bitmap);
  // The same, the bitmap's pixels moving into the background without a copy
  // (the bitmap is left empty).
  void NewProjectTakingBitmap(TBitmap& bitmap);
  // Opens every existing file of the list in order (".vds" as projects, the
  // others as pictures), then empties it. Missing files are skipped. A file
  // that cannot be read ends the loop: its error leaves (to the error log)
  // and the names after it are not opened.
  void OpenFileList(std::vector<std::string>& list);
  // Opens one picture as a new project: the file is read first, and only when
  // that succeeded the current project is parked; a read error leaves with
  // everything as it was. `exactCase` names the project after the file as
  // the file system spells it. `quarterTurns`: clockwise quarter turns the
  // picture gets (0 to 3), as the browser shows it. False when the current
  // project could not be parked.
  // A file that reads to an empty picture raises EEmptyPicture.
  bool OpenPictureAsProject(const std::string& fileName, bool exactCase, int quarterTurns = 0);
  // Says that the current project's picture came from the damaged file
  // fileName (with the reader's note, if any).
  void ReportDamagedPicture(const std::string& fileName, const std::string& note);
  // Opens a saved project (".vds") as a new project. A descriptor that cannot
  // be read, or one of a newer program (after its message), gives a tab with
  // the "Couldnt open file: " picture. Any other fault of the pair (a
  // picture file missing or cut, a value no project holds) leaves as an
  // error before anything changes.
  bool OpenProjectAsNewTab(const std::string& fileName);
  // Loads a project (saved file or park folder) and refreshes.
  void OpenProjectFile(const std::string& fileName, bool fromFile);
  // The common loader of saved and parked projects.
  void LoadProjectFiles(const std::string& fileName, bool fromFile);

  // --- Parking and restoring
  // False when the project could not be parked (its descriptor could not be
  // written; the message was shown): it stays open as it was.
  bool ParkCurrentProject();
  bool ParkProject(int n);
  void RestoreParkedProject(int n);
  void RestoreEnvironment(const std::string& parkFolder, const std::string& environmentFile);
  // The tab strip's change: park the current project, make tab `index` (0-based) current.
  void TabPageControlChange(int index);

  // --- Closing and reverting
  // Closes the current project; False when the user declines.
  bool CloseProject();
  // After project N was closed: deletes its park folder and shifts the higher ones down.
  void RenumberParkFolders(int n);
  // Closes every project, last tab first, each unsaved one asking its question.
  void CloseAll();
  // "Revert to Original": the picture as first loaded, layers kept.
  void Revert();

  // --- The new-project steps
  void PrepareNewProjectUI();
  void ResetProjectState();
  void FreeProjectBitmaps();
  void ClearProjectUI();
  void PictureSizeChanged();
  void AddProjectTab();
  void SetPictureUnchanged(bool value);

  // --- Project descriptors
  // Writes the parked descriptor and the background file, then moves the
  // layer files into the name's folder; false (after "Cannot create project
  // file") when the descriptor or background could not be written, with
  // nothing moved.
  bool WriteParkedProject(const std::string& projectFileName);
  // Reads a parked project back; throws EProjectFileError when its
  // descriptor or background is damaged.
  void ReadParkedProject(const std::string& projectFileName);
  // Reads a saved project (".vds" with its ".dat") into the state; throws
  // EProjectFileError when the pair is damaged.
  void LoadProject(const std::string& projectFileName);
  // Writes the current project as a saved pair; false after the message
  // when it could not be written whole (an existing pair stays as it was).
  bool SaveProject(const std::string& projectFileName);
  // The descriptor of the current project (sizes not filled).
  TProjectDescriptor CurrentProjectDescriptor() const;

  // --- Writers of the run folder
  // Writes the revert copy "$initial.bmp" of the background on a writer of
  // the ring.
  void StartInitialSave();
  void WaitInitialSave();
  void WaitAllUndoSlots() { Ring.WaitAllUndoSlots(); }
  // Records an undo step of the background (0) or an image layer.
  void PushUndo(int layer) { Ring.PushUndo(layer); }
  void Undo() { Ring.Undo(); }
  void Redo() { Ring.Redo(); }

  // Called when a project was saved to a file that keeps it whole (a project
  // file): the layers are safe again.
  void ProjectFileSaved();

  // The layer file of an image-layer slot in the run folder.
  std::string LayerFileOf(int slot) const { return Layers.LayerFileName(slot); }

 private:
  void UpdateSavedFlag(int index, bool saved);
  void NotifyCaption();
  void LoadSelectionFile(const std::string& fileName);
  void UpdateTabThumbnail(const TBitmap& composite);
  // The ring's step counts back from a park folder (from its slot files when
  // the folder has none).
  void RestoreUndoRing(const std::string& parkFolder);
  // The selection undo ring's step counts back from a park folder.
  void RestoreSelectionRing(const std::string& parkFolder);
  // Puts a project that was read whole into the state: layer files are
  // written into the run folder, or moved from `parkFolder` when given.
  void InstallProject(const TProjectDescriptor& d, TProjectPictures& p, const std::string& parkFolder);
  // A saved project read (and checked) before the current one was parked.
  struct TReadProject {
    std::string FileName;
    bool Unreadable = false;  // nothing is installed: the tab says so
    TProjectDescriptor Descriptor;
    TProjectPictures Pictures;
  };
  std::unique_ptr<TReadProject> pendingProject_;
  // Saved state of every tab; the current one follows State.PictureSaved.
  std::vector<bool> savedFlags_;
};
