/*
 * Exercises the document's project handling from end to end: opening pictures and project files as
 * tabs, parking the current project into a numbered folder under the run folder when another one
 * opens, bringing it back through its tab, closing and renumbering, reverting to the revert copy,
 * and each of these on failure. Most tests use the DocumentTest fixture through its members doc,
 * messages, files and run. These are the document, the recorded message boxes with the answer to
 * give them, the folder for input files, and the folder where working and park files live. Several
 * tests plug a TDocumentView subclass into doc.View to watch the order of draw, paint, tab and fit
 * calls, and set View back to nullptr before that view goes out of scope.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/picture_load_save.h"
#include "app/program_folders.h"
#include "app/program_startup.h"
#include "app/projects.h"
#include "pixel/pixlib.h"
#include "document_fixture.h"

namespace {

namespace fs = std::filesystem;
using doctest::DocumentTest;
using doctest::FillPattern;
using doctest::SamePixels;
using doctest::WritePatternBmp;

// Splits a file's text into lines on '\n' and drops one trailing '\r' from each, so CRLF and LF
// files compare alike; "a\r\nb" gives {"a", "b"}.
std::vector<std::string> Lines(const fs::path& file) {
  std::vector<std::string> lines;
  std::string text = doctest::ReadFileText(file), line;
  for (char c : text) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  // Only a non-empty remainder is pushed, so text that ends in a newline gets no empty last line,
  // while empty lines in the middle are kept.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The caption is a space and then the file name without its folder. Only the letters before the
// extension are counted: 24 are kept whole, and at 25 the first 24 stay, followed by "..." and the
// extension letters. A bare name such as "newimage" passes unchanged.
TEST(TabCaptionTest, NamesLongerThanTwentyFourCharactersAreCut) {
  const struct {
    const char* file;
    const char* caption;
  } cases[] = {
      {"/p/photo.jpg", " photo.jpg"},
      {"/p/abcdefghijklmnopqrstuvwx.png", " abcdefghijklmnopqrstuvwx.png"},   // 24: kept
      {"/p/abcdefghijklmnopqrstuvwxy.png", " abcdefghijklmnopqrstuvwx...png"},  // 25: cut
      // Letters, not bytes, are counted.
      {"/p/\u00dcberraschungsfoto_Sommer.png", " \u00dcberraschungsfoto_Sommer.png"},        // 24 letters: kept
      {"/p/\u00dcberraschungsfoto_Sommer2.png", " \u00dcberraschungsfoto_Sommer...png"},     // 25: cut
      {"/p/\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9.jpg",
       " \u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9...jpg"},
      {"newimage", " newimage"},
  };
  for (const auto& c : cases) EXPECT_EQ(TabCaptionFor(c.file), c.caption) << c.file;
}

TEST(ParkNamesTest, ParkFoldersAndDescriptorsAreSpelledInLowerCase) {
  const std::string saved = InstanceTempFolder;
  InstanceTempFolder = "/run/";
  EXPECT_EQ(GetParkFolderName(3), "/run/project3");
  EXPECT_EQ(GetParkProjectFileName(3), "/run/project3/project3.vds");
  EXPECT_EQ(DescriptorFileName(GetParkProjectFileName(3)), "/run/project3/project3.dat");
  InstanceTempFolder = saved;
}

// A 30 x 20 BMP must open as project 1 of 1 without any message box, with both file-name globals
// on the file and the picture marked saved.
TEST_F(DocumentTest, ABmpOpensAsAProjectWithItsRevertCopy) {
  const fs::path file = OpenPattern("first.bmp", 30, 20, 7);
  // The box text is streamed only when the assertion fails, which happens only when a box exists,
  // so boxes[0] is never read from an empty vector.
  ASSERT_TRUE(messages.boxes.empty()) << messages.boxes[0].text;
  ASSERT_TRUE(doc.State.ProjectLoaded);
  EXPECT_EQ(doc.State.ProjectCount, 1);
  EXPECT_EQ(doc.State.CurrentProject, 1);
  EXPECT_EQ(PictureFileName, file.string());
  EXPECT_EQ(SourcePictureFile, file.string());
  EXPECT_TRUE(doc.State.PictureSaved);
  EXPECT_EQ(doc.State.PictureWidth, 30);
  EXPECT_EQ(doc.State.PictureHeight, 20);
  // The byte size counts three bytes a pixel with no row padding: 30 * 3 * 20 = 1800, even though
  // a padded 90-byte row would be 92.
  EXPECT_EQ(doc.State.PictureByteSize, 30 * 3 * 20);
  EXPECT_EQ(doc.State.PictureDPI, (TPictureDPI{72, 72})) << "both axes take the one resolution the load returns";
  EXPECT_EQ(doc.State.WorkArea, Rect(0, 0, 30, 20));
  ASSERT_EQ(doc.TabCaptions, std::vector<std::string>{" first.bmp"});

  TBitmap expected;
  FillPattern(expected, 30, 20, 7);
  EXPECT_TRUE(SamePixels(*doc.State.Background, expected));
  EXPECT_TRUE(SamePixels(*doc.State.Composite, expected));

  // The revert copy $initial.bmp is written by a background writer, so the wait must come before
  // the file is read back.
  doc.WaitInitialSave();
  TBitmap initial;
  initial.LoadFromFile(run / "$initial.bmp");
  EXPECT_TRUE(SamePixels(initial, expected)) << "the revert copy is the picture as loaded";

  // CurrentPictureFacts fills facts and reports success; the single DPI it gives matches the 72
  // that both axes received.
  TPictureFacts facts;
  ASSERT_TRUE(doc.CurrentPictureFacts(facts));
  EXPECT_EQ(facts.Width, 30);
  EXPECT_EQ(facts.DPI, 72);
}

// Records what the document asks the view to show, in order.
struct TPaintRecorder : TDocumentView {
  // Names of the view calls in the order they arrive; DrawView adds "draw" and PaintNow adds
  // "paint".
  std::vector<std::string> calls;
  // Holds the bitmap given to the most recent DrawView, compared with the pattern once the open
  // has finished.
  TBitmap drawn;
  void DrawView(const TBitmap& source) override {
    calls.push_back("draw");
    drawn.Assign(source);
  }
  void PaintNow() override { calls.push_back("paint"); }
};

// Only the first two calls are checked: "draw" then "paint" must lead, and any number of later
// calls may follow.
TEST_F(DocumentTest, AnOpenedPictureIsDrawnAndPaintedBeforeTheProjectIsComplete) {
  TPaintRecorder view;
  doc.View = &view;
  OpenPattern("shown.bmp", 40, 30, 9);
  // View is cleared before the recorder on the stack is destroyed, so the document keeps no
  // dangling pointer.
  doc.View = nullptr;
  ASSERT_GE(view.calls.size(), 2u);
  EXPECT_EQ(view.calls[0], "draw") << "the picture is drawn first";
  EXPECT_EQ(view.calls[1], "paint") << "and painted at once, before the rest of the project is made";
  TBitmap expected;
  FillPattern(expected, 40, 30, 9);
  EXPECT_TRUE(SamePixels(view.drawn, expected)) << "the last drawing shows the picture";
}

// Notes, when the tab is added, whether the revert copy is under way.
struct TRevertCopyAtTab : TDocumentView {
  // Set by the test before the open, because TabsChanged reads the document's state through it.
  TDocument* doc = nullptr;
  fs::path initial;
  std::vector<bool> started;
  void TabsChanged() override {
    std::error_code ec;
    // True when the revert-copy writer is busy or its file already exists, meaning it was started
    // by the time the tab appeared. The error_code overload keeps a file-system error from
    // throwing inside the callback.
    started.push_back(doc->State.InitialSaveBusy || fs::exists(initial, ec));
  }
};

TEST_F(DocumentTest, TheRevertCopyIsStartedBeforeTheTabIsAdded) {
  TRevertCopyAtTab view;
  view.doc = &doc;
  view.initial = run / "$initial.bmp";
  doc.View = &view;
  OpenPattern("tab.bmp", 16, 8, 4);
  doc.View = nullptr;
  ASSERT_FALSE(view.started.empty());
  // Only the first tab change is judged; later ones could come after the writer has finished
  // anyway.
  EXPECT_TRUE(view.started.front()) << "the revert copy's writer runs before the tab is made";
}

// A new tab shows the picture on the strip colour; redrawn after a change it
// stands on white.
TEST_F(DocumentTest, TheTabThumbnailShowsThePictureOnTheStripColourThenOnWhite) {
  // The picture is 4:1, so it fits the thumbnail box as 48 x 12, centred. Row 0 and row 35 lie
  // outside the picture band and row 18 lies inside it.
  OpenPattern("wide.bmp", 96, 24, 200);
  ASSERT_EQ(doc.TabThumbnails.size(), 1u);
  const TBitmap& t = *doc.TabThumbnails[0];
  EXPECT_EQ(t.Width(), kTabThumbnailWidth);
  EXPECT_EQ(t.Height(), kTabThumbnailHeight);
  // 96 x 24 fits as 48 x 12, centred: rows above and below show the strip colour.
  EXPECT_EQ(t.GetPixel(0, 0), kTabThumbnailBackground);
  EXPECT_EQ(t.GetPixel(24, 35), kTabThumbnailBackground);
  EXPECT_EQ(GetBValue(t.GetPixel(24, 18)), 200) << "the picture is in the middle";
  // Redrawn after a change, the thumbnail stands on white.
  doc.SetPictureUnchanged(false);
  doc.RefreshPicture();
  const TBitmap& redrawn = *doc.TabThumbnails[0];
  EXPECT_EQ(redrawn.GetPixel(0, 0), clWhite);
  EXPECT_EQ(redrawn.GetPixel(24, 35), clWhite);
  EXPECT_EQ(GetBValue(redrawn.GetPixel(24, 18)), 200);
}

// Both thumbnails are the picture fitted into the box by the pixel library's
// fit (its Lanczos resampling), pixel for pixel.
TEST_F(DocumentTest, TabThumbnailsAreThePixelLibrarysFit) {
  // Every second column gets a colour that varies with x and y, so any difference in resampling
  // shows up in the comparison.
  TBitmap picture;
  FillPattern(picture, 301, 97, 77);
  for (int y = 0; y < 97; ++y)
    for (int x = 0; x < 301; x += 2) picture.SetPixel(x, y, RGB(x % 256, 255 - y, 40));
  const fs::path file = files / "stripes.bmp";
  picture.SaveToFile(file);
  std::vector<std::string> list = {file.string()};
  doc.OpenFileList(list);
  ASSERT_EQ(doc.TabThumbnails.size(), 1u);
  // The first pass compares the new tab's thumbnail on the strip colour. The second marks the
  // picture changed and refreshes before comparing, because only a redrawn thumbnail stands on
  // white.
  for (TColor background : {kTabThumbnailBackground, clWhite}) {
    TBitmap expected;
    expected.Assign(*doc.State.Background);
    Tmypix pix;
    pix.FitIntoBox(expected, kTabThumbnailWidth, kTabThumbnailHeight, true, background);
    if (background == clWhite) {
      doc.SetPictureUnchanged(false);
      doc.RefreshPicture();
    }
    EXPECT_TRUE(SamePixels(*doc.TabThumbnails[0], expected)) << "on " << std::hex << background;
  }
}

TEST_F(DocumentTest, ASecondPictureParksTheFirstAndItsTabBringsItBack) {
  OpenPattern("first.bmp", 30, 20, 1);
  // The project's view and tools, as the user left them.
  doc.State.ZoomFactor = 2.5;
  // Every one of these values is checked again after the project comes back, so the park and
  // restore must carry each of them.
  doc.State.ScrollX = 11;
  doc.State.ScrollY = 4;
  doc.State.CurrentTool = 17;
  doc.State.EditMode = 3;
  doc.State.WorkArea = Rect(2, 3, 12, 13);
  doc.State.SelectionActive = true;
  // An 8-bit grey-palette mask that is 255 everywhere except 0 at (6, 5). Saved as maskobj.bmp in
  // the run folder, it is the selection file that travels with the project.
  TBitmap mask(30, 20, pf8bit);
  mask.SetPalette([] {
    std::vector<TRGBQuad> grey(256);
    for (int i = 0; i < 256; ++i) grey[size_t(i)] = TRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    return grey;
  }());
  for (int y = 0; y < 20; ++y) std::fill(mask.ScanLine(y), mask.ScanLine(y) + 30, uint8_t(255));
  mask.ScanLine(5)[6] = 0;  // one selected pixel
  mask.SaveToFile(run / "maskobj.bmp");
  // PushUndo records step 1 as $undu1.bmp, and the black pixel after it leaves the picture unsaved
  // with changes beyond that step.
  doc.PushUndo(0);
  doc.State.Background->SetPixel(0, 0, clBlack);  // an edit after the undo step
  ASSERT_EQ(doc.State.UndoPosition, 1);
  ASSERT_FALSE(doc.State.PictureSaved);

  // The second open parks project 1 into run/project1. ProjectSaved takes a zero-based index,
  // while CurrentProject counts from 1.
  OpenPattern("second.bmp", 40, 10, 2);
  EXPECT_EQ(doc.State.ProjectCount, 2);
  EXPECT_EQ(doc.State.CurrentProject, 2);
  EXPECT_EQ(doc.State.PictureWidth, 40);
  EXPECT_FALSE(doc.ProjectSaved(0)) << "the parked project still has unsaved changes";
  EXPECT_TRUE(doc.ProjectSaved(1));

  const fs::path park = run / "project1";
  // The park folder must hold the descriptor, background, revert copy, mask, undo step and
  // environment, but no .vds picture-stream file.
  for (const char* name : {"project1.dat", "$$$$$$$$$background$$$$$$$$$.bmp", "$initial.bmp", "maskobj.bmp",
                           "$undu1.bmp", "environment.dat"})
    EXPECT_TRUE(fs::exists(park / name)) << name;
  EXPECT_FALSE(fs::exists(park / "project1.vds")) << "no picture-stream file in a park folder";
  EXPECT_FALSE(fs::exists(run / "$undu1.bmp")) << "the undo file travelled with its project";
  const auto env = Lines(park / "environment.dat");
  // The environment has exactly 625 lines. At zero-based index 3 is the selection flag, at 5 the
  // saved flag, at 10 the zoom in per cent (2.5 gives 250), at 21 the tool, and at 23 and 24 the
  // two DPI values.
  ASSERT_EQ(env.size(), 625u);
  EXPECT_EQ(env[0], "Vardo Environment Data file v.");
  EXPECT_EQ(env[3], "1") << "selection active";
  EXPECT_EQ(env[5], "0") << "not saved";
  EXPECT_EQ(env[10], "250") << "zoom in per cent";
  EXPECT_EQ(env[21], "17") << "tool";
  EXPECT_EQ(env[23], "72");
  EXPECT_EQ(env[24], "72");
  // The descriptor starts with the format number 3 (a 4 is treated as newer, as a later test
  // shows), then the width and the height.
  const auto descriptor = Lines(park / "project1.dat");
  ASSERT_GE(descriptor.size(), 8u);
  EXPECT_EQ(descriptor[0], "3");
  EXPECT_EQ(descriptor[1], "30");
  EXPECT_EQ(descriptor[2], "20");

  // Tab index 0 is project 1. Choosing it parks project 2 as project2 and restores project 1 with
  // its view, tool, work area, selection, undo position and unsaved edit, moving its files back
  // into the run folder.
  doc.TabPageControlChange(0);
  EXPECT_EQ(doc.State.CurrentProject, 1);
  EXPECT_EQ(doc.State.PictureWidth, 30);
  EXPECT_EQ(PictureFileName, (files / "first.bmp").string());
  EXPECT_EQ(doc.State.ZoomFactor, 2.5);
  EXPECT_EQ(doc.State.ScrollX, 11);
  EXPECT_EQ(doc.State.ScrollY, 4);
  EXPECT_EQ(doc.State.CurrentTool, 17);
  EXPECT_EQ(doc.State.EditMode, 3);
  EXPECT_EQ(doc.State.WorkArea, Rect(2, 3, 12, 13));
  EXPECT_TRUE(doc.State.SelectionActive);
  // SelectionMask is indexed [x][y], and the file's 0 at (6, 5) reads back as 1 there, while its
  // neighbour (7, 5) at 255 reads back as 0.
  EXPECT_EQ(doc.State.SelectionMask[6][5], 1);
  EXPECT_EQ(doc.State.SelectionMask[7][5], 0);
  EXPECT_EQ(doc.State.UndoPosition, 1);
  EXPECT_FALSE(doc.State.PictureSaved);
  EXPECT_EQ(doc.State.Background->GetPixel(0, 0), clBlack) << "the edit came back";
  EXPECT_TRUE(fs::exists(run / "$undu1.bmp"));
  EXPECT_TRUE(fs::exists(run / "maskobj.bmp"));
  EXPECT_TRUE(fs::exists(run / "$initial.bmp"));
  EXPECT_TRUE(fs::exists(run / "project2" / "project2.dat")) << "the second project is parked in turn";
}

// Line 4 of a parked project's environment switches the selection: "0"
// off, anything else on, also a line the file does not have.
TEST_F(DocumentTest, TheEnvironmentsFourthLineSwitchesTheSelection) {
  // Each case gives the first lines of a replacement environment file and the selection state
  // expected after the restore.
  const struct {
    std::vector<std::string> lines;  // the environment file's first lines
    bool on;
  } cases[] = {
      {{"Vardo Environment Data file v.", "5.2.1", "521", "0"}, false},
      {{"Vardo Environment Data file v.", "5.2.1", "521", "1"}, true},
      {{"Vardo Environment Data file v.", "5.2.1", "521", "7"}, true},
      {{"Vardo Environment Data file v.", "5.2.1", "521"}, true},
  };
  OpenPattern("first.bmp", 30, 20, 1);
  OpenPattern("second.bmp", 40, 10, 2);
  for (const auto& c : cases) {
    const std::string shown = c.lines.size() > 3 ? "\"" + c.lines[3] + "\"" : "no line 4";
    // Project 1 is parked; its environment is written anew before its tab is chosen.
    ASSERT_EQ(doc.State.CurrentProject, 2) << shown;
    // The parked environment is overwritten with only the listed lines, each ending in CRLF. After
    // the restore, tab index 1 parks project 1 again so that the next case starts with project 2
    // current.
    std::ofstream env(run / "project1" / "environment.dat", std::ios::binary | std::ios::trunc);
    for (const std::string& line : c.lines) env << line << "\r\n";
    env.close();
    doc.TabPageControlChange(0);
    ASSERT_EQ(doc.State.CurrentProject, 1) << shown;
    EXPECT_EQ(doc.State.SelectionActive, c.on) << shown;
    doc.TabPageControlChange(1);
  }
}

TEST_F(DocumentTest, ParkingMovesTheRingsFilesAndDeletesWhatIsLeftOfTheRunFolder) {
  OpenPattern("first.bmp", 30, 20, 1);
  // WaitForWriters lets the undo writer finish, so $undu1.bmp exists before the stray files are
  // planted next to it.
  doc.PushUndo(0);
  doc.WaitForWriters();
  // Files the rings may have left: moved when the project keeps them,
  // deleted when it does not; a file that is no undo file stays.
  const struct {
    // Each stray file is written with its own name as its content, so a file that comes back can
    // be told apart. parked says whether it must appear in the park folder; otherwise it must be
    // gone entirely.
    const char* name;
    bool parked;
  } left[] = {{"$undu0.bmp", false},      {"$undu7.bmp", true},        {"$undu120.bmp", true},
                {"$undumask3.bmp", true},   {"$undumask11.bmp", true},   {"$undumask12.bmp", false},
                {"$undumask120.bmp", false}, {"layertemp.bmp", false}};
  for (const auto& f : left) std::ofstream(run / f.name) << f.name;
  // other.txt belongs to no project file set and must stay in the run folder with its content.
  std::ofstream(run / "other.txt") << "kept";

  OpenPattern("second.bmp", 40, 10, 2);
  const fs::path park = run / "project1";
  EXPECT_TRUE(fs::exists(park / "$undu1.bmp")) << "the project's own undo step";
  // No planted name may remain in the run folder, whether it was moved or deleted.
  for (const auto& f : left) {
    EXPECT_FALSE(fs::exists(run / f.name)) << f.name << " is left in the run folder";
    EXPECT_EQ(fs::exists(park / f.name), f.parked) << f.name;
  }
  EXPECT_EQ(doctest::ReadFileText(run / "other.txt"), "kept");

  // Restoring project 1 must bring each moved file back into the run folder with its content
  // unchanged.
  doc.TabPageControlChange(0);
  for (const auto& f : left)
    if (f.parked) { EXPECT_EQ(doctest::ReadFileText(run / f.name), f.name) << f.name << " came back"; }
  EXPECT_TRUE(fs::exists(run / "$undu1.bmp"));
}

// A file that cannot be read ends the list: its error leaves the open (to the
// error log and its box), after the list was emptied, and before anything of
// the open projects changed; the names after it are not opened.
TEST_F(DocumentTest, AFileThatCannotBeOpenedEndsTheListWithItsErrorInTheLog) {
  // later.bmp follows every bad file in the list and must never be opened.
  OpenPattern("good.bmp", 12, 8, 3);
  const fs::path later = WritePatternBmp(files / "later.bmp", 5, 5, 1);
  // The handler is installed only for this loop and removed at the end, so later tests do not
  // inherit it.
  SetApplicationExceptionHandler([](const std::string& m) { LogException(m); });
  // The four unreadable files are two holding plain text, an empty .tif, and a .gif holding only
  // its signature.
  for (const char* name : {"no picture.jpg", "no picture.png", "empty.tif", "short.gif"}) {
    const fs::path file = files / name;
    {
      // The inner braces close the stream before the open, so the content is on disk by then.
      std::ofstream out(file, std::ios::binary);
      if (std::string(name) == "short.gif") out << "GIF89a";
      if (std::string(name).find("no picture") == 0) out << "this is no picture at all";
    }
    messages.boxes.clear();
    // The list is rebuilt every round because OpenFileList empties it.
    std::vector<std::string> list = {file.string(), later.string()};
    EXPECT_FALSE(DeliverGuarded([&] {
      doc.OpenFileList(list);
      return true;
    })) << name;
    EXPECT_TRUE(list.empty()) << "the list is emptied";
    EXPECT_FALSE(doc.OpeningFiles);
    ASSERT_EQ(messages.boxes.size(), 1u) << file;
    const std::string& text = messages.boxes[0].text;
    // The single box must begin with kUnexpectedErrorMessage and name the bad file.
    EXPECT_EQ(text.rfind(kUnexpectedErrorMessage, 0), 0u) << text;
    EXPECT_NE(text.find(file.string()), std::string::npos) << text;
    EXPECT_EQ(doc.State.ProjectCount, 1) << "the file after it was opened";
    EXPECT_TRUE(doc.State.ProjectLoaded) << "the current project was parked";
    EXPECT_EQ(PictureFileName, (files / "good.bmp").string());
    EXPECT_EQ(doc.State.PictureWidth, 12);
    // No park folder may appear, because the failure has to come before the current project is
    // parked.
    EXPECT_FALSE(fs::exists(run / "project1")) << "something was parked";
  }
  SetApplicationExceptionHandler(nullptr);
}

// The text that other commands show for a file they cannot read: a reason
// that repeats the name loses its copy.
TEST(OpenFailureTextTest, TheTextNamesTheFileOnce) {
  // Each case pairs a failure reason with the expected text.
  const struct {
    const char* reason;
    const char* text;
  } cases[] = {{"Cannot open \"/p/a b.jpg\": No such file or directory",
                "Error Opening File\n/p/a b.jpg: Cannot open: No such file or directory"},
               {"Not a JPEG file", "Error Opening File\n/p/a b.jpg: Not a JPEG file"},
               {"", "Error Opening File\n/p/a b.jpg"}};
  // A reason of the form Cannot open "path": rest loses the quoted path and becomes path: Cannot
  // open: rest. Any other reason follows the path after a colon, and an empty reason leaves the
  // path alone.
  for (const auto& c : cases) EXPECT_EQ(OpenFailureText("/p/a b.jpg", c.reason), c.text) << c.reason;
}

// A listed name that is no file makes neither a project nor a message box.
TEST_F(DocumentTest, MissingFilesInAListAreSkippedSilently) {
  std::vector<std::string> list = {(files / "gone.bmp").string()};
  doc.OpenFileList(list);
  EXPECT_EQ(doc.State.ProjectCount, 0);
  EXPECT_TRUE(messages.boxes.empty());
}

// The widths are 11, 12 and 13. The last picture opened is current (width 13), and the first two
// are parked as project1 and project2.
TEST_F(DocumentTest, ThreePicturesMakeThreeTabsTheLastCurrent) {
  std::vector<std::string> list;
  for (int i = 1; i <= 3; ++i)
    list.push_back(WritePatternBmp(files / ("p" + std::to_string(i) + ".bmp"), 10 + i, 10, uint8_t(i)).string());
  doc.OpenFileList(list);
  EXPECT_EQ(doc.State.ProjectCount, 3);
  EXPECT_EQ(doc.State.CurrentProject, 3);
  EXPECT_EQ(doc.State.PictureWidth, 13);
  EXPECT_TRUE(fs::exists(run / "project1" / "project1.dat"));
  EXPECT_TRUE(fs::exists(run / "project2" / "project2.dat"));
  EXPECT_EQ(doc.TabCaptions, (std::vector<std::string>{" p1.bmp", " p2.bmp", " p3.bmp"}));
}

// Answering No keeps the unsaved project and makes CloseProject return false. Answering Yes closes
// it, leaving no project, CurrentProject 0 and no captions.
TEST_F(DocumentTest, ClosingAnUnsavedProjectAsksAndNoKeepsIt) {
  OpenPattern("a.bmp", 10, 10, 1);
  doc.SetPictureUnchanged(false);
  ASSERT_FALSE(doc.State.PictureSaved);
  // The fixture gives this answer to the next message box.
  messages.answer = mrNo;
  EXPECT_FALSE(doc.CloseProject());
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, "File was not saved!: Close without saving ?");
  EXPECT_EQ(messages.boxes[0].buttons, TMsgDlgButtons(mbYes | mbNo));
  EXPECT_EQ(doc.State.ProjectCount, 1);
  EXPECT_TRUE(doc.State.ProjectLoaded);

  messages.answer = mrYes;
  EXPECT_TRUE(doc.CloseProject());
  EXPECT_EQ(doc.State.ProjectCount, 0);
  EXPECT_EQ(doc.State.CurrentProject, 0);
  EXPECT_FALSE(doc.State.ProjectLoaded);
  EXPECT_TRUE(doc.TabCaptions.empty());
}

// The widths are 11 to 14. Tab index 1 is project 2; closing it makes the left neighbour current
// and moves parked 3 and 4 down to 2 and 3 with renamed descriptors, so run/project4 disappears
// and tab index 2 then holds p4.
TEST_F(DocumentTest, ClosingTabTwoOfFourRenumbersTheLaterParkFolders) {
  std::vector<std::string> list;
  for (int i = 1; i <= 4; ++i)
    list.push_back(WritePatternBmp(files / ("p" + std::to_string(i) + ".bmp"), 10 + i, 10, uint8_t(i)).string());
  doc.OpenFileList(list);
  doc.TabPageControlChange(1);
  ASSERT_EQ(doc.State.CurrentProject, 2);
  ASSERT_TRUE(doc.CloseProject());
  EXPECT_TRUE(messages.boxes.empty()) << "a saved project closes without a question";
  EXPECT_EQ(doc.State.ProjectCount, 3);
  EXPECT_EQ(doc.State.CurrentProject, 1) << "the tab to the left";
  EXPECT_EQ(doc.State.PictureWidth, 11);
  EXPECT_EQ(doc.TabCaptions, (std::vector<std::string>{" p1.bmp", " p3.bmp", " p4.bmp"}));
  // Former projects 3 and 4 are now 2 and 3, descriptors renamed with them.
  EXPECT_TRUE(fs::exists(run / "project2" / "project2.dat"));
  EXPECT_TRUE(fs::exists(run / "project3" / "project3.dat"));
  EXPECT_FALSE(fs::exists(run / "project4"));
  doc.TabPageControlChange(2);
  EXPECT_EQ(doc.State.PictureWidth, 14);
  EXPECT_EQ(PictureFileName, (files / "p4.bmp").string());
}

// Project 2, which is current after the open, and project 1 are both marked unsaved.
TEST_F(DocumentTest, CloseAllAsksForEachUnsavedProjectLastTabFirst) {
  std::vector<std::string> list;
  for (int i = 1; i <= 2; ++i)
    list.push_back(WritePatternBmp(files / ("u" + std::to_string(i) + ".bmp"), 10 + i, 10, uint8_t(i)).string());
  doc.OpenFileList(list);
  doc.SetPictureUnchanged(false);  // project 2 changed
  doc.TabPageControlChange(0);
  doc.SetPictureUnchanged(false);  // project 1 changed

  std::vector<std::string> asked;
  // The hook prefixes each question with the current PictureFileName, proving which project was
  // current when asked. It answers No first and Yes after, so u2 is kept, and it remains loaded
  // and unsaved while u1 closes.
  SetMessageHook([&](const std::string& m, TMsgDlgType, TMsgDlgButtons) {
    asked.push_back(PictureFileName + ": " + m);
    return asked.size() == 1 ? mrNo : mrYes;  // keep the first asked (the last tab)
  });
  doc.CloseAll();
  SetMessageHook(nullptr);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], (files / "u2.bmp").string() + ": File was not saved!: Close without saving ?");
  EXPECT_EQ(asked[1], (files / "u1.bmp").string() + ": File was not saved!: Close without saving ?");
  EXPECT_EQ(doc.State.ProjectCount, 1);
  EXPECT_TRUE(doc.State.ProjectLoaded);
  EXPECT_EQ(PictureFileName, (files / "u2.bmp").string()) << "the project the user kept";
  EXPECT_EQ(doc.State.PictureWidth, 12);
  EXPECT_FALSE(doc.State.PictureSaved);
}

// The background is cropped to 5 x 5 with one black pixel and a layer is added. Revert restores
// the 20 x 10 picture as loaded and the full work area, keeps the layer, and records an undo step
// whose file holds the 5 x 5 state.
TEST_F(DocumentTest, RevertBringsBackThePictureAsLoadedAndKeepsTheLayers) {
  OpenPattern("r.bmp", 20, 10, 9);
  doc.State.Background->SetSize(5, 5);  // cropped
  doc.State.Background->SetPixel(1, 1, clBlack);
  doc.PictureSizeChanged();
  doc.State.ImageLayerCount = 1;
  doc.State.ImageLayers[1].Name = "Layer 1";
  TBitmap layer(3, 3, pf32bit);
  doc.Layers.SaveLayerBitmap(1, layer);
  doc.Revert();
  TBitmap expected;
  FillPattern(expected, 20, 10, 9);
  EXPECT_TRUE(SamePixels(*doc.State.Background, expected));
  EXPECT_EQ(doc.State.WorkArea, Rect(0, 0, 20, 10));
  EXPECT_EQ(doc.State.PictureWidth, 20);
  EXPECT_EQ(doc.State.ImageLayerCount, 1) << "layers stay";
  EXPECT_FALSE(doc.State.PictureSaved) << "a revert is a change";
  EXPECT_EQ(doc.State.UndoPosition, 1) << "and can be undone";
  doc.WaitAllUndoSlots();  // the step is written by a writer thread
  TBitmap undo;
  undo.LoadFromFile(run / "$undu1.bmp");
  EXPECT_EQ(undo.Width(), 5);
}

// The revert copy is deleted only after its writer has finished, so the file is surely absent when
// Revert reads it.
TEST_F(DocumentTest, RevertRecordsItsStepBeforeItReadsTheRevertCopy) {
  OpenPattern("gone.bmp", 12, 6, 3);
  doc.WaitInitialSave();
  // Revert must throw, yet still have pushed undo step 1 before the read, and the 12-wide picture
  // must stay.
  fs::remove(run / "$initial.bmp");
  EXPECT_THROW(doc.Revert(), std::exception) << "a revert copy that cannot be read raises";
  EXPECT_EQ(doc.State.UndoPosition, 1) << "the undo step was recorded before the read";
  EXPECT_EQ(doc.State.PictureWidth, 12) << "the picture stays";
}

TEST_F(DocumentTest, ASavedProjectFileOpensAsAProject) {
  // A project file made by hand: a descriptor and the background's BMP image.
  TBitmap background;
  FillPattern(background, 16, 8, 4);
  TMemoryStream image;
  // The .vds holds the background as a BMP stream, and the descriptor's sixth line must equal its
  // byte size.
  BitmapToStream(background, image);
  const fs::path vds = files / "saved.vds";
  image.SaveToFile(vds);
  {
    std::ofstream d(files / "saved.dat", std::ios::binary);
    // The lines in order are format 3, width 16, height 8, DPI 200 and 150, the stream size, then
    // 0 and 1, the latter matching the one text layer read back. That layer's fields start with
    // its text Hello, font Arial and colour 255.
    d << "3\r\n16\r\n8\r\n200\r\n150\r\n" << image.Size() << "\r\n0\r\n1\r\n"
      << "Hello\r\nArial\r\n255\r\n20\r\n0\r\n3\r\n4\r\n0\r\n0\r\n0\r\n0\r\ntrue\r\n";
  }
  std::vector<std::string> list = {vds.string()};
  doc.OpenFileList(list);
  ASSERT_EQ(doc.State.ProjectCount, 1);
  EXPECT_TRUE(SamePixels(*doc.State.Background, background));
  EXPECT_EQ(doc.State.PictureDPI, (TPictureDPI{200, 150}));
  EXPECT_EQ(doc.State.TextLayerCount, 1);
  EXPECT_EQ(doc.State.TextLayers[1].Text, "Hello");
  EXPECT_EQ(doc.State.TextLayers[1].Color, TColor(255));
  EXPECT_EQ(doc.TabCaptions, std::vector<std::string>{" saved.vds"});
  EXPECT_TRUE(doc.State.PictureSaved);
}

// A picture or project read from a file is fitted into the view; a parked
// one comes back at the zoom it was parked with, whichever road restores it.
// No project carries another's layer group.
TEST_F(DocumentTest, OnlyWhatIsReadFromAFileIsFittedAndNoGroupFollowsIntoAnotherProject) {
  // Counts the FitNewPicture calls, one for each picture or project read from a file.
  struct TFitCounter : TDocumentView {
    int Fits = 0;
    void FitNewPicture() override { ++Fits; }
  } view;
  doc.View = &view;
  OpenPattern("first.bmp", 30, 20, 1);
  // A layer group set on the first project must be cleared when the second one opens.
  doc.State.LayerGroup = {1, 2};
  OpenPattern("second.bmp", 40, 10, 2);
  EXPECT_EQ(view.Fits, 2) << "each opened picture is fitted";
  EXPECT_TRUE(doc.State.LayerGroup.empty()) << "the first picture's group does not act on the second";
  // A zoom of 3 set on project 2 must survive being parked and restored through the two tab
  // changes, with no fit.
  doc.State.ZoomFactor = 3;
  doc.TabPageControlChange(0);
  EXPECT_EQ(view.Fits, 2) << "a tab change restores without a fit";
  doc.TabPageControlChange(1);
  EXPECT_EQ(view.Fits, 2);
  EXPECT_EQ(doc.State.ZoomFactor, 3.0);
  // Closing project 2 brings project 1 back without a fit. SaveProject then writes it as kept.vds,
  // and reading that back counts the third fit.
  ASSERT_TRUE(doc.CloseProject());
  EXPECT_EQ(view.Fits, 2) << "closing a tab restores its neighbour without a fit";
  const fs::path vds = files / "kept.vds";
  ASSERT_TRUE(doc.SaveProject(vds.string()));
  std::vector<std::string> list = {vds.string()};
  doc.OpenFileList(list);
  EXPECT_EQ(doc.State.ProjectCount, 2);
  EXPECT_EQ(view.Fits, 3) << "a project read from its file is fitted";
  doc.View = nullptr;
}

// A project whose descriptor cannot be read, or was written by a newer
// program, opens as a tab with the picture that says so (after the newer
// program's message); the project that was open is parked first.
TEST_F(DocumentTest, AProjectWhoseDescriptorCannotBeReadOpensAsTheCouldntOpenPicture) {
  // The cases cover no descriptor, a descriptor with words instead of numbers, an empty one, and
  // format 4 marked as newer.
  const struct {
    const char* name;
    const char* descriptor;  // nullptr: none
    bool newer;
  } cases[] = {
      {"nodat", nullptr, false},
      {"words", "three\r\n16\r\n8\r\n", false},
      {"empty", "", false},
      {"newer", "4\r\n16\r\n8\r\n", true},
  };
  OpenPattern("first.bmp", 12, 8, 3);
  int tabs = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path vds = files / (std::string(c.name) + ".vds");
    // The .vds holds just "x"; the cases differ only in their .dat file.
    std::ofstream(vds) << "x";
    if (c.descriptor) std::ofstream(files / (std::string(c.name) + ".dat"), std::ios::binary) << c.descriptor;
    messages.boxes.clear();
    std::vector<std::string> list = {vds.string()};
    doc.OpenFileList(list);
    // Each case adds one tab and parks the project before it as project(tabs-1).
    ASSERT_EQ(doc.State.ProjectCount, ++tabs);
    EXPECT_TRUE(fs::exists(run / ("project" + std::to_string(tabs - 1)) / ("project" + std::to_string(tabs - 1) + ".dat")))
        << "the previous project was not parked";
    // The picture that stands in for a failed open is 500 x 500. Somewhere in rows 30 to 49 of its
    // first 200 columns there is a pixel that is not white, where the name is written.
    EXPECT_EQ(doc.State.PictureWidth, 500);
    EXPECT_EQ(doc.State.PictureHeight, 500);
    bool written = false;
    for (int y = 30; y < 50 && !written; ++y)
      for (int x = 0; x < 200 && !written; ++x) written = doc.State.Background->GetPixel(x, y) != clWhite;
    EXPECT_TRUE(written) << "the file's name is written on it";
    EXPECT_EQ(doc.TabCaptions.back(), TabCaptionFor(vds.string()));
    EXPECT_EQ(PictureFileName, vds.string());
    if (c.newer) {
      ASSERT_EQ(messages.boxes.size(), 1u);
      EXPECT_EQ(messages.boxes[0].text, kNewerProjectMessage);
      EXPECT_EQ(messages.boxes[0].type, mtInformation);
    } else {
      EXPECT_TRUE(messages.boxes.empty()) << messages.boxes[0].text;
    }
  }
}

// A pair whose descriptor reads but whose picture file is missing or shorter
// than it says is refused before anything changes: the error leaves.
TEST_F(DocumentTest, AProjectWhosePicturesCannotBeReadLeavesWithItsErrorAndChangesNothing) {
  // The picture already open must come through both failures unchanged and unparked.
  OpenPattern("first.bmp", 12, 8, 3);
  TBitmap background;
  FillPattern(background, 16, 8, 2);
  const fs::path cut = files / "cut.vds";
  background.SaveToFile(cut);
  // Ten bytes are cut from the BMP while the descriptor declares the uncut size, so cut.vds is
  // shorter than stated. gone.dat has a descriptor but no gone.vds beside it.
  fs::resize_file(cut, fs::file_size(cut) - 10);
  const std::string descriptor = "3\r\n16\r\n8\r\n72\r\n72\r\n" + std::to_string(fs::file_size(cut) + 10) +
                                 "\r\n0\r\n0\r\n";
  std::ofstream(files / "cut.dat", std::ios::binary) << descriptor;
  std::ofstream(files / "gone.dat", std::ios::binary) << descriptor;
  for (const char* name : {"cut.vds", "gone.vds"}) {
    std::vector<std::string> list = {(files / name).string()};
    if (std::string(name) == "gone.vds") {
      // The list passes over a name that is no file: the drop and the dialog
      // take it directly.
      EXPECT_THROW(doc.OpenProjectAsNewTab(list[0]), std::exception) << name;
    } else {
      EXPECT_THROW(doc.OpenFileList(list), std::exception) << name;
    }
    // Both failures throw with nothing changed: still one project, the 12-wide picture, and
    // nothing parked.
    EXPECT_EQ(doc.State.ProjectCount, 1) << name;
    EXPECT_TRUE(doc.State.ProjectLoaded) << name;
    EXPECT_EQ(doc.State.PictureWidth, 12) << name;
    EXPECT_FALSE(fs::exists(run / "project1")) << name;
  }
}

// Text with a line break and a backslash, a font with a space in its name, and an angle must all
// come back identical after park and restore.
TEST_F(DocumentTest, TextLayersSurviveParkingLineBreaksIncluded) {
  OpenPattern("t.bmp", 10, 10, 1);
  doc.State.TextLayerCount = 1;
  doc.State.TextLayers[1].Text = "two\nlines \\ here";
  doc.State.TextLayers[1].FontName = "DejaVu Sans";
  doc.State.TextLayers[1].Angle = 45;
  OpenPattern("u.bmp", 10, 10, 2);
  doc.TabPageControlChange(0);
  ASSERT_EQ(doc.State.TextLayerCount, 1);
  EXPECT_EQ(doc.State.TextLayers[1].Text, "two\nlines \\ here");
  EXPECT_EQ(doc.State.TextLayers[1].FontName, "DejaVu Sans");
  EXPECT_EQ(doc.State.TextLayers[1].Angle, 45);
}

// JPEG is lossy, so the revert copy is compared with the loaded background rather than with the
// pattern.
TEST_F(DocumentTest, AJpegOpensAsAProjectWithItsRevertCopy) {
  TBitmap picture;
  FillPattern(picture, 24, 16, 60);
  const fs::path file = files / "photo.jpg";
  ASSERT_TRUE(SaveBitmapByExtension(picture, file.string(), 90, false, false, false, 24));
  std::vector<std::string> list = {file.string()};
  doc.OpenFileList(list);
  ASSERT_TRUE(messages.boxes.empty()) << messages.boxes[0].text;
  ASSERT_EQ(doc.State.ProjectCount, 1);
  EXPECT_EQ(doc.State.PictureWidth, 24);
  EXPECT_EQ(doc.State.PictureHeight, 16);
  EXPECT_EQ(doc.TabCaptions, std::vector<std::string>{" photo.jpg"});
  doc.WaitInitialSave();
  TBitmap initial;
  initial.LoadFromFile(run / "$initial.bmp");
  EXPECT_TRUE(SamePixels(initial, *doc.State.Background));
}

}  // namespace
