// Project files: round trips of the ".vds"/".dat" pair, older versions,
// damaged pairs refused without changing anything, saves that fail leaving
// the old pair, the parked descriptor, "Save Vardo Project.." and the flat
// rendering of a saved project.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/picture_load_save.h"
#include "app/project_commands.h"
#include "app/project_files.h"
#include "app/projects.h"
#include "common/file_size_limit.h"
#include "document_fixture.h"
#include "pixel/pixlib.h"
#include "platform/file_writeback.h"

namespace {

namespace fs = std::filesystem;
using doctest::DocumentTest;
using doctest::FillPattern;
using doctest::SamePixels;

// A 32-bit layer picture whose colours and transparency bytes vary with `seed`.
void LayerPicture(TBitmap& b, int w, int h, int seed) {
  b.SetPixelFormat(pf32bit);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = b.ScanLine(y);
    for (int x = 0; x < w; ++x, p += 4) {
      // Each pixel's bytes come from `seed` and its position, wrapping through uint8_t. For
      // example, with seed 5 at x 3, y 2 the bytes are 38, 75, 195 and (180 + 60 + 5) % 256 = 245.
      p[0] = uint8_t(seed * 7 + x);
      p[1] = uint8_t(seed * 13 + y * 5);
      p[2] = uint8_t(200 - seed);
      // The 4th byte changes with both x and y, so a round trip that loses or alters it fails
      // SameBytes.
      p[3] = uint8_t((x * 60 + y * 30 + seed) % 256);
    }
  }
  b.Changed();
}

// Every byte, the 4th of 32-bit pixels too.
bool SameBytes(const TBitmap& a, const TBitmap& b) {
  // Size and format are checked first, so both rows are the same length when memcmp compares them.
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
  // Only the pixel bytes of a row are compared, 4 per pixel for pf32bit and 3 otherwise. A 9-wide
  // 24-bit row is 27 bytes, so any bytes that pad a row out are not compared.
  const size_t row = size_t(a.Width()) * (a.PixelFormat() == pf32bit ? 4 : 3);
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), row) != 0) return false;
  return true;
}

// The whole file is read as text and split into lines counted from 0. Entry 9 of the descriptor,
// counted from 1, is lines[8] here.
std::vector<std::string> FileLines(const fs::path& file) { return SplitTextLines(doctest::ReadFileText(file)); }

// Binary mode keeps the "\r\n" endings exactly as written, and every line, the last one too, gets
// its terminator.
void WriteLines(const fs::path& file, const std::vector<std::string>& lines) {
  std::ofstream out(file, std::ios::binary);
  for (const std::string& l : lines) out << l << "\r\n";
}

// Full path strings of everything under the folder, at any depth, are collected. Comparing two
// listings shows any file that was added or removed.
std::set<std::string> FolderListing(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(folder)) names.insert(e.path().string());
  return names;
}

// The fixture adds project helpers to DocumentTest, which supplies `doc`, the `files` and `run`
// folders, `messages` and OpenPattern.
class ProjectFilesTest : public DocumentTest {
 protected:
  // A 40 x 30 project with 25 image layers (one per blend mode, opacity and
  // visibility varying) and two text layers.
  void MakeLayeredProject() {
    // The 40 x 30 pattern picture becomes the background that the layers are placed over.
    OpenPattern("layered.bmp", 40, 30, 9);
    // The two resolutions differ, so swapping them on a round trip would be noticed.
    doc.State.PictureDPI = TPictureDPI{300, 150};
    for (int n = 1; n <= 25; ++n) {
      TBitmap picture;
      // Widths run from 3 to 9 and heights from 2 to 6 as n changes. Layer 4, for example, is 7 x
      // 6.
      LayerPicture(picture, 3 + n % 7, 2 + n % 5, n);
      TImageLayerInfo& layer = doc.State.ImageLayers[size_t(n)];
      // Each slot is reset before it is filled, so nothing left from an earlier project stays in
      // it. Slots are numbered from 1.
      layer = TImageLayerInfo{};
      layer.Name = "layer " + std::to_string(n);
      // X runs from -17 for layer 1 up to 55 for layer 25, which is past the 40-pixel width. Y
      // runs from 28 down to -20. Positions off the picture on every side are covered.
      layer.X = n * 3 - 20;
      layer.Y = 30 - n * 2;
      // The blend modes run from 0 to 24, one per layer. The damaged-pair cases below expect mode
      // 25 to be refused.
      layer.BlendMode = n - 1;
      // (n * 11) % 101 keeps every value between 0 and 100. For example, layer 10 gets 110 % 101 =
      // 9.
      layer.Transparency = (n * 11) % 101;
      // Layers 4, 8, ..., 24 are hidden, six in all.
      layer.Visible = n % 4 != 0;
      layer.Width = picture.Width();
      layer.Height = picture.Height();
      // The count follows the loop, so it ends at 25.
      doc.State.ImageLayerCount = n;
      doc.Layers.SaveLayerBitmap(n, picture);
    }
    doc.State.TextLayerCount = 2;
    TTextLayerInfo& t1 = doc.State.TextLayers[1];
    t1 = TTextLayerInfo{};
    // The text holds a real CRLF break and a literal backslash-n. The round-trip test expects the
    // break to come back as a blank and the backslash to be kept as it is.
    t1.Text = "first line\r\nsecond\\n line";
    t1.FontName = "DejaVu Sans";
    t1.Color = RGB(10, 20, 30);
    // The font height is negative while the width is non-zero, so the sign and both size fields
    // are all checked on reopening.
    t1.FontHeight = -24;
    t1.FontWidth = 7;
    t1.X = -5;
    t1.Y = 12;
    t1.Transparency = 35;
    // The angle is negative and the wave values are non-zero, so they are not left at the defaults
    // of a reset layer.
    t1.Angle = -45;
    t1.WaveAmplitude = 8;
    t1.WavePeriod = 90;
    t1.Visible = false;
    TTextLayerInfo& t2 = doc.State.TextLayers[2];
    t2 = TTextLayerInfo{};
    t2.Text = "plain";
    t2.FontName = "Liberation Serif";
    // White, 0xFFFFFF, is the largest colour that fits in 24 bits.
    t2.Color = 0xFFFFFF;
    t2.FontHeight = 30;
    t2.Visible = true;
  }

