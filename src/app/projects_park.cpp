// Parking and restoring projects: the park folders, "environment.dat", the
// project descriptors (parked and saved) and the run folder's writers that
// parking waits for.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "app/picture_load_save.h"
#include "app/project_files.h"
#include "app/program_folders.h"
#include "app/projects.h"
#include "app/selection_commands.h"
#include "app/shell_utils.h"
#include "pixel/pixlib.h"
#include "platform/exceptions.h"
#include "platform/main_thread.h"
#include "platform/ui/message_box.h"

namespace fs = std::filesystem;

namespace {

std::string RunFile(const std::string& name) { return InstanceTempFolder + name; }
std::string UndoFile(int k) { return RunFile("$undu" + std::to_string(k) + ".bmp"); }
std::string UndoMaskFile(int k) { return RunFile("$undumask" + std::to_string(k) + ".bmp"); }

// Moves a file; failures are quiet (the run folder's files are the
// program's own). The rename replaces a file of the target's name.
void MoveFile(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) {
    if (fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec)) fs::remove(from, ec);
  }
}

// Moves a file when it exists.
void MoveIfExists(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (fs::exists(from, ec)) MoveFile(from, to);
}

void RemoveQuietly(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

// The names of the files in a folder, read once: the run and park folders
// hold a few files, while the undo rings name some 250 that may be there.
// Asking the folder once spares as many calls that find nothing (and never
// deletes a file that is not there).
class TFolderNames {
 public:
  explicit TFolderNames(const fs::path& folder) : folder_(folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      names_.insert(it->path().filename().string());
  }
  bool Has(const std::string& name) const { return names_.count(name) > 0; }
  // Moves the file of that name to `to` when the folder holds it.
  void MoveOut(const std::string& name, const fs::path& to) const {
    if (Has(name)) MoveFile(folder_ / name, to);
  }
  void Remove(const std::string& name) const {
    if (Has(name)) RemoveQuietly(folder_ / name);
  }

 private:
  fs::path folder_;
  std::set<std::string> names_;
};

std::string UndoName(int k) { return "$undu" + std::to_string(k) + ".bmp"; }
std::string UndoMaskName(int k) { return "$undumask" + std::to_string(k) + ".bmp"; }

// Lines of a text file, either line ending; false when it cannot be read.
bool ReadLines(const std::string& fileName, std::vector<std::string>& lines) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return false;
  std::stringstream buffer;
  buffer << in.rdbuf();
  lines = SplitTextLines(buffer.str());
  return true;
}

