// The curves control and curve files: point editing by code and mouse, the
// tables and their application, the histogram, and files written and read
// back whole (or refused whole).
#include "dialogs/rgb_curves.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <QMouseEvent>
#include <fstream>

#include "common/test_support.h"
#include "platform/exceptions.h"
#include "platform/parallel.h"
#include "platform/text_utils.h"
#include "platform/ui/common_dialogs.h"

namespace {

// Checks TRGBCurves, the curves control, and its curve-file functions by calling them directly. It
// covers the default identity curves, points added, moved and deleted by code and by mouse, and
// the per-channel tables and how they are applied to bitmaps. It also covers the grid, the
// histogram, and the text format, which is read back whole or refused with the sets already read
// kept. Mouse sends one QMouseEvent straight to the widget with no event loop: the button counts
// as changed on press and release, but as held only on press and move. At turns curve units into
// widget pixels, and TLocaleScope pins the default locale where the files' decimal separator
// matters.
void Mouse(QWidget& w, QEvent::Type type, double x, double y, Qt::MouseButton button) {
  const QPointF pos(x, y);
  QMouseEvent e(type, pos, w.mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : button,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), Qt::NoModifier);
  QApplication::sendEvent(&w, &e);
}

// The default locale (and with it the user's decimal separator) for one
// test, restored afterwards.
class TLocaleScope {
 public:
  // old_ is default-constructed before this body runs, which takes the current default locale, so
  // it keeps the locale in force before the change.
  explicit TLocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
  // Runs on any exit from the scope, a failed ASSERT included, so a later test does not inherit
  // the locale.
  ~TLocaleScope() { QLocale::setDefault(old_); }

 private:
  QLocale old_;
};

// The widget point of a curve point.
QPointF At(const TRGBCurves& c, double x, double y) {
  // Curve units run from 0 to 255 upward from the diagram's bottom, while widget y grows downward,
  // so y is measured from the height less the top margin; the mouse tests press on or near given
  // points through this mapping.
  return {c.DiagramLeft() + x * c.XScale(), c.height() - c.DiagramTop() - y * c.YScale()};
}

TEST(RGBCurves, FreshControlHoldsIdentityCurvesAndTables) {
  TRGBCurves c;
  // Channel 0 is the master curve and 1 to 3 are red, green and blue, as the channel tests below
  // use them.
  for (int ch = 0; ch < 4; ++ch) {
    ASSERT_EQ(c.StoredPoints(ch).size(), 2u);
    EXPECT_EQ(c.StoredPoints(ch)[1].x, 255);
  }
  // Only the master and blue tables are checked; each is expected to map i to i for all 256
  // entries.
  TCurveTable m, r, g, b;
  c.GetCurveTables(m, r, g, b);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(m[size_t(i)], i);
    ASSERT_EQ(b[size_t(i)], i);
  }
}

TEST(RGBCurves, AddedPointsAreTakenAsTheyStandAfterTheFirstPoint) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> added;
    std::vector<std::pair<double, double>> points;
  };
  // Every case starts from the two default points (0,0) and (255,255). The first point stays at
  // index 0, and each added point is placed by x among the rest: {-4,3} lands second though it
  // lies left of 0, an x equal to an existing point's goes before it, and coordinates outside
  // 0..255 are kept as given.
  const Case cases[] = {
      {"rising order restored", {{200, 100}, {50, 10}, {128, 200}},
       {{0, 0}, {50, 10}, {128, 200}, {200, 100}, {255, 255}}},
      {"left of the first point: second", {{-4, 3}}, {{0, 0}, {-4, 3}, {255, 255}}},
      {"at the x of a point: before it", {{128, 200}, {128, 3}}, {{0, 0}, {128, 3}, {128, 200}, {255, 255}}},
      {"outside the diagram, unclamped", {{300, -20}}, {{0, 0}, {255, 255}, {300, -20}}},
  };
  for (const Case& c : cases) {
    TRGBCurves curves;
    for (const auto& [x, y] : c.added) curves.AddPoint(x, y);
    std::vector<std::pair<double, double>> got;
    for (const auto& p : curves.CurrentPoints()) got.emplace_back(p.x, p.y);
    EXPECT_EQ(got, c.points) << c.what;
    EXPECT_EQ(curves.StoredPoints(0), curves.CurrentPoints()) << c.what << ": the current set is stored at once";
    TCurveTable m, r, g, b;
    curves.GetCurveTables(m, r, g, b);
    // Even with points out of order or outside the square, the master table's first entry is
    // expected to be 0.
    EXPECT_EQ(m[0], 0) << c.what;
  }
}