  // Saves the current project as files/<name>.vds; fails the test when not.
  fs::path Save(const std::string& name) {
    // The ".dat" descriptor is written beside this path under the same name.
    const fs::path vds = files / (name + ".vds");
    // On failure, the text of the last message box is printed so the reason is shown with the
    // failure.
    EXPECT_TRUE(doc.SaveProject(vds.string())) << (messages.boxes.empty() ? "" : messages.boxes.back().text);
    return vds;
  }

  // Saves two image layers and one text layer of the layered project as
  // "good"; its descriptor's lines are 1-8 the head, 9-17 layer 1, 18-26
  // layer 2, 27-38 text 1.
  void SaveSmallProject(std::vector<std::string>& lines, std::string& pictures) {
    // Layers 3-25 and text 2 stay in the state, but the counts set below keep them out of the
    // saved pair, which gives the 38-line layout described above.
    MakeLayeredProject();
    doc.State.ImageLayerCount = 2;
    doc.State.TextLayerCount = 1;
    const fs::path good = Save("good");
    // The descriptor lines and the whole picture file are kept, so each case damages its own copy
    // of a good pair.
    lines = FileLines(fs::path(good).replace_extension(".dat"));
    pictures = doctest::ReadFileText(good);
  }

  bool Open(const fs::path& vds) {
    std::vector<std::string> list = {vds.string()};
    // Success is judged by the project count rising by exactly one, not by any return value of
    // OpenFileList.
    const int before = doc.State.ProjectCount;
    doc.OpenFileList(list);
    return doc.State.ProjectCount == before + 1;
  }
};

TEST_F(ProjectFilesTest, ALayeredProjectReopensWithEveryPixelAndAttribute) {
  MakeLayeredProject();
  TBitmap background;
  background.Assign(*doc.State.Background);
  // The attributes of slots 1-25 are copied now, because opening the pair replaces the slots.
  std::vector<TImageLayerInfo> layers(doc.State.ImageLayers.begin() + 1, doc.State.ImageLayers.begin() + 26);
  std::vector<std::unique_ptr<TBitmap>> pictures;
  for (int n = 1; n <= 25; ++n) {
    pictures.push_back(std::make_unique<TBitmap>());
    doc.Layers.LoadLayerBitmap(false, n, *pictures.back());
  }
  const std::vector<TTextLayerInfo> texts = {doc.State.TextLayers[1], doc.State.TextLayers[2]};
  // The flag is cleared before RefreshPicture and the composite is copied afterwards. This gives
  // the picture that the reopened project must compose to.
  doc.State.PictureUnchanged = false;
  doc.RefreshPicture();
  TBitmap composite;
  composite.Assign(*doc.State.Composite);

  const fs::path vds = Save("layered");
  ASSERT_TRUE(Open(vds)) << (messages.boxes.empty() ? "" : messages.boxes.back().text);
  // A good pair must open without any message box at all.
  ASSERT_TRUE(messages.boxes.empty()) << messages.boxes[0].text;

  EXPECT_TRUE(SameBytes(*doc.State.Background, background));
  EXPECT_EQ(doc.State.PictureDPI, (TPictureDPI{300, 150}));
  ASSERT_EQ(doc.State.ImageLayerCount, 25);
  for (int n = 1; n <= 25; ++n) {
    const TImageLayerInfo& got = doc.State.ImageLayers[size_t(n)];
    const TImageLayerInfo& want = layers[size_t(n - 1)];
    SCOPED_TRACE("layer " + std::to_string(n));
    EXPECT_EQ(got.Name, want.Name);
    EXPECT_EQ(got.X, want.X);
    EXPECT_EQ(got.Y, want.Y);
    EXPECT_EQ(got.Width, want.Width);
    EXPECT_EQ(got.Height, want.Height);
    EXPECT_EQ(got.Transparency, want.Transparency);
    EXPECT_EQ(got.BlendMode, want.BlendMode);
    EXPECT_EQ(got.Visible, want.Visible);
    TBitmap picture;
    doc.Layers.LoadLayerBitmap(false, n, picture);
    EXPECT_TRUE(SameBytes(picture, *pictures[size_t(n - 1)])) << "colours and transparency bytes";
  }
  ASSERT_EQ(doc.State.TextLayerCount, 2);
  for (int t = 1; t <= 2; ++t) {
    const TTextLayerInfo& got = doc.State.TextLayers[size_t(t)];
    const TTextLayerInfo& want = texts[size_t(t - 1)];
    SCOPED_TRACE("text " + std::to_string(t));
    EXPECT_EQ(got.FontName, want.FontName);
    EXPECT_EQ(got.Color, want.Color);
    EXPECT_EQ(got.FontHeight, want.FontHeight);
    EXPECT_EQ(got.FontWidth, want.FontWidth);
    EXPECT_EQ(got.X, want.X);
    EXPECT_EQ(got.Y, want.Y);
    EXPECT_EQ(got.Transparency, want.Transparency);
    EXPECT_EQ(got.Angle, want.Angle);
    EXPECT_EQ(got.WaveAmplitude, want.WaveAmplitude);
    EXPECT_EQ(got.WavePeriod, want.WavePeriod);
    EXPECT_EQ(got.Visible, want.Visible);
  }
  // The CRLF in "first line\r\nsecond\\n line" becomes one blank. The two characters backslash and
  // n stay.
  EXPECT_EQ(doc.State.TextLayers[1].Text, "first line second\\n line")
      << "a line break is kept as a blank, a backslash as it is";
  EXPECT_EQ(doc.State.TextLayers[2].Text, "plain");
  // The composites are compared with SamePixels, not byte by byte like the layers.
  EXPECT_TRUE(SamePixels(*doc.State.Composite, composite)) << "the reopened project composes the same";
}