// Writes the lines (CR LF) through a temporary file renamed into place.
bool WriteLinesSafely(const std::string& fileName, const std::vector<std::string>& lines) {
  TMemoryStream s;
  for (const std::string& line : lines) {
    s.WriteBuffer(line.data(), int64_t(line.size()));
    s.WriteBuffer("\r\n", 2);
  }
  try {
    s.SaveToFile(fileName);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

int ToInt(const std::string& text, int def = 0) {
  int value = def;
  const char* b = text.data();
  const char* e = b + text.size();
  while (b < e && *b == ' ') ++b;
  if (b < e && *b == '+') ++b;
  auto [p, ec] = std::from_chars(b, e, value);
  if (ec != std::errc() || p == b) return def;
  return value;
}

std::string Bool01(bool v) { return v ? "1" : "0"; }

}  // namespace

// --- Writers of the run folder ------------------------------------------------

void TDocument::StartInitialSave() {
  if (!State.Background) return;
  // The ring's writer waits for a revert copy still being written first.
  Ring.StartInitialSave(State.InitialSaveBusy, RunFile(kInitialFileName), *State.Background, 1);
}

void TDocument::WaitInitialSave() { Ring.WaitForFlag(State.InitialSaveBusy); }

// --- Parking ------------------------------------------------------------------

bool TDocument::ParkCurrentProject() {
  if (!State.ProjectLoaded) return true;
  // A pending resize preview is applied first, never parked as the layer.
  Layers.CommitLayerResize();
  if (!ParkProject(State.CurrentProject)) return false;
  UpdateSavedFlag(State.CurrentProject - 1, State.PictureSaved);
  FreeProjectBitmaps();
  ClearProjectUI();
  return true;
}

bool TDocument::ParkProject(int n) {
  const fs::path folder = GetParkFolderName(n);
  std::error_code ec;
  // The folder is emptied (what an earlier parking left, in one listing)
  // and made when missing.
  if (fs::is_directory(folder, ec)) {
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code e2;
      if (it->is_directory(e2))
        fs::remove_all(it->path(), e2);
      else
        fs::remove(it->path(), e2);
    }
  } else {
    if (fs::exists(folder, ec)) fs::remove(folder, ec);  // a file in the folder's place
    fs::create_directories(folder, ec);
  }
  if (!WriteParkedProject(GetParkProjectFileName(n))) return false;

  WaitInitialSave();
  MoveIfExists(RunFile(kInitialFileName), folder / kInitialFileName);
  MoveIfExists(RunFile(kMaskFileName), folder / kMaskFileName);
  WaitAllUndoSlots();
  const TFolderNames run(InstanceTempFolder);
  for (int k = 1; k <= kUndoSlots; ++k) run.MoveOut(UndoName(k), folder / UndoName(k));
  for (int k = 1; k <= kSelectionUndoFiles; ++k) run.MoveOut(UndoMaskName(k), folder / UndoMaskName(k));

  std::vector<std::string> env;
  env.reserve(kEnvironmentLineCount);
  env.push_back("Vardo Environment Data file v.");
  env.push_back("5.2.1");
  env.push_back("521");
  env.push_back(Bool01(State.SelectionActive));
  env.push_back("0");
  env.push_back(Bool01(State.PictureSaved));
  env.push_back(std::to_string(State.UndoSize));
  env.push_back(std::to_string(State.UndoPosition));
  env.push_back(PictureFileName);
  env.push_back(SourcePictureFile);
  env.push_back(std::to_string(Round(State.ZoomFactor * 100)));
  env.push_back(std::to_string(State.ScrollX));
  env.push_back(std::to_string(State.ScrollY));
  env.push_back(std::to_string(State.WorkArea.Left));
  env.push_back(std::to_string(State.WorkArea.Top));
  env.push_back(std::to_string(State.WorkArea.Right));
  env.push_back(std::to_string(State.WorkArea.Bottom));
  env.push_back(std::to_string(State.SelectionUndoPosition));
  env.push_back(std::to_string(State.CurrentImageLayer));
  env.push_back(std::to_string(State.CurrentTextLayer));
  env.push_back(std::to_string(State.LayersPage));
  env.push_back(std::to_string(int(State.CurrentTool)));
  env.push_back(std::to_string(State.EditMode));
  env.push_back(std::to_string(State.PictureDPI.X));
  env.push_back(std::to_string(State.PictureDPI.Y));
  for (int k = 1; k <= kUndoSlots; ++k) {
    const TUndoSlot& slot = State.UndoSlots[size_t(k)];
    env.push_back(std::to_string(slot.LayerIndex));
    env.push_back(std::to_string(slot.X));
    env.push_back(std::to_string(slot.Y));
    env.push_back(Bool01(slot.SaveBusy));
    env.push_back(Bool01(slot.SwapBusy));
  }
  WriteLinesSafely((folder / kEnvironmentFileName).string(), env);
  // The selection undo ring's extent and the selection kept in memory.
  WriteLinesSafely((folder / kSelectionRingFileName).string(),
                   {std::to_string(State.SelectionUndoSteps), std::to_string(State.SelectionRedoSteps)});
  MoveIfExists(RunFile(kMaskMemoryFileName), folder / kMaskMemoryFileName);
  return true;
}