TEST(RGBCurves, ThreePointSplineMeetsItsPointsAndTablesClamp) {
  TRGBCurves c;
  // Three points, (0,0), (128,200) and (255,255); the table is expected to pass through each of
  // them.
  c.AddPoint(128, 200);
  TCurveTable m, r, g, b;
  c.GetCurveTables(m, r, g, b);
  EXPECT_EQ(m[128], 200);
  EXPECT_EQ(m[0], 0);
  EXPECT_EQ(m[255], 255);
  EXPECT_GT(m[64], 64) << "the curve bends up between the ends";
  TCurveDSplinevector s;
  // BuildCurveSpline and EvalCurveSplineByte are called on their own here to check the byte
  // results past both ends of x.
  BuildCurveSpline(c.CurrentPoints(), s);
  EXPECT_EQ(EvalCurveSplineByte(s, 300), 255);
  EXPECT_EQ(EvalCurveSplineByte(s, -5), 0);
  // A point above the square gives values above 255 in between: the table clamps.
  c.SetPoint(1, 128, 400);
  c.GetCurveTables(m, r, g, b);
  EXPECT_EQ(m[128], 255);
}

TEST(RGBCurves, ChannelsKeepTheirOwnPointsAndApplyThroughTheMaster) {
  TRGBCurves c;
  // Counts channel switches: 0 to 1, 1 to 3 and 3 back to 0 make the three reports checked below.
  int modes = 0;
  c.OnChangeRGBMode = [&] { ++modes; };
  c.SetChannel(1);  // red: invert
  c.SetPoint(0, 0, 255);
  c.SetPoint(1, 255, 0);
  c.SetChannel(3);  // blue: flat at 100
  c.SetPoint(0, 0, 100);
  c.SetPoint(1, 255, 100);
  c.SetChannel(0);
  EXPECT_EQ(modes, 3);
  EXPECT_EQ(c.CurrentPoints()[0].y, 0) << "the master set is its own";
  // Master halves everything: 0 -> 0, 255 -> 128 (straight line).
  c.SetPoint(1, 255, 128);
  TBitmap bmp(2, 1, pf32bit);
  uint8_t* p = bmp.ScanLine(0);
  // Two 32-bit pixels. In pixel one, blue 10 goes through the flat blue curve to 100, green 20
  // stays 20 and red 30 is inverted to 225, each then going through the master. In pixel two, red
  // 0 is inverted to 255 and halved by the master to 128.
  const uint8_t in[8] = {10, 20, 30, 77, 250, 128, 0, 5};  // blue, green, red, 4th
  std::copy(in, in + 8, p);
  c.ApplyToBitmap(bmp);
  TCurveTable master;
  // The master's own table, built separately, is the reference for the expected bytes.
  c.BuildSplineTable(master, 0);
  p = bmp.ScanLine(0);
  EXPECT_EQ(p[0], master[100]) << "blue through its flat curve, then the master";
  EXPECT_EQ(p[1], master[20]);
  EXPECT_EQ(p[2], master[255 - 30]);
  EXPECT_EQ(p[3], 77) << "the 4th byte is left alone";
  EXPECT_EQ(p[6], master[255]);
  EXPECT_EQ(master[255], 128);
  // The first byte is recorded beforehand, so the check holds whatever a new 8-bit bitmap
  // contains.
  TBitmap eight(2, 2, pf8bit);
  const uint8_t before = eight.ScanLine(0)[0];
  c.ApplyToBitmap(eight);
  EXPECT_EQ(eight.ScanLine(0)[0], before) << "8-bit pictures are not changed";
}

TEST(RGBCurves, DeleteKeepsAtLeastTwoPoints) {
  TRGBCurves c;
  // With only the two default points, the delete is refused.
  c.DeletePoint(0);
  EXPECT_EQ(c.CurrentPoints().size(), 2u);
  c.AddPoint(100, 100);
  // After the add there are three points, (0,0), (100,100) and (255,255); deleting index 0 leaves
  // (100,100) first.
  c.DeletePoint(0);
  ASSERT_EQ(c.CurrentPoints().size(), 2u);
  EXPECT_EQ(c.CurrentPoints()[0].x, 100) << "the first point may go while three remain";
}