TEST_F(ProjectFilesTest, WithoutLayersThePictureFileIsTheBackgroundsBitmapImage) {
  OpenPattern("flat.bmp", 13, 7, 3);
  const fs::path vds = Save("flat");
  const std::vector<std::string> lines = FileLines(files / "flat.dat");
  // With no layers, the descriptor is just the 8 head lines: version, width, height, the two
  // resolutions, the background's size and the two layer counts.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "3");
  EXPECT_EQ(lines[1], "13");
  EXPECT_EQ(lines[2], "7");
  // The background is the only picture, so its size line equals the whole picture file.
  EXPECT_EQ(lines[5], std::to_string(fs::file_size(vds)));
  EXPECT_EQ(lines[6], "0");
  EXPECT_EQ(lines[7], "0");
  TMemoryStream image;
  BitmapToStream(*doc.State.Background, image);
  // The picture file must be byte for byte what BitmapToStream makes of the background.
  EXPECT_EQ(doctest::ReadFileText(vds), std::string(reinterpret_cast<const char*>(image.Memory()), size_t(image.Size())));
}

// Pairs of the older versions, made here: version 1 has no resolution lines
// and keeps its layers as 24-bit side-by-side pictures; version 2 keeps
// 32-bit ones.
// Writes files/<name>.vds from the picture images given and its descriptor.
fs::path WriteRawPair(const fs::path& folder, const std::string& name, const std::vector<std::string>& images,
                      const std::vector<std::string>& lines) {
  const fs::path vds = folder / (name + ".vds");
  {
    std::ofstream out(vds, std::ios::binary);
    // The images are written back to back with nothing between them. Only the size lines in the
    // descriptor say where each one ends.
    for (const std::string& image : images) out << image;
  }
  WriteLines(fs::path(vds).replace_extension(".dat"), lines);
  return vds;
}

std::string ImageBytes(const TBitmap& b) {
  // The same stream encoding is used that the flat-project test finds in a saved picture file.
  TMemoryStream s;
  BitmapToStream(b, s);
  return std::string(reinterpret_cast<const char*>(s.Memory()), size_t(s.Size()));
}