void TDocument::ClearProjectUI() {
  State.PictureSaved = true;  // the project is safe in its park folder
  if (View) View->ProjectCleared();
  // Whatever parking left in the run folder goes; the revert copy's writer
  // is waited for first, so that its file is there to be seen.
  WaitInitialSave();
  const TFolderNames run(InstanceTempFolder);
  for (int k = 0; k <= kUndoSlots; ++k) {
    run.Remove(UndoName(k));
    run.Remove(UndoMaskName(k));
  }
  for (int slot = 1; slot <= State.ImageLayerCount && slot <= kImageLayerSlots; ++slot)
    if (!State.ImageLayers[size_t(slot)].Name.empty()) {
      const fs::path file = LayerFileOf(slot);
      std::error_code ec;
      if (fs::exists(file, ec)) RemoveQuietly(file);
    }
  for (const char* name : {kInitialFileName, kLayerTempFileName, kMaskFileName, kMaskMemoryFileName}) run.Remove(name);
}

// --- Restoring ----------------------------------------------------------------

void TDocument::RestoreParkedProject(int n) {
  struct TRestoring {
    bool& flag;
    ~TRestoring() { flag = false; }
  } restoring{State.RestoringProject};
  State.RestoringProject = true;
  LoadProjectFiles(GetParkProjectFileName(n), false);
  const std::string folder = GetParkFolderName(n);
  RestoreEnvironment(folder, folder + "/" + kEnvironmentFileName);
  // The Layers window's list and the layer label follow the restored layers.
  Layers.SetCurrentLayer(State.CurrentImageLayer);
  if (View) View->TextLayerRestored(State.CurrentTextLayer);
  if (View) View->ToolRestored(State.CurrentTool);
  State.RestoringProject = false;
  RefreshPicture();
}

void TDocument::RestoreEnvironment(const std::string& parkFolder, const std::string& environmentFile) {
  std::vector<std::string> lines;
  ReadLines(environmentFile, lines);
  auto line = [&](int number) -> std::string {
    return number >= 1 && size_t(number) <= lines.size() ? lines[size_t(number - 1)] : std::string();
  };
  auto value = [&](int number, int def) { return ToInt(line(number), def); };
  if (!lines.empty()) {
    // Anything but "0" switches the selection on, a line the file lacks too.
    State.SelectionActive = line(4) != "0";
    State.PictureSaved = line(6) != "0";
    State.UndoSize = std::clamp(value(7, kDefaultUndoSize), 1, kUndoSlots);
    State.UndoPosition = std::clamp(value(8, 0), 0, kUndoSlots);
    PictureFileName = line(9);
    NotifyCaption();
    SourcePictureFile = line(10);
    State.ZoomFactor = std::max(1, value(11, 100)) / 100.0;
    State.ScrollX = value(12, 0);
    State.ScrollY = value(13, 0);
    State.WorkArea = Rect(value(14, 0), value(15, 0), value(16, State.PictureWidth), value(17, State.PictureHeight));
    State.SelectionUndoPosition = value(18, 0);
    State.CurrentImageLayer = std::clamp(value(19, 0), 0, State.ImageLayerCount);
    State.CurrentTextLayer = std::clamp(value(20, 0), 0, State.TextLayerCount);
    State.LayersPage = value(21, 0) != 0 ? 1 : 0;
    // The window's page: any error of this step is ignored, the project comes
    // back regardless.
    if (Layers.View) {
      try {
        Layers.View->LayersPageRestored(State.LayersPage);
      } catch (const std::exception&) {
      }
    }
    Layers.UpdateLayerLabel();
    State.CurrentTool = uint8_t(std::clamp(value(22, 1), 0, 34));
    const int editMode = value(23, 0);
    if (!View || !View->EditModeRestored(editMode)) State.EditMode = editMode;
    State.PictureDPI = TPictureDPI{value(24, kDefaultPictureDPI), value(25, kDefaultPictureDPI)};
    for (int k = 1; k <= kUndoSlots; ++k) {
      const int base = 26 + (k - 1) * 5;
      State.UndoSlots[size_t(k)] = TUndoSlot{value(base, 0), value(base + 1, 0), value(base + 2, 0), false, false};
    }
    if (View) View->ZoomChanged();
  }
  const TFolderNames parked(parkFolder);
  for (int k = 1; k <= kUndoSlots; ++k) parked.MoveOut(UndoName(k), UndoFile(k));
  RestoreUndoRing(parkFolder);
  for (int k = 1; k <= kSelectionUndoFiles; ++k) parked.MoveOut(UndoMaskName(k), UndoMaskFile(k));
  RestoreSelectionRing(parkFolder);
  // A parked selection replaces the run folder's (the move writes over it);
  // without one, none may stay behind.
  if (parked.Has(kMaskMemoryFileName))
    parked.MoveOut(kMaskMemoryFileName, RunFile(kMaskMemoryFileName));
  else
    TFolderNames(InstanceTempFolder).Remove(kMaskMemoryFileName);
  if (parked.Has(kMaskFileName)) {
    parked.MoveOut(kMaskFileName, RunFile(kMaskFileName));
    const bool active = State.SelectionActive;
    LoadSelectionFile(RunFile(kMaskFileName));
    State.SelectionActive = active;
  }
  if (View) View->SelectionStateChanged();
}

