#include "app/project_files.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

#include "app/image_layers.h"
#include "pixel/pixlib.h"
#include "platform/limits.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const std::string& reason) { throw EProjectFileError(reason); }

// A text of one line for a parked descriptor: line breaks and backslashes
// escaped, so that a text with several lines survives parking.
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

// A saved descriptor keeps a text on one line: each line break (CR LF, LF
// or CR) becomes a blank; backslashes stay as they are.
std::string OneLine(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    out += (text[i] == '\n' || text[i] == '\r') ? ' ' : text[i];
  }
  return out;
}

std::string TrueFalse(bool v) { return v ? "true" : "false"; }

// The descriptor's lines one after another; every value read is checked and
// a missing or bad line names what it should have held.
class TDescriptorReader {
 public:
  explicit TDescriptorReader(const std::vector<std::string>& lines) : lines_(lines) {}
  std::string Next(const char* what) {
    if (at_ >= lines_.size()) Fail(std::string("the descriptor ends before ") + what);
    return lines_[at_++];
  }
  int64_t Int(const char* what, int64_t low, int64_t high) {
    const std::string text = Next(what);
    int64_t value = 0;
    const char* b = text.data();
    const char* e = b + text.size();
    while (b < e && *b == ' ') ++b;
    while (e > b && e[-1] == ' ') --e;
    if (b < e && *b == '+') ++b;
    auto [p, ec] = std::from_chars(b, e, value);
    if (ec != std::errc() || p != e || b == e)
      Fail(std::string("line ") + std::to_string(at_) + " (" + what + ") is not a number");
    if (value < low || value > high)
      Fail(std::string("line ") + std::to_string(at_) + " (" + what + ") is out of range: " + text);
    return value;
  }
  int Int32(const char* what, int low, int high) { return int(Int(what, low, high)); }
  bool Bool(const char* what) { return Next(what) == "true"; }
  bool AtEnd() const {
    for (size_t i = at_; i < lines_.size(); ++i)
      if (!lines_[i].empty()) return false;
    return true;
  }

 private:
  const std::vector<std::string>& lines_;
  size_t at_ = 0;
};

// A layer name from a file: cleaned (it never leaves the run folder), never
// empty, and unique among the project's layers.
std::string UniqueName(const std::string& raw, std::set<std::string>& taken) {
  // No name the program writes holds a character that file names cannot
  // (or a control character): such a name was not made by it.
  for (unsigned char c : raw)
    if (c < 32 || std::strchr(kLayerNameForbiddenChars, c))
      Fail("the layer name \"" + raw + "\" holds a character a file name cannot hold");
  std::string base = CleanLayerName(raw);
  if (base.empty()) base = "layer";
  std::string name = base;
  for (int k = 1; taken.count(name); ++k) name = base + std::to_string(k);
  taken.insert(name);
  return name;
}

uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Checks the BMP file image of `size` bytes at the stream's position: its
// header's file size is the size line, its pixels lie within it and its
// picture is within the shared limit. The position is left where it was.
void CheckBmpImage(TStream& s, int64_t size, const std::string& what) {
  if (size <= 0) Fail(what + ": its size line is not positive");
  if (size > s.Remaining())
    Fail(what + ": the size line says " + std::to_string(size) + " bytes, only " + std::to_string(s.Remaining()) +
         " are left in the picture file");
  uint8_t h[54];
  if (size < int64_t(sizeof h)) Fail(what + ": too short for a bitmap");
  const int64_t start = s.Position();
  s.ReadBuffer(h, sizeof h);
  s.SetPosition(start);
  if (h[0] != 'B' || h[1] != 'M') Fail(what + ": not a bitmap image");
  if (int64_t(Get32(h + 2)) != size) Fail(what + ": the bitmap's own size differs from its size line");
  const uint32_t infoSize = Get32(h + 14);
  if (infoSize != 40 && infoSize != 108 && infoSize != 124) Fail(what + ": unsupported bitmap header");
  const int64_t w = int32_t(Get32(h + 18));
  const int64_t hgt = int32_t(Get32(h + 22));
  const int bpp = Get16(h + 28);
  const uint32_t compression = Get32(h + 30);
  const int64_t height = hgt < 0 ? -hgt : hgt;
  if (!PictureSizeAllowed(w, height)) Fail(what + ": its picture size is not allowed");
  if (bpp != 24 && bpp != 32) Fail(what + ": unsupported pixel depth");
  if (compression != 0 && !(compression == 3 && bpp == 32)) Fail(what + ": unsupported bitmap compression");
  const int64_t offBits = Get32(h + 10);
  const int64_t row = ((w * bpp + 31) / 32) * 4;
  int64_t pixels = 0, end = 0;
  if (!CheckedMul(row, height, pixels) || !CheckedAdd(offBits, pixels, end) || end > size)
    Fail(what + ": its pixels run past its size line");
}