// Older pairs: version 1 keeps 24-bit side-by-side layers (an odd width
// loses its last column), version 2 32-bit ones; neither has resolution
// lines.
TEST_F(ProjectFilesTest, VersionOneAndTwoPairsOpen) {
  TBitmap background;
  FillPattern(background, 8, 6, 40);
  TBitmap layer32;
  LayerPicture(layer32, 4, 3, 5);
  TBitmap sideBySide;
  sideBySide.Assign(layer32);
  Tmypix pix;
  // The 4 x 3 layer becomes a 24-bit picture twice as wide. The assertion checks that it is 8
  // columns.
  pix.AlphaToSideBySide(sideBySide);
  ASSERT_EQ(sideBySide.Width(), 8);
  // The same with a ninth column that no pixel of the layer comes from.
  TBitmap oddSideBySide(9, 3, pf24bit);
  for (int y = 0; y < 3; ++y) {
    // 8 columns of 3 bytes are copied from the side-by-side picture. The ninth column is filled
    // with 0xA5 bytes, and the expected layer is still the 4-column one, so 9 / 2 = 4 columns are
    // used.
    std::memcpy(oddSideBySide.ScanLine(y), sideBySide.ScanLine(y), 8 * 3);
    std::memset(oddSideBySide.ScanLine(y) + 8 * 3, 0xA5, 3);
  }

  const struct {
    const char* name;
    int version;
    const TBitmap& layer;
  } cases[] = {{"version 1", 1, sideBySide}, {"version 1, odd width", 1, oddSideBySide}, {"version 2", 2, layer32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bg = ImageBytes(background), layer = ImageBytes(c.layer);
    // &c - cases gives 0, 1 or 2, so each case writes its own pair: old0, old1 and old2.
    const fs::path vds = WriteRawPair(
        files, "old" + std::to_string(&c - cases), {bg, layer},
        {std::to_string(c.version), "8", "6", std::to_string(bg.size()), "1", "0", "old layer",
         std::to_string(c.layer.Width()), "3", std::to_string(layer.size()), "2", "1", "40", "3", "true"});
    // A resolution no pair holds is set, so the check afterwards can tell that opening left it
    // alone.
    doc.State.PictureDPI = TPictureDPI{123, 45};
    ASSERT_TRUE(Open(vds)) << (messages.boxes.empty() ? "" : messages.boxes.back().text);
    EXPECT_EQ(doc.State.PictureDPI, (TPictureDPI{123, 45})) << "no resolution lines: it stays as it was";
    EXPECT_TRUE(SameBytes(*doc.State.Background, background));
    ASSERT_EQ(doc.State.ImageLayerCount, 1);
    const TImageLayerInfo& l = doc.State.ImageLayers[1];
    EXPECT_EQ(l.Name, "old layer");
    EXPECT_EQ(l.X, 2);
    EXPECT_EQ(l.Y, 1);
    EXPECT_EQ(l.Transparency, 40);
    EXPECT_EQ(l.BlendMode, 3);
    TBitmap picture;
    doc.Layers.LoadLayerBitmap(false, 1, picture);
    EXPECT_TRUE(SameBytes(picture, layer32)) << "the layer is the 32-bit picture";
  }
}

// Each picture is the bitmap image its size line measures, of whatever kind
// the bitmap reads: a palette picture, a header that leaves its file size
// out, bytes after the image up to the size line.
TEST_F(ProjectFilesTest, PicturesOfEveryBitmapKindOpen) {
  TBitmap colours;
  FillPattern(colours, 8, 6, 40);
  TBitmap palette8(8, 6, pf8bit);
  std::vector<TRGBQuad> grey(256);
  // Every one of the 256 palette entries is filled. The pixel indices below only reach 7 * 30 + 5
  // * 7 = 245.
  for (int i = 0; i < 256; ++i) grey[size_t(i)] = TRGBQuad{uint8_t(i), uint8_t(i), uint8_t(255 - i), 0};
  palette8.SetPalette(grey);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) palette8.ScanLine(y)[x] = uint8_t(x * 30 + y * 7);
  palette8.Changed();
  TBitmap palette24;
  palette24.Assign(palette8);
  // The palette picture is expected to come back as this 24-bit copy of the same colours.
  palette24.SetPixelFormat(pf24bit);
  TBitmap layer32;
  LayerPicture(layer32, 4, 3, 5);

  std::string noFileSize = ImageBytes(colours);
  // Offsets 2-5 of a bitmap file header hold its file size. Zeroing them leaves only the
  // descriptor's size line to measure the image.
  std::memset(noFileSize.data() + 2, 0, 4);
  const struct {
    const char* name;
    std::string background;
    const TBitmap& expected;
  } cases[] = {
      {"palette picture", ImageBytes(palette8), palette24},
      {"no file size in its header", noFileSize, colours},
      {"bytes after the image", ImageBytes(colours) + "tail", colours},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string layer = ImageBytes(layer32);
    // These are version-2 pairs with one 4 x 3 layer. The background's size line includes any
    // tail.
    const fs::path vds = WriteRawPair(files, "kind" + std::to_string(&c - cases), {c.background, layer},
                                      {"2", "8", "6", std::to_string(c.background.size()), "1", "0", "layer", "4",
                                       "3", std::to_string(layer.size()), "0", "0", "0", "0", "true"});
    ASSERT_TRUE(Open(vds));
    EXPECT_TRUE(SameBytes(*doc.State.Background, c.expected));
    ASSERT_EQ(doc.State.ImageLayerCount, 1);
    TBitmap picture;
    doc.Layers.LoadLayerBitmap(false, 1, picture);
    EXPECT_TRUE(SameBytes(picture, layer32)) << "the next picture starts where the size line says";
  }
}