void TDocument::RestoreSelectionRing(const std::string& parkFolder) {
  std::vector<std::string> lines;
  int undo = 0, redo = 0;
  if (ReadLines((fs::path(parkFolder) / kSelectionRingFileName).string(), lines) && lines.size() >= 2) {
    undo = ToInt(lines[0]);
    redo = ToInt(lines[1]);
  } else {
    // Without the extent, the undo files that follow each other back from
    // the position are the steps; none can be redone.
    std::error_code ec;
    int k = State.SelectionUndoPosition;
    while (undo < kSelectionUndoRing && k >= 1 && k <= kSelectionUndoRing && fs::exists(UndoMaskFile(k), ec)) {
      ++undo;
      k = PrevSelectionUndoSlot(k);
    }
  }
  State.SelectionUndoPosition = std::clamp<int>(State.SelectionUndoPosition, 0, kSelectionUndoRing);
  State.SelectionUndoSteps = std::clamp(undo, 0, kSelectionUndoRing);
  State.SelectionRedoSteps = std::clamp(redo, 0, kSelectionUndoRing - State.SelectionUndoSteps);
}

void TDocument::RestoreUndoRing(const std::string& /*parkFolder*/) {
  // "Undo" and "Redo" follow the slot files that came back.
  Ring.RestoreRingButtons();
  Ring.ShowRing();
}

void TDocument::LoadSelectionFile(const std::string& fileName) {
  // The cells come from the mask picture as the selection commands read it.
  TSelectionOps ops(State);
  ops.SetRunFolder(Layers.RunFolder());
  TSelectionCommands commands(State, ops, Layers);
  if (!commands.LoadSelectionFile(fileName, false)) State.SelectionActive = false;
}

// --- Descriptors --------------------------------------------------------------

TProjectDescriptor TDocument::CurrentProjectDescriptor() const {
  TProjectDescriptor d;
  d.Width = State.Background ? State.Background->Width() : 0;
  d.Height = State.Background ? State.Background->Height() : 0;
  d.HasDPI = true;
  d.DPI = State.PictureDPI;
  for (int slot = 1; slot <= State.ImageLayerCount && slot <= kImageLayerSlots; ++slot)
    d.ImageLayers.push_back(TProjectImageLayer{State.ImageLayers[size_t(slot)], 0});
  for (int slot = 1; slot <= State.TextLayerCount && slot <= kTextLayerSlots; ++slot)
    d.TextLayers.push_back(State.TextLayers[size_t(slot)]);
  return d;
}