void LoadImage(TStream& s, int64_t size, TBitmap& bitmap, const std::string& what) {
  CheckBmpImage(s, size, what);
  const int64_t start = s.Position();
  try {
    bitmap.LoadFromStream(s);
  } catch (const std::exception& e) {
    Fail(what + ": " + e.what());
  }
  s.SetPosition(start + size);
}

// A version-1 layer is a 24-bit side-by-side picture; later ones are 32-bit.
void ToLayerPicture(TBitmap& picture, int version, const std::string& what) {
  if (version == 1) {
    if (picture.Width() % 2 != 0) Fail(what + ": a side-by-side picture of odd width");
    Tmypix pix;
    pix.SideBySideToAlpha(picture);
  } else {
    picture.SetPixelFormat(pf32bit);
  }
}

std::string LayerWhat(size_t i) { return "layer " + std::to_string(i + 1); }

// Removes a file quietly.
void Remove(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

// A temporary name beside the target, unique to this process.
fs::path TempBeside(const fs::path& target) {
  static int counter = 0;
  return target.parent_path() / ("." + target.filename().string() + ".tmp" + std::to_string(getpid()) + "_" +
                                 std::to_string(++counter));
}

void WriteAll(std::FILE* f, const void* data, size_t size) {
  if (size && std::fwrite(data, 1, size, f) != size) throw EWriteError("Cannot write the project file");
}

// A file stream over stdio with a large buffer: the ".vds" is written in big
// blocks straight from the bitmaps.
class TWriteFile : public TStream {
 public:
  explicit TWriteFile(const fs::path& path) : path_(path) {
    f_ = std::fopen(path.c_str(), "wb");
    if (!f_) throw EFCreateError("Cannot create file " + path.string());
    buffer_.resize(1 << 20);
    std::setvbuf(f_, buffer_.data(), _IOFBF, buffer_.size());
  }
  ~TWriteFile() override {
    if (f_) std::fclose(f_);
  }
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    WriteAll(f_, buffer, size_t(count));
    pos_ += count;
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    if (origin == TSeekOrigin::soCurrent && offset == 0) return pos_;
    throw EWriteError("The project file is written in order");
  }
  int64_t Size() const override { return pos_; }
  void SetSize(int64_t) override {}
  // Flushes to the disk and closes; throws when anything did not get there.
  void Close() {
    const bool ok = std::fflush(f_) == 0 && fsync(fileno(f_)) == 0;
    const bool closed = std::fclose(f_) == 0;
    f_ = nullptr;
    if (!ok || !closed) throw EWriteError("Cannot write " + path_.string());
  }

 protected:
  int64_t GetPosition() const override { return pos_; }

 private:
  fs::path path_;
  std::FILE* f_ = nullptr;
  std::vector<char> buffer_;
  int64_t pos_ = 0;
};

std::string DatOf(const std::string& file) { return fs::path(file).replace_extension(".dat").string(); }

bool ReadTextFile(const std::string& fileName, std::string& text) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return false;
  std::stringstream buffer;
  buffer << in.rdbuf();
  text = buffer.str();
  return !in.bad();
}

}  // namespace

