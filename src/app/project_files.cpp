#include "app/project_files.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/image_layers.h"
#include "app/text_layers.h"
#include "pixel/pixlib.h"
#include "platform/file_writeback.h"
#include "platform/limits.h"
#include "platform/safe_file.h"
#include "platform/ui/message_box.h"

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

 private:
  const std::vector<std::string>& lines_;
  size_t at_ = 0;
};

// A layer name from a file: cleaned (it never leaves the run folder) and
// unique among the project's layers; an empty name stays empty.
std::string UniqueName(const std::string& raw, std::set<std::string>& taken) {
  // No name the program writes holds a character that file names cannot
  // (or a control character): such a name was not made by it.
  for (unsigned char c : raw)
    if (c < 32 || std::strchr(kLayerNameForbiddenChars, c))
      Fail("the layer name \"" + raw + "\" holds a character a file name cannot hold");
  const std::string base = CleanLayerName(raw);
  std::string name = base;
  for (int k = 1; taken.count(name); ++k) name = base + std::to_string(k);
  taken.insert(name);
  return name;
}

uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The `size` bytes of a picture in the ".vds", seen as a stream of their
// own: the bitmap reader cannot run into the next picture.
class TStreamWindow : public TStream {
 public:
  TStreamWindow(TStream& base, int64_t start, int64_t size) : base_(base), start_(start), size_(size) {}
  int64_t Read(void* buffer, int64_t count) override {
    count = std::clamp<int64_t>(count, 0, size_ - pos_);
    if (count == 0) return 0;
    base_.SetPosition(start_ + pos_);
    const int64_t n = base_.Read(buffer, count);
    pos_ += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { throw EWriteError("A project picture is only read"); }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t from = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? pos_ : size_;
    pos_ = std::clamp<int64_t>(from + offset, 0, size_);
    return pos_;
  }
  int64_t Size() const override { return size_; }
  void SetSize(int64_t) override { throw EWriteError("A project picture is only read"); }

 protected:
  int64_t GetPosition() const override { return pos_; }

 private:
  TStream& base_;
  int64_t start_, size_, pos_ = 0;
};

// The size line of the picture at the stream's position: positive, and no
// more than the bytes left in the picture file.
void CheckImageSize(TStream& s, int64_t size, const std::string& what) {
  if (size <= 0) Fail(what + ": its size line is not positive");
  if (size > s.Remaining())
    Fail(what + ": the size line says " + std::to_string(size) + " bytes, only " + std::to_string(s.Remaining()) +
         " are left in the picture file");
}

// The next `size` bytes are loaded as a bitmap image, whatever kind of BMP
// the bitmap reads; the stream is left after them.
void LoadImage(TStream& s, int64_t size, TBitmap& bitmap, const std::string& what) {
  CheckImageSize(s, size, what);
  const int64_t start = s.Position();
  try {
    TStreamWindow window(s, start, size);
    bitmap.LoadFromStream(window);
  } catch (const std::exception& e) {
    Fail(what + ": " + e.what());
  }
  s.SetPosition(start + size);
}

// A version-1 layer is a 24-bit side-by-side picture; later ones are 32-bit.
void ToLayerPicture(TBitmap& picture, int version, const std::string& what) {
  if (version == 1) {
    // An odd width loses its last column; one column would leave no picture.
    if (picture.Width() < 2) Fail(what + ": a side-by-side picture narrower than two columns");
    Tmypix pix;
    pix.SideBySideToAlpha(picture);
  } else {
    picture.SetPixelFormat(pf32bit);
  }
}

std::string LayerWhat(size_t i) { return "layer " + std::to_string(i + 1); }