TEST(RGBCurves, GridKeepsFiveCaptionedPositionsPerAxis) {
  // Steps worked by hand: Round(64 * size / 255). The corner, the first three
  // lines and the edge are captioned 0, 64, 128, 192, 255; a fourth line that
  // fits before the edge gets no caption of its own.
  const struct {
    int width, height, border;
    std::vector<int> columns, rows;
  } cases[] = {
      // Diagram 177 x 168, steps 44 and 42: a fourth column line at 196.
      {217, 208, 40, {20, 64, 108, 152, 197}, {20, 62, 104, 146, 188}},
      // The Regulations dialog's box: diagram 172 x 163, steps 43 and 41.
      {217, 208, 45, {22, 65, 108, 151, 194}, {22, 63, 104, 145, 185}},
      // Diagram 20 x 9, steps 5 and 2: rows at 22, 24, 26 and 28, one too many.
      {60, 49, 40, {20, 25, 30, 35, 40}, {20, 22, 24, 26, 29}},
  };
  // The diagram starts at half the border (20 for 40, 22 for 45), and its size is the control's
  // less the whole border. In the first case 217 less 40 is 177, so the columns end at 20 + 177 =
  // 197, while lines step by 44 from 20: 64, 108, 152, then 196 uncaptioned, and the edge 197
  // closes the list.
  for (const auto& t : cases) {
    TRGBCurves c;
    c.resize(t.width, t.height);
    c.SetBorderFixed(t.border);
    EXPECT_EQ(c.GridColumns(), t.columns) << t.width << " x " << t.height << ", border " << t.border;
    EXPECT_EQ(c.GridRows(), t.rows) << t.width << " x " << t.height << ", border " << t.border;
  }
}

TEST(RGBCurves, MouseAddsDragsWithinNeighboursAndDeletes) {
  TRGBCurves c;
  c.resize(300, 300);
  c.SetBorderFixed(40);
  int changes = 0;
  c.OnChangeCurve = [&] { ++changes; };
  // Points are now (0,0), (100,100) and (255,255); index 1 is the point the press below grabs.
  c.AddPoint(100, 100);
  // A press 5 units from the point's x grabs it; 6 units away adds a point.
  QPointF near = At(c, 105, 180);
  Mouse(c, QEvent::MouseButtonPress, near.x(), near.y(), Qt::LeftButton);
  // MouseMode is 1 while a point is held and 0 again after release; Selected gives the held
  // point's index.
  EXPECT_EQ(c.MouseMode(), 1);
  EXPECT_EQ(c.Selected(), 1);
  // Drag to the far left: stops one unit right of the first point.
  Mouse(c, QEvent::MouseMove, 0, near.y(), Qt::LeftButton);
  EXPECT_DOUBLE_EQ(c.CurrentPoints()[1].x, 1);
  Mouse(c, QEvent::MouseMove, near.x(), -50, Qt::LeftButton);
  EXPECT_DOUBLE_EQ(c.CurrentPoints()[1].y, 255) << "y clamped to the square";
  Mouse(c, QEvent::MouseButtonRelease, near.x(), -50, Qt::LeftButton);
  EXPECT_EQ(c.MouseMode(), 0);
  // The two moves and the release together are expected to report the curve at least three times.
  EXPECT_GE(changes, 3);
  // The held point was left at the press column, so x 112 lies more than five units from every
  // point, and a press there adds a point rather than grabbing one.
  const QPointF away = At(c, 112, 50);
  // Added and deleted at the press; the curve is reported once, at the release.
  changes = 0;
  Mouse(c, QEvent::MouseButtonPress, away.x(), away.y(), Qt::LeftButton);
  EXPECT_EQ(changes, 0) << "reported at the press";
  Mouse(c, QEvent::MouseButtonRelease, away.x(), away.y(), Qt::LeftButton);
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(c.CurrentPoints().size(), 4u) << "6 units away adds a point";
  EXPECT_DOUBLE_EQ(c.CurrentPoints()[2].x, 112);
  // Right button on a point deletes it.
  Mouse(c, QEvent::MouseButtonPress, away.x(), away.y(), Qt::RightButton);
  EXPECT_EQ(c.CurrentPoints().size(), 3u);
  EXPECT_EQ(changes, 1) << "reported at the press";
  Mouse(c, QEvent::MouseButtonRelease, away.x(), away.y(), Qt::RightButton);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(c.CurrentPoints().size(), 3u);
  // With two points left a right click does nothing.
  c.DeletePoint(1);
  const QPointF end = At(c, 255, 255);
  Mouse(c, QEvent::MouseButtonPress, end.x(), end.y(), Qt::RightButton);
  EXPECT_EQ(c.CurrentPoints().size(), 2u);
  // As a histogram display the control takes no mouse work and reports nothing.
  c.SetSplineMode(false);
  changes = 0;
  const QPointF middle = At(c, 128, 128);
  Mouse(c, QEvent::MouseButtonPress, middle.x(), middle.y(), Qt::LeftButton);
  Mouse(c, QEvent::MouseButtonRelease, middle.x(), middle.y(), Qt::LeftButton);
  EXPECT_EQ(c.CurrentPoints().size(), 2u);
  EXPECT_EQ(changes, 0) << "no curve change from a display";
}