// A pair that would write past the slot tables, leave the run folder, read
// past its pictures or hold what no project holds is refused as a whole
// before anything changes: the error, naming the file and why, leaves.
TEST_F(ProjectFilesTest, DamagedPairsAreRefusedAndChangeNothing) {
  std::vector<std::string> goodLines;
  std::string goodPictures;
  SaveSmallProject(goodLines, goodPictures);
  struct Case {
    const char* name;
    std::function<void(std::vector<std::string>& lines, std::string& pictures)> damage;
    const char* reason;
  };
  // The indices follow SaveSmallProject's layout. lines[12] to lines[15] are layer 1's X, Y,
  // transparency and blend mode; lines[20] is layer 2's picture size; lines[28], lines[29] and
  // lines[35] are text 1's colour, font height and wave amplitude. Each case pairs one damage with
  // a fragment the error must contain.
  const Case cases[] = {
      {"cut", [](auto&, std::string& p) { p.resize(p.size() - 100); }, "left"},
      {"size past end", [](auto& l, auto&) { l[20] = "99999999"; }, "left"},
      {"size short of the bitmap", [](auto& l, auto&) { l[5] = std::to_string(std::stoll(l[5]) - 4); },
       "the background"},
      {"61 layers", [](auto& l, auto&) { l[6] = "61"; }, "number of image layers"},
      {"31 texts", [](auto& l, auto&) { l[7] = "31"; }, "number of text layers"},
      {"dotdot name", [](auto& l, auto&) { l[8] = "../../evil"; }, "layer name"},
      {"font height", [](auto& l, auto&) { l[29] = "1000000"; }, "font height"},
      {"wave amplitude", [](auto& l, auto&) { l[35] = "100000"; }, "wave amplitude"},
      {"transparency", [](auto& l, auto&) { l[14] = "101"; }, "transparency"},
      {"blend mode", [](auto& l, auto&) { l[15] = "25"; }, "blend mode"},
      {"not a number", [](auto& l, auto&) { l[12] = "1x"; }, "not a number"},
      {"lines missing", [](auto& l, auto&) { l.resize(30); }, "ends before"},
      {"version 0", [](auto& l, auto&) { l[0] = "0"; }, "version"},
      {"position past overflow", [](auto& l, auto&) { l[12] = "2000000000"; }, "X"},
  };
  // A snapshot of the state before any damaged open, which every case must leave as it was.
  const int projects = doc.State.ProjectCount;
  const std::string name = PictureFileName;
  const std::vector<std::string> tabs = doc.TabCaptions;
  // The opened picture's first copy is written in the background; the run
  // folder is compared once it is there.
  doc.WaitInitialSave();
  doc.WaitForWriters();
  const std::set<std::string> runFiles = FolderListing(run);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = goodLines;
    std::string pictures = goodPictures;
    c.damage(lines, pictures);
    const fs::path vds = files / (std::string(c.name) + ".vds");
    { std::ofstream(vds, std::ios::binary) << pictures; }
    WriteLines(fs::path(vds).replace_extension(".dat"), lines);
    messages.boxes.clear();
    std::string error;
    // The refusal is expected as an exception carrying the message. Open's result is ignored and
    // no message box may appear.
    try {
      Open(vds);
    } catch (const std::exception& e) {
      error = e.what();
    }
    // The message must name the full path of the ".vds" and contain the reason fragment of the
    // case.
    EXPECT_NE(error.find(vds.string()), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_TRUE(messages.boxes.empty());
    EXPECT_EQ(doc.State.ProjectCount, projects);
    EXPECT_EQ(PictureFileName, name);
    EXPECT_EQ(doc.TabCaptions, tabs);
    // The small project's 2 image layers are still loaded, so nothing of the damaged pair got in.
    EXPECT_EQ(doc.State.ImageLayerCount, 2);
    // An identical listing means no layer file was written to, or removed from, the run folder.
    EXPECT_EQ(FolderListing(run), runFiles);
  }
  // A pair without its ".vds" names it.
  WriteLines(files / "lonely.dat", goodLines);
  std::string error;
  try {
    doc.OpenProjectAsNewTab((files / "lonely.vds").string());
  } catch (const std::exception& e) {
    error = e.what();
  }
  EXPECT_NE(error.find("lonely.vds\": its picture file"), std::string::npos) << error;
  EXPECT_EQ(doc.State.ProjectCount, projects);
  EXPECT_EQ(FolderListing(run), runFiles);
}