std::vector<std::string> SplitTextLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> ProjectDescriptorLines(const TProjectDescriptor& d, bool parked) {
  std::vector<std::string> out;
  auto text = [&](const std::string& s) { out.push_back(parked ? EscapeLine(s) : OneLine(s)); };
  out.push_back(std::to_string(d.Version));
  out.push_back(std::to_string(d.Width));
  out.push_back(std::to_string(d.Height));
  if (d.Version >= 3) {
    out.push_back(std::to_string(d.DPI.X));
    out.push_back(std::to_string(d.DPI.Y));
  }
  out.push_back(std::to_string(parked ? 0 : d.BackgroundSize));
  out.push_back(std::to_string(d.ImageLayers.size()));
  out.push_back(std::to_string(d.TextLayers.size()));
  for (const TProjectImageLayer& l : d.ImageLayers) {
    text(l.Info.Name);
    out.push_back(std::to_string(l.Info.Width));
    out.push_back(std::to_string(l.Info.Height));
    out.push_back(std::to_string(parked ? 0 : l.ImageSize));
    out.push_back(std::to_string(l.Info.X));
    out.push_back(std::to_string(l.Info.Y));
    out.push_back(std::to_string(l.Info.Transparency));
    out.push_back(std::to_string(l.Info.BlendMode));
    out.push_back(TrueFalse(l.Info.Visible));
  }
  for (const TTextLayerInfo& t : d.TextLayers) {
    text(t.Text);
    text(t.FontName);
    out.push_back(std::to_string(int64_t(t.Color)));
    out.push_back(std::to_string(t.FontHeight));
    out.push_back(std::to_string(t.FontWidth));
    out.push_back(std::to_string(t.X));
    out.push_back(std::to_string(t.Y));
    out.push_back(std::to_string(t.Transparency));
    out.push_back(std::to_string(t.Angle));
    out.push_back(std::to_string(t.WaveAmplitude));
    out.push_back(std::to_string(t.WavePeriod));
    out.push_back(TrueFalse(t.Visible));
  }
  return out;
}

TProjectDescriptor ParseProjectDescriptor(const std::vector<std::string>& lines, bool parked) {
  TDescriptorReader r(lines);
  TProjectDescriptor d;
  if (lines.empty()) Fail("the descriptor is empty");
  d.Version = int(r.Int("the version", INT32_MIN, INT32_MAX));
  if (d.Version > kProjectFileVersion) throw ENewerProjectError();
  if (d.Version < 1) Fail("unknown version " + std::to_string(d.Version));
  d.Width = r.Int32("the width", 0, int(kMaxPicturePixels));
  d.Height = r.Int32("the height", 0, int(kMaxPicturePixels));
  if (d.Version >= 3) {
    d.HasDPI = true;
    d.DPI.X = r.Int32("the horizontal resolution", 1, kProjectMaxDPI);
    d.DPI.Y = r.Int32("the vertical resolution", 1, kProjectMaxDPI);
  }
  d.BackgroundSize = r.Int("the background's size", 0, INT64_MAX);
  const int images = r.Int32("the number of image layers", 0, kImageLayerSlots);
  const int texts = r.Int32("the number of text layers", 0, kTextLayerSlots);
  std::set<std::string> names;
  for (int i = 0; i < images; ++i) {
    TProjectImageLayer l;
    l.Info.Name = UniqueName(parked ? UnescapeLine(r.Next("a layer name")) : r.Next("a layer name"), names);
    l.Info.Width = r.Int32("a layer width", 0, int(kMaxPicturePixels));
    l.Info.Height = r.Int32("a layer height", 0, int(kMaxPicturePixels));
    l.ImageSize = r.Int("a layer size", 0, INT64_MAX);
    l.Info.X = r.Int32("a layer's X", -kProjectMaxPosition, kProjectMaxPosition);
    l.Info.Y = r.Int32("a layer's Y", -kProjectMaxPosition, kProjectMaxPosition);
    l.Info.Transparency = r.Int32("a layer's transparency", 0, 100);
    l.Info.BlendMode = r.Int32("a layer's blend mode", 0, 24);
    l.Info.Visible = r.Bool("a layer's visibility");
    d.ImageLayers.push_back(std::move(l));
  }
  for (int i = 0; i < texts; ++i) {
    TTextLayerInfo t;
    t.Text = parked ? UnescapeLine(r.Next("a text")) : r.Next("a text");
    t.FontName = parked ? UnescapeLine(r.Next("a font name")) : r.Next("a font name");
    t.Color = TColor(r.Int("a text colour", 0, 0xFFFFFFFFLL));
    t.FontHeight = r.Int32("a font height", -kProjectMaxFontSize, kProjectMaxFontSize);
    t.FontWidth = r.Int32("a font width", -kProjectMaxFontSize, kProjectMaxFontSize);
    t.X = r.Int32("a text's X", -kProjectMaxPosition, kProjectMaxPosition);
    t.Y = r.Int32("a text's Y", -kProjectMaxPosition, kProjectMaxPosition);
    t.Transparency = r.Int32("a text's transparency", 0, 100);
    t.Angle = r.Int32("a text's angle", -kProjectMaxAngle, kProjectMaxAngle);
    t.WaveAmplitude = r.Int32("a wave amplitude", -kProjectMaxWaveAmplitude, kProjectMaxWaveAmplitude);
    t.WavePeriod = r.Int32("a wave period", -kProjectMaxWavePeriod, kProjectMaxWavePeriod);
    t.Visible = r.Bool("a text's visibility");
    d.TextLayers.push_back(std::move(t));
  }
  if (!r.AtEnd()) Fail("the descriptor holds more lines than its layers");
  return d;
}