TEST(RGBCurves, AHistogramCountedOnAllCoresEqualsOneCountedOnOne) {
  // 700 x 500 pixels of varied colours: many bands, every pixel counted once.
  TBitmap bmp(700, 500, pf32bit);
  // Each channel's byte follows x and y differently and wraps at 256, so the counts spread over
  // many bins.
  for (int y = 0; y < bmp.Height(); ++y) {
    uint8_t* p = bmp.ScanLine(y);
    for (int x = 0; x < bmp.Width(); ++x, p += 4) {
      p[0] = uint8_t(x * 7 + y);
      p[1] = uint8_t(x ^ y);
      p[2] = uint8_t(y * 3);
      p[3] = 255;
    }
  }
  TRGBCurves all, one;
  // This count runs with the default parallelism; the second runs inside the block holding a
  // TParallelLimit of 1, which ends at the closing brace.
  all.SetHistogramFromBitmap(&bmp);
  {
    TParallelLimit single(1);
    one.SetHistogramFromBitmap(&bmp);
  }
  // There are four histograms, the fourth being luminance; each is expected to sum to the pixel
  // count, 350000.
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(all.Histogram(c), one.Histogram(c)) << "channel " << c;
    uint64_t total = 0;
    for (uint32_t n : all.Histogram(c)) total += n;
    EXPECT_EQ(total, 700u * 500u) << "channel " << c;
  }
}

TEST(RGBCurves, HistogramCountsChannelsAndLuminance) {
  TRGBCurves c;
  TBitmap bmp(4, 1, pf24bit);
  uint8_t* p = bmp.ScanLine(0);
  // 24-bit pixels of three bytes each, with no fourth byte.
  const uint8_t px[12] = {0, 0, 255, 0, 255, 0, 255, 0, 0, 10, 10, 10};  // red, green, blue, grey
  std::copy(px, px + 12, p);
  c.ShowHistogram = true;
  c.SetHistogramFromBitmap(&bmp);
  ASSERT_TRUE(c.HistogramValid());
  EXPECT_EQ(c.Histogram(0)[255], 1u);
  EXPECT_EQ(c.Histogram(0)[0], 2u);
  EXPECT_EQ(c.Histogram(2)[255], 1u);
  EXPECT_EQ(c.Histogram(3)[Round(0.3 * 255)], 1u);  // red: 76.5 rounds to even 76
  EXPECT_EQ(c.Histogram(3)[76], 1u);
  EXPECT_EQ(c.Histogram(3)[153], 1u);
  EXPECT_EQ(c.Histogram(3)[26], 1u);  // blue: 25.5 rounds to 26
  // The grey pixel, 10 in every byte, lands in luminance bin 10.
  EXPECT_EQ(c.Histogram(3)[10], 1u);
  // Bin 0 of channel 0 holds 2, the largest count, and HistogramMax returns it.
  EXPECT_EQ(c.HistogramMax(0), 2u);
  EXPECT_EQ(c.HistogramMean(0), 0u) << "4 / 256";
  // A null bitmap is accepted, and HistogramValid is expected to stay true afterwards.
  c.SetHistogramFromBitmap(nullptr);
  EXPECT_TRUE(c.HistogramValid());
}