// Copies `size` bytes from `in` at `offset` to the current position of
// `out`, in the kernel where it can.
void CopyBytes(int in, int64_t offset, int out, int64_t size) {
  while (size > 0) {
    loff_t from = offset;
    const ssize_t n = ::copy_file_range(in, &from, out, nullptr, size_t(std::min<int64_t>(size, 1 << 30)), 0);
    if (n <= 0) break;
    offset += n;
    size -= n;
  }
  std::vector<char> buffer(size > 0 ? 4 << 20 : 0);
  while (size > 0) {
    const ssize_t n = ::pread(in, buffer.data(), size_t(std::min<int64_t>(size, int64_t(buffer.size()))), offset);
    if (n <= 0) throw EReadError("Stream read error");
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer.data() + done, size_t(n - done));
      if (w <= 0) throw EWriteError("Cannot write the project file");
      done += w;
    }
    offset += n;
    size -= n;
  }
}

// A file written in order through a large buffer of its own, beside its
// target until Commit; whole files can be copied into it by the kernel.
// Files that are flushed at all start their writeback while being written,
// so that the flush on the worker after the rename finds little left to do.
class TWriteFile : public TStream {
 public:
  TWriteFile(const fs::path& target, TSaveFlush flush) : file_(target, flush), flush_(flush) {
    buffer_.reserve(4 << 20);
  }
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* data, int64_t count) override {
    const char* p = static_cast<const char*>(data);
    if (buffer_.size() + size_t(count) > buffer_.capacity()) Flush();
    if (size_t(count) >= buffer_.capacity()) {
      WriteOut(p, size_t(count));
    } else {
      buffer_.insert(buffer_.end(), p, p + count);
    }
    pos_ += count;
    return count;
  }
  // Appends `size` bytes of file `in` from `offset`.
  void CopyFrom(int in, int64_t offset, int64_t size) {
    Flush();
    CopyBytes(in, offset, file_.Handle(), size);
    pos_ += size;
    Written(size);
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    if (origin == TSeekOrigin::soCurrent && offset == 0) return pos_;
    throw EWriteError("The project file is written in order");
  }
  int64_t Size() const override { return pos_; }
  void SetSize(int64_t) override {}
  // Writes what is buffered; throws when anything did not get there.
  void Finish() { Flush(); }
  // Takes the target's name (see TSafeFile::Commit).
  void Commit() {
    Flush();
    file_.Commit();
  }

 protected:
  int64_t GetPosition() const override { return pos_; }

 private:
  void Flush() {
    WriteOut(buffer_.data(), buffer_.size());
    buffer_.clear();
  }
  void WriteOut(const char* p, size_t n) {
    file_.Write(p, int64_t(n));
    Written(int64_t(n));
  }
  // `count` more bytes are in the file: the disk can start on them.
  void Written(int64_t count) {
    if (flush_ != TSaveFlush::None) StartWriteback(file_.Handle(), written_, count);
    written_ += count;
  }
  TSafeFile file_;
  TSaveFlush flush_;
  std::vector<char> buffer_;
  int64_t pos_ = 0;
  int64_t written_ = 0;
};

// An open file for reading by descriptor; closed with the object.
struct TReadFd {
  int fd;
  explicit TReadFd(const std::string& file) : fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~TReadFd() {
    if (fd >= 0) ::close(fd);
  }
};

// The 54 bytes of a BMP header at `offset` of a descriptor; false when short.
bool ReadHeader(int fd, int64_t offset, uint8_t (&h)[54]) { return ::pread(fd, h, 54, offset) == 54; }