void ReadProjectImages(TStream& vds, const TProjectDescriptor& d, TProjectPictures& out) {
  LoadImage(vds, d.BackgroundSize, out.Background, "the background");
  out.Background.SetPixelFormat(pf24bit);
  out.Layers.clear();
  for (size_t i = 0; i < d.ImageLayers.size(); ++i) {
    auto picture = std::make_unique<TBitmap>();
    LoadImage(vds, d.ImageLayers[i].ImageSize, *picture, LayerWhat(i));
    ToLayerPicture(*picture, d.Version, LayerWhat(i));
    out.Layers.push_back(std::move(picture));
  }
}

void ReadProjectFiles(const std::string& vdsFile, TProjectDescriptor& d, TProjectPictures& out) {
  std::string text;
  const std::string dat = DatOf(vdsFile);
  if (!ReadTextFile(dat, text)) Fail("its descriptor " + dat + " cannot be read");
  d = ParseProjectDescriptor(SplitTextLines(text), false);
  std::unique_ptr<TFileStream> vds;
  try {
    vds = std::make_unique<TFileStream>(vdsFile, fmOpenRead);
  } catch (const std::exception&) {
    Fail("its picture file " + vdsFile + " cannot be read");
  }
  ReadProjectImages(*vds, d, out);
}

void ReadParkedProjectFiles(const std::string& projectFileName, TProjectDescriptor& d, TProjectPictures& out,
                            bool loadLayers) {
  std::string text;
  const std::string dat = DatOf(projectFileName);
  if (!ReadTextFile(dat, text)) Fail("its descriptor " + dat + " cannot be read");
  d = ParseProjectDescriptor(SplitTextLines(text), true);
  const fs::path folder = fs::path(projectFileName).parent_path();
  const fs::path background = folder / "$$$$$$$$$background$$$$$$$$$.bmp";
  try {
    out.Background.LoadFromFile(background);
  } catch (const std::exception& e) {
    Fail("its background " + background.string() + " cannot be read: " + e.what());
  }
  if (out.Background.Empty()) Fail("its background is empty");
  out.Background.SetPixelFormat(pf24bit);
  out.Layers.clear();
  if (!loadLayers) return;
  for (size_t i = 0; i < d.ImageLayers.size(); ++i) {
    auto picture = std::make_unique<TBitmap>();
    const std::string file = LayerFilePath(folder.string(), d.ImageLayers[i].Info.Name);
    try {
      picture->LoadFromFile(file);
    } catch (const std::exception& e) {
      Fail(LayerWhat(i) + " (" + file + "): " + e.what());
    }
    picture->SetPixelFormat(pf32bit);
    out.Layers.push_back(std::move(picture));
  }
}