// Values the program itself holds or another program may have written, and
// lines after the last layer, do not keep a project from opening.
TEST_F(ProjectFilesTest, EveryValueAProjectCanHoldOpens) {
  std::vector<std::string> goodLines;
  std::string goodPictures;
  SaveSmallProject(goodLines, goodPictures);
  struct Case {
    const char* name;
    std::function<void(std::vector<std::string>& lines)> change;
    std::function<bool(const TDocumentState&)> holds;
  };
  const Case cases[] = {
      {"lines after the last layer", [](auto& l) { l.insert(l.end(), {"", "notes", "7"}); },
       [](const TDocumentState& s) { return s.TextLayerCount == 1; }},
      {"200000 dpi", [](auto& l) { l[3] = "200000"; }, [](const TDocumentState& s) { return s.PictureDPI.X == 200000; }},
      {"a layer far out", [](auto& l) { l[12] = "2000000"; },
       [](const TDocumentState& s) { return s.ImageLayers[1].X == 2000000; }},
      {"a text of 3000", [](auto& l) { l[29] = "3000"; },
       [](const TDocumentState& s) { return s.TextLayers[1].FontHeight == 3000; }},
      {"a turned text", [](auto& l) { l[34] = "7200"; }, [](const TDocumentState& s) { return s.TextLayers[1].Angle == 7200; }},
      {"a system colour", [](auto& l) { l[28] = "-16777201"; },
       [](const TDocumentState& s) { return s.TextLayers[1].Color == TColor(uint32_t(-16777201)); }},
      {"a layer without a name", [](auto& l) { l[8] = ""; },
       [](const TDocumentState& s) { return s.ImageLayers[1].Name.empty() && s.ImageLayers[2].Name == "layer 2"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = goodLines;
    c.change(lines);
    const fs::path vds = files / (std::string(c.name) + ".vds");
    { std::ofstream(vds, std::ios::binary) << goodPictures; }
    WriteLines(fs::path(vds).replace_extension(".dat"), lines);
    ASSERT_TRUE(Open(vds));
    EXPECT_TRUE(c.holds(doc.State));
  }
}

// A colour with its top bit set is written as the negative number it is in
// the format, and comes back the same.
TEST_F(ProjectFilesTest, ATextColourIsWrittenAsASignedNumber) {
  const struct {
    TColor color;
    const char* line;
  } cases[] = {{TColor(0xFF00000Fu), "-16777201"}, {TColor(0x80000008u), "-2147483640"}, {RGB(10, 20, 30), "1971210"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    MakeLayeredProject();
    doc.State.ImageLayerCount = 2;
    doc.State.TextLayerCount = 1;
    doc.State.TextLayers[1].Color = c.color;
    const fs::path vds = Save(std::string("colour") + c.line);
    const std::vector<std::string> lines = FileLines(fs::path(vds).replace_extension(".dat"));
    // lines[28] is text 1's colour. There are 38 lines with two image layers.
    ASSERT_GT(lines.size(), 28u);
    EXPECT_EQ(lines[28], c.line);
    ASSERT_TRUE(Open(vds));
    EXPECT_EQ(doc.State.TextLayers[1].Color, c.color);
  }
}

TEST_F(ProjectFilesTest, LayerNamesFromAFileAreMadeUnique) {
  MakeLayeredProject();
  doc.State.ImageLayerCount = 3;
  doc.State.TextLayerCount = 0;
  const fs::path vds = Save("names");
  std::vector<std::string> lines = FileLines(fs::path(vds).replace_extension(".dat"));
  // lines[8], lines[17] and lines[26] are the names of layers 1, 2 and 3, each layer taking 9
  // lines after the 8-line head.
  lines[8] = lines[17] = lines[26] = "same";
  WriteLines(fs::path(vds).replace_extension(".dat"), lines);
  ASSERT_TRUE(Open(vds));
  EXPECT_EQ(doc.State.ImageLayers[1].Name, "same");
  // The first "same" is kept. Later duplicates get 1, then 2, appended.
  EXPECT_EQ(doc.State.ImageLayers[2].Name, "same1");
  EXPECT_EQ(doc.State.ImageLayers[3].Name, "same2");
}

TEST_F(ProjectFilesTest, ASaveThatFailsWhileWritingLeavesTheOldPair) {
  MakeLayeredProject();
  const fs::path vds = Save("kept");
  const std::string oldPictures = doctest::ReadFileText(vds);
  const std::string oldDescriptor = doctest::ReadFileText(files / "kept.dat");
  // Layer 3's file is gone: the save stops in the middle of the picture file.
  fs::remove(doc.LayerFileOf(3));
  // The flag is set to unsaved so the check after the failed save can show it stayed that way.
  doc.State.PictureSaved = false;
  messages.boxes.clear();
  EXPECT_FALSE(doc.SaveProject(vds.string()));
  ASSERT_EQ(messages.boxes.size(), 1u);
  // rfind(..., 0) == 0 tests that the message starts with kCannotCreateProjectFile.
  EXPECT_EQ(messages.boxes[0].text.rfind(kCannotCreateProjectFile, 0), 0u) << messages.boxes[0].text;
  EXPECT_EQ(doctest::ReadFileText(vds), oldPictures);
  EXPECT_EQ(doctest::ReadFileText(files / "kept.dat"), oldDescriptor);
  // No temporary ".tmp" file may stay beside the pair after the failure.
  for (const auto& e : fs::directory_iterator(files))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << "left behind: " << e.path();
  EXPECT_FALSE(doc.State.PictureSaved);
  messages.boxes.clear();
  ASSERT_TRUE(Open(vds)) << "the old pair still opens";
  EXPECT_EQ(doc.State.ImageLayerCount, 25);
}

TEST_F(ProjectFilesTest, ASaveOverLinkedFilesKeepsTheLinksAndClearsWhatAKilledSaveLeft) {
  MakeLayeredProject();
  fs::create_directories(files / "store");
  const fs::path vds = files / "linked.vds";
  // The links are relative, so "store/real.vds" resolves inside `files`. Their targets do not
  // exist until the save writes them.
  fs::create_symlink("store/real.vds", vds);
  fs::create_symlink("store/real.dat", files / "linked.dat");
  // A save killed earlier by a process that is gone now.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  // The two leftover names carry that pid in the two temporary-name shapes the save is expected to
  // clear.
  const std::string stale[] = {".real.vds.~" + std::to_string(gone) + "-0-0000beef.tmp",
                               ".real.dat.tmp" + std::to_string(gone) + "_4"};
  for (const std::string& name : stale) std::ofstream(files / "store" / name) << "half a project";

  ASSERT_TRUE(doc.SaveProject(vds.string())) << (messages.boxes.empty() ? "" : messages.boxes.back().text);
  // Background closing must finish before the store folder is listed.
  WaitBackgroundCloses();
  EXPECT_TRUE(fs::is_symlink(vds));
  EXPECT_TRUE(fs::is_symlink(files / "linked.dat"));
  std::set<std::string> stored;
  for (const auto& e : fs::directory_iterator(files / "store")) stored.insert(e.path().filename().string());
  // Exactly the two real files remain: the stale temporaries are gone and no new one is left.
  EXPECT_EQ(stored, (std::set<std::string>{"real.vds", "real.dat"}));
  ASSERT_TRUE(Open(vds)) << "the project opens through its links";
  EXPECT_EQ(doc.State.ImageLayerCount, 25);
}

TEST_F(ProjectFilesTest, ASaveOnAFullDiskSaysSoAndLeavesTheOldPair) {
  MakeLayeredProject();
  const fs::path vds = Save("full");
  const std::string oldPictures = doctest::ReadFileText(vds);
  const std::string oldDescriptor = doctest::ReadFileText(files / "full.dat");
  // A layer changes, then files of this process may not grow past half of
  // the old picture file, as if the disk filled up.
  TBitmap changed;
  // A changed layer 4 makes the new picture file differ from the old one, which the last check
  // relies on.
  LayerPicture(changed, 9, 6, 99);
  doc.Layers.SaveLayerBitmap(4, changed);
  doc.State.PictureSaved = false;
  messages.boxes.clear();
  bool saved = true;
  {
    // The size limit lasts only for this block, so the later save runs without it.
    testsupport::FileSizeLimit full(rlim_t(oldPictures.size() / 2));
    saved = doc.SaveProject(vds.string());
  }

  EXPECT_FALSE(saved);
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text.rfind(kCannotCreateProjectFile, 0), 0u) << messages.boxes[0].text;
  EXPECT_FALSE(doc.State.PictureSaved);
  // Background closing must end before the old files are read back.
  WaitBackgroundCloses();
  EXPECT_EQ(doctest::ReadFileText(vds), oldPictures);
  EXPECT_EQ(doctest::ReadFileText(files / "full.dat"), oldDescriptor);
  for (const auto& e : fs::directory_iterator(files))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << "left behind: " << e.path();
  // With room again the same save goes through and the change is in the pair.
  ASSERT_TRUE(doc.SaveProject(vds.string()));
  EXPECT_NE(doctest::ReadFileText(vds), oldPictures);
}

// Without a remembered folder, or with one that is gone, "Save Vardo
// Project.." starts beside the picture, not in the program's working folder.
TEST_F(ProjectFilesTest, WithoutARememberedFolderTheProjectDialogStartsBesideThePicture) {
  fs::create_directories(files / "trip");
  OpenPattern("trip/beach.bmp", 6, 4, 2);
  // Both an empty remembered folder and one that no longer exists must fall back to the picture's
  // folder.
  for (const std::string& remembered : {std::string(), (files / "gone").string()}) {
    std::string lastFolder = remembered;
    TSaveDialogRequest asked;
    const TSaveFileChooser cancel = [&](TSaveDialogRequest& r) {
      asked = r;
      // An empty answer stands for a cancelled dialog, so nothing is saved and false is returned.
      return std::string();
    };
    EXPECT_FALSE(SaveProjectWithDialog(doc, cancel, lastFolder));
    EXPECT_EQ(asked.InitialFolder, (files / "trip").string()) << "remembered \"" << remembered << "\"";
  }
}

TEST_F(ProjectFilesTest, SaveVardoProjectWritesThePairUnderTheNameTypedAndAsksBeforeOverwriting) {
  OpenPattern("holiday.bmp", 6, 4, 2);
  doc.State.PictureSaved = false;
  std::string lastFolder = (files / "projects").string();
  fs::create_directories(lastFolder);
  TSaveDialogRequest asked;
  // A name longer than a tab usually shows: this tab shows it whole.
  std::string answer = (files / "sub" / "trip to the northern islands.png").string();
  fs::create_directories(files / "sub");
  const TSaveFileChooser chooser = [&](TSaveDialogRequest& r) {
    asked = r;
    return answer;
  };
  ASSERT_TRUE(SaveProjectWithDialog(doc, chooser, lastFolder));
  // The name offered is the picture's name without its extension.
  EXPECT_EQ(asked.FileName, "holiday");
  EXPECT_EQ(asked.InitialFolder, (files / "projects").string()) << "the remembered folder";
  EXPECT_EQ(asked.DefaultExtension, ".vds");
  EXPECT_TRUE(fs::exists(files / "sub" / "trip to the northern islands.vds"));
  EXPECT_TRUE(fs::exists(files / "sub" / "trip to the northern islands.dat"));
  EXPECT_FALSE(fs::exists(files / "sub" / "trip to the northern islands.png"));
  EXPECT_EQ(PictureFileName, "trip to the northern islands.png");
  EXPECT_EQ(doc.TabCaptions, std::vector<std::string>{"trip to the northern islands.png"});
  // The remembered folder moves to the folder of the name typed.
  EXPECT_EQ(lastFolder, (files / "sub").string());
  EXPECT_TRUE(doc.State.PictureSaved);
  EXPECT_TRUE(messages.boxes.empty());

  // Only the descriptor exists under the new name: still asked; No writes nothing.
  { std::ofstream(files / "sub" / "other.dat") << "mine"; }
  answer = (files / "sub" / "other.vds").string();
  doc.State.PictureSaved = false;
  // Answering No must leave the existing descriptor as it was and write no ".vds".
  messages.answer = mrNo;
  EXPECT_FALSE(SaveProjectWithDialog(doc, chooser, lastFolder));
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, kProjectFileExistsQuestion);
  EXPECT_EQ(doctest::ReadFileText(files / "sub" / "other.dat"), "mine");
  EXPECT_FALSE(fs::exists(files / "sub" / "other.vds"));
  EXPECT_FALSE(doc.State.PictureSaved);
  // Answering Yes lets the same save go through.
  messages.answer = mrYes;
  EXPECT_TRUE(SaveProjectWithDialog(doc, chooser, lastFolder));
  EXPECT_TRUE(fs::exists(files / "sub" / "other.vds"));
}

// A save that cannot write the pair says so and leaves the project unsaved,
// yet the project, its tab and the remembered folder take the name typed.
TEST_F(ProjectFilesTest, AFailedProjectSaveStillTakesTheNameTyped) {
  OpenPattern("holiday.bmp", 6, 4, 2);
  doc.State.PictureSaved = false;
  std::string lastFolder = (files / "projects").string();
  fs::create_directories(lastFolder);
  const fs::path nowhere = files / "no such folder";
  // The folder does not exist, so the pair cannot be written there.
  const TSaveFileChooser chooser = [&](TSaveDialogRequest&) { return (nowhere / "trip.png").string(); };
  messages.boxes.clear();
  EXPECT_FALSE(SaveProjectWithDialog(doc, chooser, lastFolder));
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text.rfind(kCannotCreateProjectFile, 0), 0u) << messages.boxes[0].text;
  // The save must not create the missing folder.
  EXPECT_FALSE(fs::exists(nowhere));
  EXPECT_FALSE(doc.State.PictureSaved);
  EXPECT_EQ(PictureFileName, "trip.png");
  EXPECT_EQ(doc.TabCaptions, std::vector<std::string>{"trip.png"});
  EXPECT_EQ(lastFolder, nowhere.string());
}