// A plain 32-bit BMP file image (the layer files' own layout): its bytes can
// be copied as they are.
bool PlainLayerImage(const uint8_t (&h)[54], int64_t size) {
  const int64_t w = int32_t(Get32(h + 18)), hgt = int32_t(Get32(h + 22));
  return h[0] == 'B' && h[1] == 'M' && int64_t(Get32(h + 2)) == size && Get32(h + 10) == 54 && Get32(h + 14) == 40 &&
         Get16(h + 28) == 32 && Get32(h + 30) == 0 && PictureSizeAllowed(w, hgt < 0 ? -hgt : hgt) &&
         54 + w * 4 * (hgt < 0 ? -hgt : hgt) <= size;
}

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
    // The colour as the signed 32-bit number other readers of the format take.
    out.push_back(std::to_string(int32_t(t.Color)));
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
  if (lines.empty()) throw EProjectDescriptorUnreadable("the descriptor is empty");
  try {
    d.Version = int(r.Int("the version", INT32_MIN, INT32_MAX));
  } catch (const EProjectFileError& e) {
    throw EProjectDescriptorUnreadable(e.what());
  }
  if (d.Version > kProjectFileVersion) throw ENewerProjectError();
  if (d.Version < 1) Fail("unknown version " + std::to_string(d.Version));
  d.Width = r.Int32("the width", 0, int(kMaxPicturePixels));
  d.Height = r.Int32("the height", 0, int(kMaxPicturePixels));
  if (d.Version >= 3) {
    d.HasDPI = true;
    d.DPI.X = r.Int32("the horizontal resolution", 1, INT32_MAX);
    d.DPI.Y = r.Int32("the vertical resolution", 1, INT32_MAX);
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
    t.Color = TColor(uint32_t(r.Int("a text colour", INT32_MIN, 0xFFFFFFFFLL)));
    t.FontHeight = r.Int32("a font height", -kProjectMaxFontSize, kProjectMaxFontSize);
    t.FontWidth = r.Int32("a font width", -kProjectMaxFontSize, kProjectMaxFontSize);
    t.X = r.Int32("a text's X", -kProjectMaxPosition, kProjectMaxPosition);
    t.Y = r.Int32("a text's Y", -kProjectMaxPosition, kProjectMaxPosition);
    t.Transparency = r.Int32("a text's transparency", 0, 100);
    t.Angle = r.Int32("a text's angle", INT32_MIN, INT32_MAX);
    t.WaveAmplitude = r.Int32("a wave amplitude", -kProjectMaxWaveAmplitude, kProjectMaxWaveAmplitude);
    t.WavePeriod = r.Int32("a wave period", -kProjectMaxWavePeriod, kProjectMaxWavePeriod);
    t.Visible = r.Bool("a text's visibility");
    d.TextLayers.push_back(std::move(t));
  }
  // Lines after the last layer are not the project's: they are left alone.
  return d;
}

void ReadProjectImages(TStream& vds, const TProjectDescriptor& d, TProjectPictures& out, bool keepRaw) {
  LoadImage(vds, d.BackgroundSize, out.Background, "the background");
  out.Background.SetPixelFormat(pf24bit);
  out.Layers.clear();
  out.Raw.assign(d.ImageLayers.size(), TRawLayerImage{});
  for (size_t i = 0; i < d.ImageLayers.size(); ++i) {
    const int64_t size = d.ImageLayers[i].ImageSize;
    if (keepRaw && d.Version >= 2) {
      CheckImageSize(vds, size, LayerWhat(i));
      uint8_t h[54];
      const int64_t at = vds.Position();
      if (size >= int64_t(sizeof h)) {
        vds.ReadBuffer(h, sizeof h);
        vds.SetPosition(at);
      }
      if (size >= int64_t(sizeof h) && PlainLayerImage(h, size)) {
        const int32_t height = int32_t(Get32(h + 22));
        out.Raw[i] = TRawLayerImage{at, size, int32_t(Get32(h + 18)), height < 0 ? -height : height};
        out.Layers.push_back(nullptr);
        vds.SetPosition(at + size);
        continue;
      }
    }
    auto picture = std::make_unique<TBitmap>();
    LoadImage(vds, size, *picture, LayerWhat(i));
    ToLayerPicture(*picture, d.Version, LayerWhat(i));
    out.Layers.push_back(std::move(picture));
  }
}

void ReadProjectFiles(const std::string& vdsFile, TProjectDescriptor& d, TProjectPictures& out, bool keepRaw) {
  std::string text;
  const std::string dat = DatOf(vdsFile);
  if (!ReadTextFile(dat, text)) throw EProjectDescriptorUnreadable("its descriptor " + dat + " cannot be read");
  d = ParseProjectDescriptor(SplitTextLines(text), false);
  std::unique_ptr<TFileStream> vds;
  try {
    vds = std::make_unique<TFileStream>(vdsFile, fmOpenRead);
  } catch (const std::exception&) {
    Fail("its picture file " + vdsFile + " cannot be read");
  }
  out.RawFile = vdsFile;
  ReadProjectImages(*vds, d, out, keepRaw);
}