bool TDocument::WriteParkedProject(const std::string& projectFileName) {
  const fs::path folder = fs::path(projectFileName).parent_path();
  TProjectDescriptor d = CurrentProjectDescriptor();
  for (size_t i = 0; i < d.ImageLayers.size(); ++i) {
    int w = d.ImageLayers[i].Info.Width, h = d.ImageLayers[i].Info.Height;
    if (Layers.ReadLayerFileSize(int(i) + 1, w, h)) {
      d.ImageLayers[i].Info.Width = w;
      d.ImageLayers[i].Info.Height = h;
    }
  }
  // The descriptor and the background first: when either cannot be written
  // nothing has moved and the project stays open.
  try {
    if (!WriteLinesSafely(DescriptorFileName(projectFileName), ProjectDescriptorLines(d, true)))
      throw EFCreateError(DescriptorFileName(projectFileName));
    if (State.Background && !State.Background->Empty())
      State.Background->SaveToFile(folder / kParkedBackgroundName, kScratchFile);
    std::vector<std::string> styles;
    for (size_t t = 1; t <= d.TextLayers.size(); ++t) styles.push_back(std::to_string(State.TextLayers[t].FontStyle));
    if (!WriteLinesSafely((folder / kTextStylesFileName).string(), styles))
      throw EFCreateError((folder / kTextStylesFileName).string());
  } catch (const std::exception& e) {
    MessageDlg(std::string(kCannotCreateProjectFile) + "\n" + e.what(), mtError, mbOK);
    return false;
  }
  for (int slot = 1; slot <= State.ImageLayerCount && slot <= kImageLayerSlots; ++slot) {
    const fs::path file = LayerFileOf(slot);
    MoveIfExists(file, folder / file.filename());
  }
  return true;
}

void TDocument::InstallProject(const TProjectDescriptor& d, TProjectPictures& p, const std::string& parkFolder) {
  State.Background->Assign(p.Background);
  State.Background->SetPixelFormat(pf24bit);
  if (d.HasDPI) State.PictureDPI = d.DPI;
  State.ImageLayerCount = int(d.ImageLayers.size());
  State.TextLayerCount = int(d.TextLayers.size());
  for (size_t i = 0; i < d.ImageLayers.size(); ++i) {
    const int slot = int(i) + 1;
    TImageLayerInfo& layer = State.ImageLayers[size_t(slot)];
    layer = d.ImageLayers[i].Info;
    if (parkFolder.empty()) {
      WriteProjectLayerFile(p, i, LayerFileOf(slot), layer.Width, layer.Height);
    } else {
      const fs::path file = LayerFileOf(slot);
      MoveIfExists(fs::path(parkFolder) / file.filename(), file);
    }
  }
  // Project files carry no font style and no box: the slot keeps its own,
  // except that a parked project's styles come back from their own file.
  std::vector<std::string> styles;
  if (!parkFolder.empty()) ReadLines((fs::path(parkFolder) / kTextStylesFileName).string(), styles);
  for (size_t i = 0; i < d.TextLayers.size(); ++i) {
    TTextLayerInfo& t = State.TextLayers[i + 1];
    uint8_t style = t.FontStyle;
    if (i < styles.size()) style = uint8_t(std::clamp(ToInt(styles[i]), 0, 15));
    const int boxWidth = t.BoxWidth, boxHeight = t.BoxHeight;
    t = d.TextLayers[i];
    t.FontStyle = style;
    t.BoxWidth = boxWidth;
    t.BoxHeight = boxHeight;
  }
}

void TDocument::ReadParkedProject(const std::string& projectFileName) {
  TProjectDescriptor d;
  TProjectPictures p;
  ReadParkedProjectFiles(projectFileName, d, p, false);
  InstallProject(d, p, fs::path(projectFileName).parent_path().string());
}

void TDocument::LoadProject(const std::string& projectFileName) {
  std::unique_ptr<TReadProject> read = std::move(pendingProject_);
  if (read && read->FileName == projectFileName && read->Unreadable) return;
  if (!read || read->FileName != projectFileName) {
    read = std::make_unique<TReadProject>();
    ReadProjectFiles(projectFileName, read->Descriptor, read->Pictures, true);
  }
  InstallProject(read->Descriptor, read->Pictures, "");
}

bool TDocument::SaveProject(const std::string& projectFileName) {
  TProjectDescriptor d = CurrentProjectDescriptor();
  try {
    WriteProjectFiles(
        projectFileName, d, *State.Background,
        [this](int i, TBitmap& picture) { Layers.LoadLayerBitmap(false, i + 1, picture); },
        [this](int i) { return LayerFileOf(i + 1); });
  } catch (const std::exception& e) {
    MessageDlg(std::string(kCannotCreateProjectFile) + "\n" + projectFileName + ": " + e.what(), mtError, mbOK);
    return false;
  }
  return true;
}
