// Parking and restoring projects: the park folders, "environment.dat", the
// project descriptors (parked and saved) and the run folder's writers that
// parking waits for.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/picture_load_save.h"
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

// The message for a project written by a newer program.
constexpr const char* kNewerProjectMessage =
    "Cannot Open; this File was created with a version of Vardo Redivivaroz newer than this one : please download "
    "the most recent version from our site: https://vardo-redivivaroz.example";
constexpr const char* kCannotCreateProjectFile = "Cannot create project file";

std::string RunFile(const std::string& name) { return InstanceTempFolder + name; }
std::string UndoFile(int k) { return RunFile("$undu" + std::to_string(k) + ".bmp"); }
std::string UndoMaskFile(int k) { return RunFile("$undumask" + std::to_string(k) + ".bmp"); }

// Moves a file when it exists; failures are quiet (the run folder's files are
// the program's own).
void MoveIfExists(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (!fs::exists(from, ec)) return;
  fs::remove(to, ec);
  fs::rename(from, to, ec);
  if (ec) {
    if (fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec)) fs::remove(from, ec);
  }
}

void RemoveQuietly(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

// Lines of a text file, either line ending; false when it cannot be read.
bool ReadLines(const std::string& fileName, std::vector<std::string>& lines) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return false;
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  lines.clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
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

bool IsInt(const std::string& text) {
  int v;
  const char* b = text.data();
  const char* e = b + text.size();
  auto [p, ec] = std::from_chars(b, e, v);
  return ec == std::errc() && p == e && p != b;
}

std::string Bool01(bool v) { return v ? "1" : "0"; }
std::string TrueFalse(bool v) { return v ? "true" : "false"; }

// A text of one line: line breaks and backslashes escaped in parked
// descriptors, so that a text layer with several lines survives parking.
std::string EscapeLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

std::string UnescapeLine(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char n = text[++i];
      out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Reads the lines one after another.
struct TLineReader {
  const std::vector<std::string>& lines;
  size_t at = 0;
  std::string Next() { return at < lines.size() ? lines[at++] : std::string(); }
  int NextInt() { return ToInt(Next()); }
  void Skip(int n) { at += size_t(n); }
};

// One text layer's group of lines; parked descriptors escape the texts.
void ReadTextLayer(TLineReader& r, TTextLayerInfo& t, bool escaped) {
  t.Text = escaped ? UnescapeLine(r.Next()) : r.Next();
  t.FontName = escaped ? UnescapeLine(r.Next()) : r.Next();
  t.Color = TColor(std::strtoll(r.Next().c_str(), nullptr, 10));
  t.FontHeight = r.NextInt();
  t.FontWidth = r.NextInt();
  t.X = r.NextInt();
  t.Y = r.NextInt();
  t.Transparency = r.NextInt();
  t.Angle = r.NextInt();
  t.WaveAmplitude = r.NextInt();
  t.WavePeriod = r.NextInt();
  t.Visible = r.Next() == "true";
}

}  // namespace

// --- Writers of the run folder ------------------------------------------------

void TDocument::StartInitialSave() {
  if (!State.Background) return;
  // The ring's writer waits for a revert copy still being written first.
  Ring.StartInitialSave(State.InitialSaveBusy, RunFile(kInitialFileName), *State.Background, 1);
}

void TDocument::WaitInitialSave() { Ring.WaitForFlag(State.InitialSaveBusy); }

// --- Parking ------------------------------------------------------------------

void TDocument::ParkCurrentProject() {
  if (!State.ProjectLoaded) return;
  ParkProject(State.CurrentProject);
  UpdateSavedFlag(State.CurrentProject - 1, State.PictureSaved);
  FreeProjectBitmaps();
  ClearProjectUI();
}

void TDocument::ParkProject(int n) {
  const fs::path folder = GetParkFolderName(n);
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  WriteParkedProject(GetParkProjectFileName(n));

  WaitInitialSave();
  MoveIfExists(RunFile(kInitialFileName), folder / kInitialFileName);
  MoveIfExists(RunFile(kMaskFileName), folder / kMaskFileName);
  WaitAllUndoSlots();
  for (int k = 1; k <= kUndoSlots; ++k)
    MoveIfExists(UndoFile(k), folder / ("$undu" + std::to_string(k) + ".bmp"));
  for (int k = 1; k <= kSelectionUndoFiles; ++k)
    MoveIfExists(UndoMaskFile(k), folder / ("$undumask" + std::to_string(k) + ".bmp"));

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
  // The ring's extent, so that the restored project keeps its undo history.
  WriteLinesSafely((folder / kUndoRingFileName).string(),
                   {std::to_string(Ring.UndoSteps()), std::to_string(Ring.RedoSteps())});
  // The selection undo ring's extent and the selection kept in memory.
  WriteLinesSafely((folder / kSelectionRingFileName).string(),
                   {std::to_string(State.SelectionUndoSteps), std::to_string(State.SelectionRedoSteps)});
  MoveIfExists(RunFile(kMaskMemoryFileName), folder / kMaskMemoryFileName);
}

void TDocument::ClearProjectUI() {
  State.PictureSaved = true;  // the project is safe in its park folder
  if (View) View->ProjectCleared();
  for (int k = 0; k <= kUndoSlots; ++k) {
    RemoveQuietly(UndoFile(k));
    RemoveQuietly(UndoMaskFile(k));
  }
  for (int slot = 1; slot <= State.ImageLayerCount && slot <= kImageLayerSlots; ++slot)
    if (!State.ImageLayers[size_t(slot)].Name.empty()) RemoveQuietly(LayerFileOf(slot));
  WaitInitialSave();
  RemoveQuietly(RunFile(kInitialFileName));
  RemoveQuietly(RunFile(kLayerTempFileName));
  RemoveQuietly(RunFile(kMaskFileName));
  RemoveQuietly(RunFile(kMaskMemoryFileName));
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
  if (View) View->ToolChanged(State.CurrentTool);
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
    State.SelectionActive = line(4) != "0" && !line(4).empty();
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
    State.CurrentTool = uint8_t(std::clamp(value(22, 1), 0, 34));
    State.EditMode = value(23, 0);
    State.PictureDPI = TPictureDPI{value(24, kDefaultPictureDPI), value(25, kDefaultPictureDPI)};
    for (int k = 1; k <= kUndoSlots; ++k) {
      const int base = 26 + (k - 1) * 5;
      State.UndoSlots[size_t(k)] = TUndoSlot{value(base, 0), value(base + 1, 0), value(base + 2, 0), false, false};
    }
    if (View) View->ZoomChanged();
  }
  const fs::path folder = parkFolder;
  for (int k = 1; k <= kUndoSlots; ++k) MoveIfExists(folder / ("$undu" + std::to_string(k) + ".bmp"), UndoFile(k));
  RestoreUndoRing(parkFolder);
  for (int k = 1; k <= kSelectionUndoFiles; ++k)
    MoveIfExists(folder / ("$undumask" + std::to_string(k) + ".bmp"), UndoMaskFile(k));
  RestoreSelectionRing(parkFolder);
  std::error_code ec;
  RemoveQuietly(RunFile(kMaskMemoryFileName));
  MoveIfExists(folder / kMaskMemoryFileName, RunFile(kMaskMemoryFileName));
  if (fs::exists(folder / kMaskFileName, ec)) {
    RemoveQuietly(RunFile(kMaskFileName));
    MoveIfExists(folder / kMaskFileName, RunFile(kMaskFileName));
    const bool active = State.SelectionActive;
    LoadSelectionFile(RunFile(kMaskFileName));
    State.SelectionActive = active;
  }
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

void TDocument::RestoreUndoRing(const std::string& parkFolder) {
  std::vector<std::string> lines;
  const fs::path file = fs::path(parkFolder) / kUndoRingFileName;
  int undo = 0, redo = 0;
  if (ReadLines(file.string(), lines) && lines.size() >= 2) {
    undo = std::max(0, ToInt(lines[0]));
    redo = std::max(0, ToInt(lines[1]));
  } else {
    // A folder without the ring's extent: the slot files that follow each
    // other around UndoPosition are its steps.
    std::error_code ec;
    const int size = std::clamp<int>(State.UndoSize, 1, kUndoSlots);
    auto exists = [&](int slot) { return fs::exists(UndoFile(slot), ec); };
    int slot = State.UndoPosition;
    while (slot >= 1 && undo < size && exists(slot)) {
      ++undo;
      slot = slot > 1 ? slot - 1 : size;
    }
    slot = State.UndoPosition >= size ? 1 : State.UndoPosition + 1;
    while (undo + redo < size && exists(slot)) {
      ++redo;
      slot = slot >= size ? 1 : slot + 1;
    }
  }
  RemoveQuietly(file);
  Ring.ResetRing(undo, redo);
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

void TDocument::WriteParkedProject(const std::string& projectFileName) {
  const fs::path folder = fs::path(projectFileName).parent_path();
  std::vector<std::string> d;
  d.push_back(std::to_string(kProjectDescriptorVersion));
  d.push_back(std::to_string(State.Background ? State.Background->Width() : 0));
  d.push_back(std::to_string(State.Background ? State.Background->Height() : 0));
  d.push_back(std::to_string(State.PictureDPI.X));
  d.push_back(std::to_string(State.PictureDPI.Y));
  d.push_back("0");
  d.push_back(std::to_string(State.ImageLayerCount));
  d.push_back(std::to_string(State.TextLayerCount));
  for (int slot = 1; slot <= State.ImageLayerCount && slot <= kImageLayerSlots; ++slot) {
    const TImageLayerInfo& layer = State.ImageLayers[size_t(slot)];
    int w = layer.Width, h = layer.Height;
    try {
      GetBitmapFileDimensions(LayerFileOf(slot), w, h);
    } catch (const std::exception&) {
    }
    d.push_back(layer.Name);
    d.push_back(std::to_string(w));
    d.push_back(std::to_string(h));
    d.push_back("0");
    d.push_back(std::to_string(layer.X));
    d.push_back(std::to_string(layer.Y));
    d.push_back(std::to_string(layer.Transparency));
    d.push_back(std::to_string(layer.BlendMode));
    d.push_back(TrueFalse(layer.Visible));
  }
  for (int slot = 1; slot <= State.TextLayerCount && slot <= kTextLayerSlots; ++slot) {
    const TTextLayerInfo& t = State.TextLayers[size_t(slot)];
    d.push_back(EscapeLine(t.Text));
    d.push_back(EscapeLine(t.FontName));
    d.push_back(std::to_string(int64_t(t.Color)));
    d.push_back(std::to_string(t.FontHeight));
    d.push_back(std::to_string(t.FontWidth));
    d.push_back(std::to_string(t.X));
    d.push_back(std::to_string(t.Y));
    d.push_back(std::to_string(t.Transparency));
    d.push_back(std::to_string(t.Angle));
    d.push_back(std::to_string(t.WaveAmplitude));
    d.push_back(std::to_string(t.WavePeriod));
    d.push_back(TrueFalse(t.Visible));
  }
  if (!WriteLinesSafely(DescriptorFileName(projectFileName), d))
    MessageDlg(kCannotCreateProjectFile, mtError, mbOK);
  if (State.Background && !State.Background->Empty()) State.Background->SaveToFile(folder / kParkedBackgroundName);
  for (int slot = 1; slot <= State.ImageLayerCount && slot <= kImageLayerSlots; ++slot) {
    const fs::path file = LayerFileOf(slot);
    MoveIfExists(file, folder / file.filename());
  }
}

void TDocument::ReadParkedProject(const std::string& projectFileName) {
  std::vector<std::string> lines;
  if (!ReadLines(DescriptorFileName(projectFileName), lines)) return;
  const fs::path folder = fs::path(projectFileName).parent_path();
  try {
    State.Background->LoadFromFile(folder / kParkedBackgroundName);
  } catch (const std::exception&) {
    State.Background->SetSize(0, 0);
  }
  TLineReader r{lines};
  r.Skip(3);
  const int dpiX = r.NextInt(), dpiY = r.NextInt();
  State.PictureDPI = TPictureDPI{dpiX > 0 ? dpiX : kDefaultPictureDPI, dpiY > 0 ? dpiY : kDefaultPictureDPI};
  r.Skip(1);
  State.ImageLayerCount = std::clamp(r.NextInt(), 0, kImageLayerSlots);
  State.TextLayerCount = std::clamp(r.NextInt(), 0, kTextLayerSlots);
  for (int slot = 1; slot <= State.ImageLayerCount; ++slot) {
    TImageLayerInfo& layer = State.ImageLayers[size_t(slot)];
    layer.Name = r.Next();
    const fs::path file = LayerFileOf(slot);
    MoveIfExists(folder / file.filename(), file);
    layer.Width = r.NextInt();
    layer.Height = r.NextInt();
    r.Skip(1);
    layer.X = r.NextInt();
    layer.Y = r.NextInt();
    layer.Transparency = r.NextInt();
    layer.BlendMode = r.NextInt();
    layer.Visible = r.Next() == "true";
  }
  for (int slot = 1; slot <= State.TextLayerCount; ++slot) ReadTextLayer(r, State.TextLayers[size_t(slot)], true);
}

void TDocument::LoadProject(const std::string& projectFileName) {
  std::vector<std::string> lines;
  if (!ReadLines(DescriptorFileName(projectFileName), lines) || lines.empty() || !IsInt(lines[0])) return;
  TLineReader r{lines};
  const int version = r.NextInt();
  if (version > kProjectDescriptorVersion) {
    MessageDlg(kNewerProjectMessage, mtInformation, mbOK);
    return;
  }
  TFileStream vds(projectFileName, fmOpenRead);
  auto readImage = [&](int64_t size, TBitmap& bitmap) {
    if (size <= 0 || size > vds.Remaining()) throw EReadError("Stream read error");
    TMemoryStream image;
    image.CopyFrom(vds, size);
    image.SetPosition(0);
    bitmap.LoadFromStream(image);
  };
  r.Skip(2);
  if (version >= 3) {
    const int dpiX = r.NextInt(), dpiY = r.NextInt();
    if (dpiX > 0 && dpiY > 0) State.PictureDPI = TPictureDPI{dpiX, dpiY};
  }
  readImage(r.NextInt(), *State.Background);
  State.Background->SetPixelFormat(pf24bit);
  State.ImageLayerCount = std::clamp(r.NextInt(), 0, kImageLayerSlots);
  State.TextLayerCount = std::clamp(r.NextInt(), 0, kTextLayerSlots);
  Tmypix pix;
  for (int slot = 1; slot <= State.ImageLayerCount; ++slot) {
    TImageLayerInfo& layer = State.ImageLayers[size_t(slot)];
    // A name from a file never leaves the run folder.
    layer.Name = CleanLayerName(r.Next());
    r.Skip(2);
    TBitmap picture;
    readImage(r.NextInt(), picture);
    if (version == 1)
      pix.SideBySideToAlpha(picture);
    else
      picture.SetPixelFormat(pf32bit);
    layer.Width = picture.Width();
    layer.Height = picture.Height();
    picture.SaveToFile(LayerFileOf(slot));
    layer.X = r.NextInt();
    layer.Y = r.NextInt();
    layer.Transparency = r.NextInt();
    layer.BlendMode = r.NextInt();
    layer.Visible = r.Next() == "true";
  }
  for (int slot = 1; slot <= State.TextLayerCount; ++slot) ReadTextLayer(r, State.TextLayers[size_t(slot)], false);
}