TEST(CurveFile, NumbersAreWrittenAndReadWithTheUsersSeparatorOnly) {
  const struct {
    double value;
    char separator;
    const char* text;
  } written[] = {{127.333335876465, '.', "127.333335876465"}, {127.333335876465, ',', "127,333335876465"},
                 {255, ',', "255"}, {0.5, '.', "0.5"}, {-0.25, ',', "-0,25"}, {1e20, '.', "1E20"},
                 {1.5e-5, ',', "0,000015"}};
  // Up to 15 significant digits are written, with trailing zeros dropped; 1e20 comes out with a
  // capital E and no sign, and 1.5e-5 in fixed notation.
  for (const auto& w : written) EXPECT_EQ(FormatCurveNumber(w.value, w.separator), w.text) << w.text;
  const struct {
    const char* text;
    char separator;
    bool ok;
    double value;
  } read[] = {{"12.5", '.', true, 12.5},   {"12,5", ',', true, 12.5},   {"12,5", '.', false, 0},
              {"12.5", ',', false, 0},     {" 7 ", ',', true, 7},       {"-3", '.', true, -3},
              {"+4", ',', true, 4},        {"1E20", ',', true, 1e20},   {"", '.', false, 0},
              {"1.2.3", '.', false, 0},    {"1,2,3", ',', false, 0},    {"x", '.', false, 0},
              {"inf", '.', false, 0},      {"nan", ',', false, 0},      {"1e400", '.', false, 0}};
  // Only the given separator is accepted, along with surrounding spaces and a leading plus. An
  // exponent reads under either separator. An empty text, a second separator, letters, infinity,
  // NaN and a value beyond double range are refused.
  for (const auto& c : read) {
    // Preset so that the value is checked only for the texts expected to parse.
    double v = -99;
    EXPECT_EQ(ParseCurveNumber(c.text, c.separator, v), c.ok) << c.text << " with " << c.separator;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
}

TEST(CurveFile, StringListsHoldOneValueALine) {
  TLocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
  TRGBCurves c;
  c.SetChannel(1);
  c.AddPoint(100, 40);
  // Red gets a third point, and SetPoint then moves it to (100.5, 40.25), the values expected at
  // list entries 12 and 13.
  c.SetPoint(1, 100.5, 40.25);
  TStringList list;
  // A line put there before saving; the count of 28 shows that SaveCurvesToList replaces the
  // list's content rather than appending to it.
  list.Add("left over");
  c.SaveCurvesToList(list);
  const struct {
    int line;
    const char* text;
  } lines[] = {{0, "Vardo Redivivaroz curves"}, {1, "v.1.0"}, {2, "RGB Points"}, {3, "2"},   {7, "255"},
               {8, "RED Points"},              {9, "3"},     {12, "100.5"},     {13, "40.25"}, {16, "GREEN Points"},
               {22, "BLUE Points"},            {27, "255"}};
  // The list holds the header and version, then for each channel a label, a point count, and each
  // point's x and y on entries of their own. The master has 2 + 4 entries from 2, red 2 + 6 from
  // 8, green from 16 and blue from 22: 2 + 6 + 8 + 6 + 6 = 28.
  ASSERT_EQ(list.Count(), 28) << "the list's old line is gone";
  for (const auto& l : lines) EXPECT_EQ(list[l.line], l.text) << l.line;

  // Read back from the list: the red set comes back and the master set is
  // current; a list that is no curve file leaves the curves alone.
  TRGBCurves d;
  ASSERT_TRUE(d.LoadCurvesFromList(list));
  // Loading leaves channel 0 current, whatever channel the saved control had.
  EXPECT_EQ(d.Channel(), 0);
  ASSERT_EQ(d.StoredPoints(1).size(), 3u);
  EXPECT_DOUBLE_EQ(d.StoredPoints(1)[1].x, 100.5);
  EXPECT_DOUBLE_EQ(d.StoredPoints(1)[1].y, 40.25);
  // The header is compared exactly: a change of letter case or a trailing space makes the list no
  // curve file, so LoadCurvesFromList returns false and the red set keeps its two default points.
  for (const char* header : {"vardo redivivaroz curves", "Vardo Redivivaroz curves "}) {
    TStringList other = list;
    other.Put(0, header);
    TRGBCurves e;
    EXPECT_FALSE(e.LoadCurvesFromList(other)) << header;
    EXPECT_EQ(e.StoredPoints(1).size(), 2u) << header;
  }
}

TEST(CurveFile, SavedCurvesReadBackExactly) {
  TLocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
  TRGBCurves c;
  c.AddPoint(64, 90);
  // Values with 15 significant digits, to show they survive writing and reading unchanged.
  c.SetPoint(1, 64.1234567890123, 127.333335876465);
  c.SetChannel(2);
  c.AddPoint(30, 5);
  c.SetChannel(3);
  c.SetPoint(0, 0, 40);
  // Lines end in CR LF, and the master's moved point follows right after its (0,0).
  const std::string text = c.SaveCurvesText();
  EXPECT_TRUE(text.starts_with("Vardo Redivivaroz curves\r\nv.1.0\r\nRGB Points\r\n3\r\n0\r\n0\r\n64.1234567890123\r\n"))
      << text;
  // Channel 2 is green, and its added point (30,5) sits between the defaults.
  EXPECT_NE(text.find("GREEN Points\r\n3\r\n0\r\n0\r\n30\r\n5\r\n255\r\n255\r\n"), std::string::npos);
  TRGBCurves d;
  ASSERT_TRUE(d.LoadCurvesText(text));
  for (int ch = 0; ch < 4; ++ch) {
    ASSERT_EQ(d.StoredPoints(ch).size(), c.StoredPoints(ch).size()) << ch;
    for (size_t i = 0; i < d.StoredPoints(ch).size(); ++i) {
      EXPECT_DOUBLE_EQ(d.StoredPoints(ch)[i].x, c.StoredPoints(ch)[i].x);
      EXPECT_DOUBLE_EQ(d.StoredPoints(ch)[i].y, c.StoredPoints(ch)[i].y);
    }
  }
  EXPECT_EQ(d.Channel(), 0);
  // LF line ends read the same.
  std::string lf;
  // Drops every CR to turn the text into LF-only lines.
  for (char ch : text)
    if (ch != '\r') lf += ch;
  TRGBCurves e;
  ASSERT_TRUE(e.LoadCurvesText(lf));
  EXPECT_DOUBLE_EQ(e.StoredPoints(0)[1].x, 64.1234567890123);
  // Through a file.
  const auto dir = testsupport::MakeTempDir("curves");
  // SaveCurvesToFile and LoadCurvesFromFile take the same text through a file in a temporary
  // directory.
  c.SaveCurvesToFile(dir / "a.vdc");
  TRGBCurves f;
  ASSERT_TRUE(f.LoadCurvesFromFile(dir / "a.vdc"));
  EXPECT_DOUBLE_EQ(f.StoredPoints(3)[0].y, 40);
}

TEST(CurveFile, AUserWithADecimalCommaWritesAndReadsCommas) {
  TRGBCurves c;
  c.AddPoint(64, 90);
  c.SetPoint(1, 64.1234567890123, 127.5);
  std::string pointText, commaText;
  {
    TLocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    // Saved under a decimal point for the check further down.
    pointText = c.SaveCurvesText();
  }
  TLocaleScope german(QLocale(QLocale::German, QLocale::Germany));
  // UserDecimalSeparator follows the default locale set just above.
  ASSERT_EQ(UserDecimalSeparator(), ',');
  commaText = c.SaveCurvesText();
  EXPECT_NE(commaText.find("\r\n64,1234567890123\r\n127,5\r\n"), std::string::npos) << commaText;
  TRGBCurves d;
  ASSERT_TRUE(d.LoadCurvesText(commaText));
  EXPECT_DOUBLE_EQ(d.StoredPoints(0)[1].x, 64.1234567890123);
  EXPECT_DOUBLE_EQ(d.StoredPoints(0)[1].y, 127.5);
  // A file written under a decimal point is no number here.
  try {
    d.LoadCurvesText(pointText);
    ADD_FAILURE() << "a decimal point was read";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'64.1234567890123' is not a valid floating point value");
  }
  // Through a file.
  const auto path = testsupport::MakeTempDir("commacurves") / "c.vdc";
  c.SaveCurvesToFile(path);
  TRGBCurves f;
  ASSERT_TRUE(f.LoadCurvesFromFile(path));
  EXPECT_DOUBLE_EQ(f.StoredPoints(0)[1].x, 64.1234567890123);
}

TEST(CurveFile, BadFilesKeepOnlyTheSetsReadBeforeTheError) {
  TRGBCurves good;
  good.AddPoint(100, 150);
  const std::string text = good.SaveCurvesText();  // 28 lines
  struct Case {
    const char* what;
    std::string text;
    const char* error;  // nullptr: not a curve file, ignored
    size_t setsRead;    // sets taken from the file before the error
  };
  // Replaces the first occurrence of from in the good text, so each case changes one spot.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = text;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  // The good text holds master (0,0), (100,150), (255,255), then identity red, green and blue
  // sets. A bad red count fails after the master, so one set is taken. The first 150 is the
  // master's y, so a bad coordinate takes none. Cutting 12 characters drops the last two values
  // and the line end before them, leaving 26 lines, so green is the last set taken. A count of
  // 99999999 runs past the 28 lines.
  const Case cases[] = {
      {"header in other letter case", replaced("Vardo Redivivaroz curves", "vardo redivivaroz curves"), nullptr, 0},
      {"other version", replaced("v.1.0", "v.2.0"), nullptr, 0},
      {"one line, not the header", "curves\r\n", nullptr, 0},
      {"empty", "", "List index out of bounds (0)", 0},
      {"header alone", "Vardo Redivivaroz curves\r\n", "List index out of bounds (1)", 0},
      {"count not a number", replaced("RED Points\r\n2", "RED Points\r\ntwo"), "'two' is not a valid integer value", 1},
      {"count fractional", replaced("RED Points\r\n2", "RED Points\r\n2.5"), "'2.5' is not a valid integer value", 1},
      {"count huge", replaced("RED Points\r\n2", "RED Points\r\n99999999"), "List index out of bounds (28)", 1},
      {"count zero", replaced("RED Points\r\n2", "RED Points\r\n0"), "Line 12: a curve has at least one point, not 0",
       1},
      {"count negative", replaced("RED Points\r\n2", "RED Points\r\n-3"),
       "Line 12: a curve has at least one point, not -3", 1},
      {"coordinate not a number", replaced("150", "abc"), "'abc' is not a valid floating point value", 0},
      {"cut short", text.substr(0, text.size() - 12), "List index out of bounds (26)", 3},
  };
  for (const Case& c : cases) {
    TRGBCurves target;
    // The target differs from the good file in its master and red sets and has red current, so
    // sets taken from the file and sets left alone can be told apart.
    target.AddPoint(40, 60);
    target.SetChannel(1);
    target.AddPoint(20, 30);
    const TCurveSets before = target.Sets();
    const TCurveDoublePointsarray shown = target.CurrentPoints();
    // A curve file that breaks throws an Exception with the listed message; a text that is no
    // curve file returns false.
    if (c.error) {
      try {
        target.LoadCurvesText(c.text);
        ADD_FAILURE() << c.what << ": no error";
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), c.error) << c.what;
      }
    } else {
      EXPECT_FALSE(target.LoadCurvesText(c.text)) << c.what;
    }
    EXPECT_EQ(target.Channel(), 1) << c.what;
    // CurrentPoints keeps the shown red copy, even when the stored red set was replaced from the
    // file.
    EXPECT_EQ(target.CurrentPoints(), shown) << c.what << ": the shown curve stays";
    for (size_t i = 0; i < 4; ++i)
      EXPECT_EQ(target.StoredPoints(int(i)), i < c.setsRead ? good.StoredPoints(int(i)) : before[i])
          << c.what << ", set " << i;
    // The tables follow the stored sets, also a red set a damaged file replaced.
    TCurveTable m, r, g, b;
    target.GetCurveTables(m, r, g, b);
    // The red table at 20 is 20 once the file's identity red set was taken, and otherwise 30 from
    // the target's own point (20,30).
    EXPECT_EQ(r[20], c.setsRead > 1 ? 20 : 30) << c.what;
  }
  // A file that does not exist makes ReadCurvesFile throw EFOpenError.
  EXPECT_THROW(ReadCurvesFile(testsupport::MakeTempDir("nocurve") / "missing.vdc", '.'), EFOpenError);
}