void WriteProjectFiles(const std::string& vdsFile, TProjectDescriptor& d, const TBitmap& background,
                       const std::function<void(int, TBitmap&)>& loadLayer) {
  const fs::path vdsPath = vdsFile;
  const fs::path datPath = DatOf(vdsFile);
  const fs::path vdsTemp = TempBeside(vdsPath);
  const fs::path datTemp = TempBeside(datPath);
  try {
    {
      TWriteFile vds(vdsTemp);
      TBitmap copy;
      const TBitmap* bg = &background;
      if (background.PixelFormat() != pf24bit) {
        copy.Assign(background);
        copy.SetPixelFormat(pf24bit);
        bg = &copy;
      }
      d.Width = bg->Width();
      d.Height = bg->Height();
      int64_t before = vds.Position();
      bg->SaveToStream(vds);
      d.BackgroundSize = vds.Position() - before;
      for (size_t i = 0; i < d.ImageLayers.size(); ++i) {
        TBitmap picture;
        loadLayer(int(i), picture);
        picture.SetPixelFormat(pf32bit);
        d.ImageLayers[i].Info.Width = picture.Width();
        d.ImageLayers[i].Info.Height = picture.Height();
        before = vds.Position();
        picture.SaveToStream(vds);
        d.ImageLayers[i].ImageSize = vds.Position() - before;
      }
      vds.Close();
    }
    {
      TWriteFile dat(datTemp);
      for (const std::string& line : ProjectDescriptorLines(d, false)) {
        dat.WriteBuffer(line.data(), int64_t(line.size()));
        dat.WriteBuffer("\r\n", 2);
      }
      dat.Close();
    }
    // Both are whole: they take the targets' names, the pictures first, so
    // that a descriptor never points into a picture file it was not made for
    // except in the instant between the two renames.
    fs::rename(vdsTemp, vdsPath);
    fs::rename(datTemp, datPath);
  } catch (const std::exception& e) {
    Remove(vdsTemp);
    Remove(datTemp);
    Fail(e.what());
  }
}

bool FlattenProjectFile(TBitmap& out, const std::string& fileName, std::string* error) {
  TProjectDescriptor d;
  TProjectPictures p;
  try {
    std::error_code ec;
    const fs::path folder = fs::path(fileName).parent_path();
    // A parked project has no ".vds": its pictures lie beside its descriptor.
    if (!fs::exists(fileName, ec) && fs::exists(folder / "$$$$$$$$$background$$$$$$$$$.bmp", ec))
      ReadParkedProjectFiles(fileName, d, p, true);
    else
      ReadProjectFiles(fileName, d, p);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
  Tmypix pix;
  out.Assign(p.Background);
  out.SetPixelFormat(pf24bit);
  for (size_t i = 0; i < d.ImageLayers.size(); ++i) {
    const TImageLayerInfo& l = d.ImageLayers[i].Info;
    if (l.Visible)
      pix.DrawLayer(out, *p.Layers[i], l.Transparency, l.X, l.Y, TPixelBlendMode(l.BlendMode), true);
    p.Layers[i].reset();
  }
  for (const TTextLayerInfo& t : d.TextLayers)
    if (t.Visible)
      pix.RenderTextLayer(out, 0, true, t.Text, t.FontName, t.FontStyle, t.Color, t.X, t.Y, t.FontHeight,
                          t.FontWidth, t.Angle, t.WaveAmplitude, t.WavePeriod, t.Transparency / 100.0);
  return true;
}