void WriteProjectLayerFile(TProjectPictures& p, size_t i, const std::string& fileName, int& width, int& height) {
  if (p.Layers[i]) {
    width = p.Layers[i]->Width();
    height = p.Layers[i]->Height();
    p.Layers[i]->SaveToFile(fileName, kScratchFile);
    p.Layers[i].reset();
    return;
  }
  const TRawLayerImage& raw = p.Raw[i];
  TReadFd in(p.RawFile);
  if (in.fd < 0) throw EFOpenError("Cannot open file " + p.RawFile);
  // The run folder's files need no flush to the disk.
  TWriteFile out(fileName, TSaveFlush::None);
  out.CopyFrom(in.fd, raw.Offset, raw.Size);
  out.Commit();
  width = raw.Width;
  height = raw.Height;
}

void ReadParkedProjectFiles(const std::string& projectFileName, TProjectDescriptor& d, TProjectPictures& out,
                            bool loadLayers) {
  std::string text;
  const std::string dat = DatOf(projectFileName);
  if (!ReadTextFile(dat, text)) throw EProjectDescriptorUnreadable("its descriptor " + dat + " cannot be read");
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
                       const std::function<void(int, TBitmap&)>& loadLayer,
                       const std::function<std::string(int)>& layerFile) {
  const fs::path vdsPath = vdsFile;
  const fs::path datPath = DatOf(vdsFile);
  try {
    // Both files are written beside their targets before either is renamed.
    TWriteFile vds(vdsPath, TSaveFlush::Background);
    TWriteFile dat(datPath, TSaveFlush::Background);
    {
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
        // A layer file in the layers' own layout goes in as it is.
        if (layerFile) {
          TReadFd in(layerFile(int(i)));
          uint8_t h[54];
          struct stat st {};
          if (in.fd >= 0 && ::fstat(in.fd, &st) == 0 && ReadHeader(in.fd, 0, h) && PlainLayerImage(h, st.st_size)) {
            const int32_t height = int32_t(Get32(h + 22));
            d.ImageLayers[i].Info.Width = int32_t(Get32(h + 18));
            d.ImageLayers[i].Info.Height = height < 0 ? -height : height;
            d.ImageLayers[i].ImageSize = st.st_size;
            vds.CopyFrom(in.fd, 0, st.st_size);
            continue;
          }
        }
        TBitmap picture;
        loadLayer(int(i), picture);
        picture.SetPixelFormat(pf32bit);
        d.ImageLayers[i].Info.Width = picture.Width();
        d.ImageLayers[i].Info.Height = picture.Height();
        before = vds.Position();
        picture.SaveToStream(vds);
        d.ImageLayers[i].ImageSize = vds.Position() - before;
      }
      vds.Finish();
    }
    for (const std::string& line : ProjectDescriptorLines(d, false)) {
      dat.WriteBuffer(line.data(), int64_t(line.size()));
      dat.WriteBuffer("\r\n", 2);
    }
    dat.Finish();
    // Both are whole: they take the targets' names, the pictures first, so
    // that a descriptor never points into a picture file it was not made for
    // except in the instant between the two renames. Nobody waits for the
    // disk: writeback began as the files were written, the usual Linux file
    // systems put a file's data on the disk before a rename over another file
    // commits (a crash leaves the old or the new pair), and the final flush
    // and the freeing of the replaced files happen on a worker.
    vds.Commit();
    dat.Commit();
  } catch (const std::exception& e) {
    Fail(e.what());
  }
}

bool FlattenProjectFile(TBitmap& out, const std::string& fileName, std::string* error, int antialiasMode) {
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
  } catch (const ENewerProjectError& e) {
    MessageDlg(kNewerProjectMessage, mtInformation, mbOK);
    if (error) *error = e.what();
    return false;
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
  // The texts as the compositor draws them.
  for (TTextLayerInfo& t : d.TextLayers)
    if (t.Visible) DrawTextLayerInfo(out, t, antialiasMode);
  return true;
}
