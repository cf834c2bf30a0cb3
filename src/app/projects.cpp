// Projects and tabs: the project lifecycle, opening, closing, reverting and the
// tab strip's model. Parking, restoring and the descriptors are in
// projects_park.cpp.
#include "app/projects.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>

#include "app/picture_load_save.h"
#include "app/picture_preview.h"
#include "app/program_folders.h"
#include "app/shell_utils.h"
#include "app/source_metadata.h"
#include "pixel/pixlib.h"
#include "pixel/processing_calls.h"
#include "platform/canvas.h"
#include "platform/exceptions.h"
#include "platform/main_thread.h"
#include "platform/pixel_memory.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/message_box.h"
#include "platform/text_utils.h"

namespace fs = std::filesystem;

namespace {

std::string UpperExt(const std::string& fileName) {
  std::string ext = FileExtension(fileName);
  for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

std::string GetParkFolderName(int n) { return InstanceTempFolder + "project" + std::to_string(n); }

std::string GetParkProjectFileName(int n) {
  return GetParkFolderName(n) + "/project" + std::to_string(n) + ".vds";
}

std::string DescriptorFileName(const std::string& projectFileName) {
  return fs::path(projectFileName).replace_extension(".dat").string();
}

std::string TabCaptionFor(const std::string& fileName) {
  const fs::path p(fileName);
  // The cut counts letters, not the bytes that spell them.
  const std::u32string stem = QString::fromStdString(p.stem().string()).toStdU32String();
  std::string shown = p.stem().string();
  if (stem.size() > size_t(kTabCaptionNameLength))
    shown = QString::fromStdU32String(stem.substr(0, size_t(kTabCaptionNameLength))).toStdString() + "..";
  return " " + shown + FileExtension(p);
}

void MakeTabThumbnail(const TBitmap& picture, TBitmap& thumbnail, TColor background) {
  if (picture.Empty()) {
    thumbnail.SetPixelFormat(pf24bit);
    thumbnail.SetSize(kTabThumbnailWidth, kTabThumbnailHeight);
    thumbnail.Canvas().Brush.Color = background;
    thumbnail.Canvas().FillRect(Rect(0, 0, kTabThumbnailWidth, kTabThumbnailHeight));
    return;
  }
  thumbnail.Assign(picture);
  thumbnail.SetPixelFormat(pf24bit);
  Tmypix pix;
  pix.FitIntoBox(thumbnail, kTabThumbnailWidth, kTabThumbnailHeight, true, background);
}

std::string OpenFailureText(const std::string& fileName, const std::string& reason) {
  // The message names the file once: a reason that names it too (a reader's
  // "Cannot open \"<file>\": ...") loses its copy.
  std::string why = reason;
  if (!fileName.empty())
    for (const std::string& named : {" \"" + fileName + "\"", "\"" + fileName + "\"", " " + fileName, fileName})
      for (size_t at = why.find(named); at != std::string::npos; at = why.find(named)) why.erase(at, named.size());
  return std::string(kErrorOpeningFile) + "\n" + fileName + (why.empty() ? "" : ": " + why);
}

std::string OpenedPictureText(const std::string& fileName, bool damaged, const std::string& note) {
  // Several files may open at once: each message names its file.
  std::string text = damaged ? std::string(kDamagedFileText) + "\n" + fileName : note.empty() ? "" : fileName;
  if (!note.empty()) text += "\n" + note;
  return text;
}

// ---------------------------------------------------------------------------

namespace {

const TDocument*& PictureFolderDocument() {
  static const TDocument* document = nullptr;
  return document;
}

}  // namespace

TDocument::TDocument() {
  Layers.PushUndo = [this](int layer) { Ring.PushUndo(layer); };
  Layers.RefreshPicture = [this](bool activate) { Compositor.RefreshPicture(activate); };
  Ring.RefreshPicture = Layers.RefreshPicture;
  Ring.MarkChanged = [this] { SetPictureUnchanged(false); };
  // File dialogs without a remembered folder start beside the picture of
  // the newest document.
  PictureFolderDocument() = this;
  SetCurrentPictureFolderSource([] {
    const TDocument* d = PictureFolderDocument();
    if (!d || !d->State.ProjectLoaded) return std::string();
    return fs::path(SourcePictureFile).parent_path().string();
  });
}

// The ring, destroyed first, waits for its writers.
TDocument::~TDocument() {
  if (PictureFolderDocument() == this) PictureFolderDocument() = nullptr;
}

// --- The common redraw's calls --------------------------------------------------

void TDocument::TRedrawLink::BusyCursor(bool busy) {
  if (doc.View) doc.View->BusyCursor(busy);
}
void TDocument::TRedrawLink::CaptionChanged() { doc.NotifyCaption(); }
void TDocument::TRedrawLink::HistogramChanged(const TBitmap& composite) {
  if (doc.View) doc.View->HistogramChanged(composite);
}
void TDocument::TRedrawLink::TabThumbnailChanged(const TBitmap& composite) { doc.UpdateTabThumbnail(composite); }
void TDocument::TRedrawLink::DrawView(const TBitmap& source) {
  if (doc.View) doc.View->DrawView(source);
}
void TDocument::TRedrawLink::PreviewsChanged(int currentLayer) {
  if (doc.View) doc.View->PreviewsChanged(currentLayer);
}
void TDocument::TRedrawLink::RulersChanged() {
  if (doc.View) doc.View->RulersChanged();
}
void TDocument::TRedrawLink::ActivateMainWindow() {
  if (doc.View) doc.View->ActivateMainWindow();
}

void TDocument::UpdateTabThumbnail(const TBitmap& composite) {
  const int tab = State.CurrentProject - 1;
  if (tab < 0 || size_t(tab) >= TabThumbnails.size()) return;
  // Redrawn after a change, the thumbnail stands on white.
  MakeTabThumbnail(composite, *TabThumbnails[size_t(tab)], clWhite);
  if (View) View->TabsChanged();
}

bool TDocument::ProjectSaved(int index) const {
  if (State.ProjectLoaded && index == State.CurrentProject - 1) return State.PictureSaved;
  if (index < 0 || size_t(index) >= savedFlags_.size()) return true;
  return savedFlags_[size_t(index)];
}

void TDocument::UpdateSavedFlag(int index, bool saved) {
  if (index >= 0 && size_t(index) < savedFlags_.size()) savedFlags_[size_t(index)] = saved;
}

void TDocument::OpenFiles(const std::vector<std::string>& files) {
  std::vector<std::string> list = files;
  OpenFileList(list);
}

bool TDocument::CurrentPictureFacts(TPictureFacts& facts) const {
  if (!State.ProjectLoaded) return false;
  facts.ByteSize = State.PictureByteSize;
  facts.Width = State.PictureWidth;
  facts.Height = State.PictureHeight;
  facts.DPI = State.PictureDPI.X;
  return true;
}

void TDocument::RefreshPicture() { Compositor.RefreshPicture(false); }

void TDocument::WaitForWriters() { Ring.WaitAllWriters(); }

void TDocument::FreeProjects() { FreeProjectBitmaps(); }

void TDocument::NotifyCaption() {
  if (View) View->CaptionChanged();
}

void TDocument::SetPictureUnchanged(bool value) {
  State.PictureUnchanged = value;
  if (!value && State.ProjectLoaded) State.PictureSaved = false;
}

// --- New projects -----------------------------------------------------------

void TDocument::PrepareNewProjectUI() {
  if (!View) return;
  if (State.ProjectCount == 0) View->EnableEditorUI();
  View->NewProjectPrepared();
}

void TDocument::ResetProjectState() {
  SetPictureUnchanged(false);
  State.ResetForNewProject();
  // A new project starts with an empty ring: "Undo" and "Redo" are off.
  Ring.ResetRing();
  Ring.ShowRing();
  if (View) {
    View->ZoomChanged();
    View->ToolChanged(State.CurrentTool);
  }
}

void TDocument::FreeProjectBitmaps() { State.FreePictures(); }

void TDocument::NewProjectFromBitmap(const TBitmap& bitmap) {
  TBitmap copy;
  copy.Assign(bitmap);
  NewProjectTakingBitmap(copy);
}

void TDocument::NewProjectTakingBitmap(TBitmap& bitmap) {
  State.SkipTabThumbnail = true;
  PrepareNewProjectUI();
  ResetProjectState();
  State.Background->TakeOver(bitmap);
  State.Background->SetPixelFormat(pf24bit);
  // The revert copy is written in the background while the project is made.
  StartInitialSave();
  AddProjectTab();
  State.WorkArea = Rect(0, 0, State.Background->Width(), State.Background->Height());
  Layers.UpdateLayerLabel();
  PictureSizeChanged();
  if (View) {
    // The picture shows as soon as it is here: a new project has no layers,
    // so the view draws what the composite will be.
    View->FitNewPicture();
    View->DrawView(*State.Background);
    View->PaintNow();
  }
  RefreshPicture();
}

void TDocument::AddProjectTab() {
  ++State.ProjectCount;
  State.CurrentProject = State.ProjectCount;
  State.SkipTabThumbnail = true;
  TabCaptions.push_back(TabCaptionFor(PictureFileName));
  auto thumbnail = std::make_unique<TBitmap>();
  const TBitmap none;
  MakeTabThumbnail(State.Background ? *State.Background : none, *thumbnail);
  TabThumbnails.push_back(std::move(thumbnail));
  savedFlags_.resize(size_t(State.ProjectCount), true);
  if (View) {
    View->TabsChanged();
    View->ActiveTabChanged(State.CurrentProject - 1);
  }
}

void TDocument::PictureSizeChanged() {
  State.TakeBackgroundSize();
  NotifyCaption();
  if (View) {
    View->ZoomChanged();
    View->SelectionStateChanged();
  }
}

// --- Opening ------------------------------------------------------------------

void TDocument::OpenFileList(std::vector<std::string>& list) {
  struct TOpening {
    TDocument& doc;
    std::vector<std::string>& list;
    ~TOpening() {
      list.clear();
      doc.OpeningFiles = false;
    }
  } opening{*this, list};
  OpeningFiles = true;
  const std::vector<std::string> names = list;
  for (const std::string& name : names) {
    std::error_code ec;
    // A name that is no existing file is passed over.
    if (name.empty() || !fs::is_regular_file(name, ec)) continue;
    if (UpperExt(name) == ".VDS")
      OpenProjectAsNewTab(name);
    else
      OpenPictureAsProject(name, true);
  }
}

bool TDocument::OpenPictureAsProject(const std::string& fileName, bool exactCase, int quarterTurns) {
  // The picture is read first: a read error leaves with everything as it
  // was, and only then does the current project make room.
  TBitmap picture;
  TPictureFileInfo info;
  OpenPictureFile(picture, 0, fileName, info);
  const int resolution = info.Resolution.X;
  if (picture.Empty()) throw EEmptyPicture("Cannot open \"" + fileName + "\": the file holds no picture");
  picture.SetPixelFormat(pf24bit);
  // Exact quarter turns (counter-clockwise positive).
  if (const int turns = ((quarterTurns % 4) + 4) % 4; turns != 0)
    pixel_processing::RotateWithoutAntialias(picture, -90 * turns);
  if (!ParkCurrentProject()) return false;
  std::string name = fileName;
  if (exactCase) {
    try {
      name = GetExactFileName(fileName);
    } catch (const std::exception&) {
      name = fs::absolute(fileName).string();
    }
  }
  PictureFileName = name;
  SourcePictureFile = name;
  // Its camera data go with a JPEG saved from it, even if it is moved meanwhile.
  if (IsJpegExtension(FileExtension(name))) KeepSourceMetadata(name);
  // Both axes take the one resolution of the file.
  State.PictureDPI = TPictureDPI{resolution, resolution};
  State.PictureSaved = true;
  NewProjectTakingBitmap(picture);
  // A picture with rows missing is not passed off as the file: the user is
  // told, and the project stays unsaved so the original is not replaced
  // without a question.
  if (info.Damaged)
    ReportDamagedPicture(fileName, info.Note);
  else if (!info.Note.empty())
    MessageDlg(OpenedPictureText(fileName, false, info.Note), mtInformation, mbOK);
  return true;
}

// A picture read from a damaged file: said once, and its project stays
// marked (unsaved, its tab says so) so that nothing goes over the original
// file without the user asking.
void TDocument::ReportDamagedPicture(const std::string& fileName, const std::string& note) {
  State.PictureSaved = false;
  const int tab = State.CurrentProject - 1;
  if (tab >= 0 && size_t(tab) < TabCaptions.size()) TabCaptions[size_t(tab)] += kDamagedMark;
  if (View) {
    View->TabsChanged();
    View->CaptionChanged();
  }
  MessageDlg(OpenedPictureText(fileName, true, note), mtWarning, mbOK);
}

bool TDocument::OpenProjectAsNewTab(const std::string& fileName) {
  auto read = std::make_unique<TReadProject>();
  read->FileName = fileName;
  try {
    ReadProjectFiles(fileName, read->Descriptor, read->Pictures, true);
  } catch (const ENewerProjectError&) {
    MessageDlg(kNewerProjectMessage, mtInformation, mbOK);
    read->Unreadable = true;
  } catch (const EProjectDescriptorUnreadable&) {
    // Nothing is read: the tab shows the picture that says so.
    read->Unreadable = true;
  } catch (const EProjectFileError& e) {
    // Any other fault (a picture file missing or cut, a value no project
    // holds) leaves before the current project is parked.
    throw EProjectFileError("Cannot open \"" + fileName + "\": " + e.what());
  }
  if (!ParkCurrentProject()) return false;
  pendingProject_ = std::move(read);
  PictureFileName = fileName;
  SourcePictureFile = fileName;
  State.PictureSaved = true;
  OpenProjectFile(fileName, true);
  pendingProject_.reset();
  State.PictureSaved = true;
  AddProjectTab();
  return true;
}

void TDocument::OpenProjectFile(const std::string& fileName, bool fromFile) {
  LoadProjectFiles(fileName, fromFile);
  Layers.UpdateLayerLabel();
  RefreshPicture();
}

void TDocument::LoadProjectFiles(const std::string& fileName, bool fromFile) {
  State.SkipTabThumbnail = true;
  PrepareNewProjectUI();
  ResetProjectState();
  try {
    if (fromFile)
      LoadProject(fileName);
    else
      ReadParkedProject(fileName);
  } catch (const std::exception&) {
    // A project that cannot be read opens as the picture that says so.
    State.Background->SetSize(0, 0);
    State.ImageLayerCount = State.TextLayerCount = 0;
  }
  State.Background->SetPixelFormat(pf24bit);
  if (State.Background->Empty()) {
    State.Background->SetSize(500, 500);
    TCanvas& canvas = State.Background->Canvas();
    canvas.TextOut(0, 0, kCouldntOpenFile);
    canvas.TextOut(0, 30, fileName);
  }
  const std::string runInitial = InstanceTempFolder + kInitialFileName;
  if (fromFile) {
    StartInitialSave();
  } else {
    WaitInitialSave();
    std::error_code ec;
    const std::string parked = (fs::path(fileName).parent_path() / kInitialFileName).string();
    // The parked revert copy takes the place of the run folder's (the rename
    // writes over it); without one, none may stay.
    if (!fs::exists(parked, ec)) {
      if (fs::exists(runInitial, ec)) fs::remove(runInitial, ec);
    } else {
      fs::rename(parked, runInitial, ec);
      if (ec) {
        fs::copy_file(parked, runInitial, fs::copy_options::overwrite_existing, ec);
        fs::remove(parked, ec);
      }
    }
  }
  State.WorkArea = Rect(0, 0, State.Background->Width(), State.Background->Height());
  PictureSizeChanged();
  // A parked project comes back at its own zoom: only one read from a file
  // is fitted into the view.
  if (fromFile && View) View->FitNewPicture();
}

void TDocument::TabPageControlChange(int index) {
  if (State.ProjectCount < 2 || index < 0 || index >= State.ProjectCount) return;
  if (index == State.CurrentProject - 1 && State.ProjectLoaded) return;
  if (!ParkCurrentProject()) {
    if (View) View->ActiveTabChanged(State.CurrentProject - 1);
    return;
  }
  State.CurrentProject = index + 1;
  RestoreParkedProject(State.CurrentProject);
  if (View) View->ActiveTabChanged(index);
}

// --- Closing ------------------------------------------------------------------

bool TDocument::CloseProject() {
  if (!State.ProjectLoaded && State.ProjectCount == 0) return true;
  if (!State.PictureSaved && MessageDlg(kCloseUnsavedQuestion, mtConfirmation, mbYes | mbNo) != mrYes) return false;
  if (!ParkCurrentProject()) return false;
  const int closed = State.CurrentProject;
  if (State.ProjectCount > 1 && closed < State.ProjectCount) RenumberParkFolders(closed);
  const size_t at = size_t(std::max(closed - 1, 0));
  if (at < TabCaptions.size()) TabCaptions.erase(TabCaptions.begin() + long(at));
  if (at < TabThumbnails.size()) TabThumbnails.erase(TabThumbnails.begin() + long(at));
  if (at < savedFlags_.size()) savedFlags_.erase(savedFlags_.begin() + long(at));
  --State.ProjectCount;
  if (State.ProjectCount <= 0) {
    State.ProjectCount = 0;
    State.CurrentProject = 0;
  } else if (closed > 1) {
    State.CurrentProject = closed - 1;
  } else {
    State.CurrentProject = 1;
  }
  if (View) View->TabsChanged();
  if (State.ProjectCount > 0) {
    RestoreParkedProject(State.CurrentProject);
    if (View) View->ActiveTabChanged(State.CurrentProject - 1);
  } else {
    PictureFileName.clear();
    if (View) {
      View->LastProjectClosed();
      View->DisableEditorUI();
    }
  }
  // The closed picture's buffers were kept for a next one of its size: give
  // them back rather than sit on them.
  ReleaseKeptPixelBlocks();
  return true;
}

void TDocument::RenumberParkFolders(int n) {
  std::error_code ec;
  fs::remove_all(GetParkFolderName(n), ec);
  for (int k = n + 1; k <= State.ProjectCount; ++k) {
    const fs::path from = GetParkFolderName(k), to = GetParkFolderName(k - 1);
    fs::rename(from, to, ec);
    if (ec) continue;
    for (const char* ext : {".dat", ".vds"}) {
      const fs::path oldName = to / ("project" + std::to_string(k) + ext);
      if (fs::exists(oldName, ec)) fs::rename(oldName, to / ("project" + std::to_string(k - 1) + ext), ec);
    }
  }
}

void TDocument::CloseAll() {
  ParkCurrentProject();
  for (int n = State.ProjectCount; n >= 1; --n) {
    if (n > State.ProjectCount) continue;
    // A project left current by the previous close goes back to its folder
    // before the next one is brought in.
    if (!(State.ProjectLoaded && State.CurrentProject == n)) {
      if (State.ProjectLoaded) ParkCurrentProject();
      RestoreParkedProject(n);
    }
    State.CurrentProject = n;
    if (View) View->ActiveTabChanged(std::max(0, n - 1));
    if (!CloseProject() && n > 1) ParkCurrentProject();
  }
  // A project the user kept is current again.
  if (!State.ProjectLoaded && State.ProjectCount > 0) {
    RestoreParkedProject(State.CurrentProject >= 1 ? State.CurrentProject : 1);
    if (View) View->ActiveTabChanged(State.CurrentProject - 1);
  }
}

void TDocument::Revert() {
  if (!State.ProjectLoaded) return;
  // The step is recorded first; the revert copy is read once its writer is done.
  PushUndo(0);
  WaitInitialSave();
  TBitmap original;
  original.LoadFromFile(InstanceTempFolder + kInitialFileName);
  original.SetPixelFormat(pf24bit);
  State.Background->Assign(original);
  PictureSizeChanged();
  SetPictureUnchanged(false);
  RefreshPicture();
  if (View) View->ZoomChanged();
}

void TDocument::ProjectFileSaved() {
  State.LayersUnsaved = false;
  State.PictureSaved = true;
}