// The points of a file are taken as they stand, however many and in whatever
// order: a lone point is a curve of 0 everywhere, points that do not rise in
// x are kept (the curve passes over them).
TEST(CurveFile, PointsAreTakenAsTheyStand) {
  const auto file = [](const std::vector<std::vector<double>>& sets) {
    std::string t = "Vardo Redivivaroz curves\r\nv.1.0\r\n";
    const char* labels[] = {"RGB Points", "RED Points", "GREEN Points", "BLUE Points"};
    for (size_t i = 0; i < 4; ++i) {
      // The count line gives the number of points, half the values that follow.
      t += std::string(labels[i]) + "\r\n" + std::to_string(sets[i].size() / 2) + "\r\n";
      for (double v : sets[i]) t += FormatCurveNumber(v, UserDecimalSeparator()) + "\r\n";
    }
    return t;
  };
  const std::vector<double> identity = {0, 0, 255, 255};
  std::vector<double> many;  // 3000 points, more than a megabyte of text with the others
  for (int i = 0; i < 3000; ++i) {
    // Steps of 0.085 keep the 3000th point at 254.915, on the identity line and inside the square.
    many.push_back(i * 0.085);
    many.push_back(i * 0.085);
  }
  TRGBCurves c;
  // The master has one point; red has four, with (50,200) after (100,100); green has two points at
  // x 0; blue has the 3000 identity points.
  ASSERT_TRUE(c.LoadCurvesText(file({{7, 42}, {0, 0, 100, 100, 50, 200, 255, 255}, {0, 0, 0, 90, 255, 255}, many})));
  ASSERT_EQ(c.StoredPoints(0).size(), 1u);
  EXPECT_EQ(c.StoredPoints(0)[0].x, 7);
  EXPECT_EQ(c.StoredPoints(0)[0].y, 42);
  ASSERT_EQ(c.StoredPoints(1).size(), 4u);
  EXPECT_EQ(c.StoredPoints(1)[2].x, 50) << "kept where it stands";
  EXPECT_EQ(c.StoredPoints(2)[1].y, 90);
  EXPECT_EQ(c.StoredPoints(3).size(), 3000u);
  TCurveTable master{}, red{}, green{}, blue{};
  c.GetCurveTables(master, red, green, blue);
  for (int i : {0, 7, 128, 255}) EXPECT_EQ(master[size_t(i)], 0) << i << ": one point is a curve of 0";
  // Red passes through its point (100,100), and the dense identity points keep blue at 200 for
  // 200.
  EXPECT_EQ(red[100], 100);
  EXPECT_EQ(blue[200], 200);
  // The same through a file of more than a megabyte.
  std::vector<double> longer;
  for (int i = 0; i < 40000; ++i) {
    // Steps of 0.006375 end at 39999 × 0.006375 = 254.99, again inside the square.
    longer.push_back(i * 0.006375);
    longer.push_back(i * 0.006375);
  }
  const std::string big = file({identity, longer, longer, identity});
  ASSERT_GT(big.size(), 1024u * 1024u);
  const auto path = testsupport::MakeTempDir("bigcurve") / "big.vdc";
  // Written in binary mode, so the CR LF line ends reach the file as they stand.
  std::ofstream(path, std::ios::binary) << big;
  TRGBCurves d;
  ASSERT_TRUE(d.LoadCurvesFromFile(path));
  EXPECT_EQ(d.StoredPoints(1).size(), 40000u);
  EXPECT_DOUBLE_EQ(d.StoredPoints(2)[39999].x, 39999 * 0.006375);
}