TEST_F(ProjectFilesTest, AParkedDescriptorThatCannotBeWrittenKeepsTheProjectOpen) {
  MakeLayeredProject();
  doc.State.ImageLayerCount = 1;
  messages.boxes.clear();
  // Both folders of the path are missing, so the descriptor cannot be written.
  EXPECT_FALSE(doc.WriteParkedProject((files / "missing" / "folder" / "project1.vds").string()));
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text.rfind(kCannotCreateProjectFile, 0), 0u);
  EXPECT_TRUE(fs::exists(doc.LayerFileOf(1))) << "the layer file stays in the run folder";
}

TEST_F(ProjectFilesTest, ADamagedParkedProjectShowsTheCouldntOpenPicture) {
  OpenPattern("a.bmp", 10, 10, 1);
  // Opening a second picture parks project 1 in its run-folder layout.
  OpenPattern("b.bmp", 12, 12, 2);
  // Project 1 is parked; its descriptor is damaged behind the program's back.
  const fs::path dat = DescriptorFileName(GetParkProjectFileName(1));
  std::vector<std::string> lines = FileLines(dat);
  // lines[6] is the image layer count, and 999 is refused when the parked project is reopened.
  lines[6] = "999";
  WriteLines(dat, lines);
  // Switching to tab 0 reopens the parked project. Its damaged pair gives way to a 500-wide
  // picture with no layers.
  doc.TabPageControlChange(0);
  EXPECT_EQ(doc.State.CurrentProject, 1);
  EXPECT_EQ(doc.State.PictureWidth, 500) << "the picture that says it could not be opened";
  EXPECT_EQ(doc.State.ImageLayerCount, 0);
}