TEST(CurveFile, TheDialogsWriteOverTheChosenFileAndReadItBack) {
  const std::filesystem::path dir = testsupport::MakeTempDir("curvedlg");
  // The name ends in .txt, so the test can see whether .vdc gets appended to it.
  const std::filesystem::path chosen = dir / "tone.txt";  // a name with its own extension
  {
    // An existing file with other content, which the save is expected to replace.
    std::ofstream old(chosen);
    old << "old";
  }
  std::vector<TFileDialogRequest> asked;
  // The hook stands in for the file dialog: it records each request and answers with the chosen
  // path.
  SetFileDialogHook([&](const TFileDialogRequest& r) {
    asked.push_back(r);
    return chosen.string();
  });
  TRGBCurves source;
  source.AddPoint(100, 150);
  source.SaveCurvesFile();
  TRGBCurves target;
  const bool loaded = target.LoadCurvesFile();
  // Cleared before the assertions, since a failing ASSERT returns early and would leave the hook
  // in place for later tests.
  SetFileDialogHook(nullptr);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_TRUE(asked[0].Save);
  EXPECT_FALSE(asked[0].OverwritePrompt) << "an existing file is replaced without a question";
  EXPECT_EQ(asked[0].DefaultExtension, "vdc");
  EXPECT_EQ(asked[0].Filters, (std::vector<std::string>{"Curve files (*.vdc)"}));
  EXPECT_FALSE(asked[1].Save);
  EXPECT_FALSE(std::filesystem::exists(dir / "tone.txt.vdc"));
  EXPECT_TRUE(loaded);
  ASSERT_EQ(target.StoredPoints(0).size(), 3u) << "the chosen file itself was written";
  EXPECT_EQ(target.StoredPoints(0)[1].x, 100);
  EXPECT_EQ(target.StoredPoints(0)[1].y, 150);
  // A file that cannot be read reaches the caller.
  SetFileDialogHook([&](const TFileDialogRequest&) { return (dir / "missing.vdc").string(); });
  EXPECT_THROW(target.LoadCurvesFile(), EFOpenError);
  SetFileDialogHook(nullptr);
}

}  // namespace