TEST_F(ProjectFilesTest, AFlattenedProjectEqualsTheComposite) {
  MakeLayeredProject();
  doc.State.TextAntialiasMode = 0;
  doc.State.PictureUnchanged = false;
  doc.RefreshPicture();
  TBitmap composite;
  composite.Assign(*doc.State.Composite);
  const fs::path vds = Save("flatten");
  TBitmap flat;
  std::string error;
  ASSERT_TRUE(FlattenProjectFile(flat, vds.string(), &error)) << error;
  EXPECT_TRUE(SameBytes(flat, composite));

  // The parked layout of the same project flattens the same.
  OpenPattern("other.bmp", 5, 5, 1);
  ASSERT_TRUE(FlattenProjectFile(flat, GetParkProjectFileName(1), &error)) << error;
  EXPECT_TRUE(SameBytes(flat, composite));

  // A missing file fails with an error string and no message box.
  EXPECT_FALSE(FlattenProjectFile(flat, (files / "none.vds").string(), &error));
  EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
  EXPECT_TRUE(messages.boxes.empty());

  // A project of a newer program: its message, as when it is opened.
  std::vector<std::string> lines = FileLines(fs::path(vds).replace_extension(".dat"));
  // lines[0] is the version. 4 is above the 3 that this program writes, and it brings up an
  // information box instead of an error string.
  lines[0] = "4";
  WriteLines(fs::path(vds).replace_extension(".dat"), lines);
  EXPECT_FALSE(FlattenProjectFile(flat, vds.string(), &error));
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, kNewerProjectMessage);
  EXPECT_EQ(messages.boxes[0].type, mtInformation);
}

TEST_F(ProjectFilesTest, FlatteningDrawsTheVisibleTextLayersOverTheLayers) {
  OpenPattern("text.bmp", 60, 40, 200);
  doc.State.TextLayerCount = 2;
  for (int t = 1; t <= 2; ++t) {
    TTextLayerInfo& text = doc.State.TextLayers[size_t(t)];
    text = TTextLayerInfo{};
    text.Text = "W";
    text.FontName = "DejaVu Sans";
    text.FontHeight = 30;
    text.Color = 0;
    // The texts sit at x 0 and x 40, and only the first one is visible.
    text.X = t == 1 ? 0 : 40;
    text.Visible = t == 1;
  }
  const fs::path vds = Save("texts");
  TBitmap flat;
  ASSERT_TRUE(FlattenProjectFile(flat, vds.string()));
  auto darkPixels = [&](int x0, int x1) {
    int dark = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = x0; x < x1; ++x) {
        const TColor c = flat.GetPixel(x, y);
        // A pixel counts as dark when its three colour bytes add up to less than 150.
        dark += (c & 0xFF) + (c >> 8 & 0xFF) + (c >> 16 & 0xFF) < 150;
      }
    return dark;
  };
  // More than 20 dark pixels are expected in columns 0-27, where the visible "W" is drawn.
  EXPECT_GT(darkPixels(0, 28), 20) << "the visible text is drawn";
  // No dark pixel may appear in columns 40-59, where the hidden text would be drawn.
  EXPECT_EQ(darkPixels(40, 60), 0) << "the hidden one is not";
}

}  // namespace
