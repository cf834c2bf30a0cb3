/*
 * Checks the thumbnail browser's grid layout, scroll bar arithmetic, mouse and key handling,
 * selection, check and rotation marks, filtering, sorting, list upkeep and Picture Info window
 * placement. Helpers build items the way a scan does, send real Qt key, mouse and wheel events,
 * and read names back in list or selection order. Items added with Add are not laid out until
 * SortAndFilter and UpdateView(true) run, which Fill does. The fixture gives each test a new 484
 * by 400 browser under one style, and tests whose worked numbers assume a 14-pixel scroll bar
 * assert that first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QUrl>
#include <QWheelEvent>

#include "browser/thumbs_browser.h"
#include "browser_fixtures.h"
#include "common/test_support.h"
#include "platform/ui/window_placement.h"

namespace fs = std::filesystem;
using namespace browsertest;

namespace {

// Items as a loader's scan makes them: from the template, with file facts and
// a made picture.
TThumbEx* Add(TThumbsBrowser& b, const std::string& name, int64_t size = 1000, double date = 0) {
  b.UpdateTemplate();
  // Appends at the end of the full list; the item is neither sorted nor shown until SortAndFilter
  // runs.
  TThumbEx* t = b.InsertThumb(b.ThumbCount());
  t->SetFileName(name);
  t->FFileSize = size;
  t->FFileDate = date;
  auto picture = Solid(100, 75, {200, 60, 60});
  t->AssignPicture(picture.get());
  t->FLoaded = 1;
  t->BuildCaptions();
  return t;
}

// Names run p100.jpg, p101.jpg and on, so name order equals insertion order; for count 3 the paths
// are /pics/p100.jpg to /pics/p102.jpg. Sorting by the current type and a forced view update leave
// layout and scroll values ready to read.
void Fill(TThumbsBrowser& b, int count) {
  for (int i = 0; i < count; ++i) Add(b, "/pics/p" + std::to_string(100 + i) + ".jpg");
  b.SortAndFilter(b.SortType());
  b.UpdateView(true);
}

// FFileName holds the name without its folder, as the expectations show; every item is listed in
// list order, hidden ones included.
std::vector<std::string> Names(const TThumbsBrowser& b) {
  std::vector<std::string> out;
  for (int i = 0; i < b.ThumbCount(); ++i) out.push_back(b.GetThumb(i)->FFileName);
  return out;
}

// Lists in the selection's own order, which follows the clicks rather than the grid: a Ctrl-click
// on item 0 after item 1 gives p101 then p100.
std::vector<std::string> SelectedNames(const TThumbsBrowser& b) {
  std::vector<std::string> out;
  for (int i = 0; i < b.SelectedCount(); ++i) out.push_back(b.GetSelectedThumb(i)->FFileName);
  return out;
}

// Only a press is sent and no release follows, so the modifiers in m are all the widget sees of
// the keyboard.
void Key(QWidget& w, int key, Qt::KeyboardModifiers m = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, m);
  QApplication::sendEvent(&w, &press);
}

void Mouse(QWidget& w, QEvent::Type type, QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier,
           Qt::MouseButton button = Qt::LeftButton) {
  // A release holds no button any more; a press or a move still holds it, which is how a drag
  // reads.
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  // A move reports no button of its own, only the held one; the global point is mapped from the
  // widget so the two positions agree.
  QMouseEvent e(type, QPointF(p), QPointF(w.mapToGlobal(p)), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                m);
  QApplication::sendEvent(&w, &e);
}

class BrowserTest : public ::testing::Test {
 protected:
  // A fresh browser per test, so no selection, filter or scroll state crosses from one test to the
  // next.
  void SetUp() override {
    browser = std::make_unique<TThumbsBrowser>();
    // One style everywhere, so that the scroll bar has the same size.
    style.reset(QStyleFactory::create("Fusion"));
    browser->setStyle(style.get());
    browser->resize(484, 400);
    // Read from the style actually in use; tests whose numbers assume 14 assert this first instead
    // of failing on every value.
    extent = browser->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  }
  // The middle of shown item i's picture, in control coordinates.
  QPoint Centre(int i) const { return {browser->ItemLeft(60, i), browser->ItemTop(60, i)}; }
  // A left click through the mouse events: the press takes the Shift and Ctrl
  // state, the release clicks.
  void Click(int i, Qt::KeyboardModifiers m = Qt::NoModifier) {
    const QPoint p = Centre(i);
    Mouse(*browser, QEvent::MouseButtonPress, p, m);
    Mouse(*browser, QEvent::MouseButtonRelease, p, m);
  }
  // Declared before the browser, and members are destroyed in reverse order, so the browser goes
  // first and never outlives the style it was given.
  std::unique_ptr<QStyle> style;
  std::unique_ptr<TThumbsBrowser> browser;
  int extent = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// Layout and scrolling.

TEST_F(BrowserTest, ThreeColumnsCentredInA484PixelBuffer) {
  // Worked: 484 / 132 gives 3 columns using 396 pixels, and the spare 88 is split into a
  // LeftOffset of 44. Item 2's left is then two cells, 264, plus its spacing of 6 plus 44, that is
  // 314; its top is the spacing, 6.
  Fill(*browser, 3);
  const TThumbsLayout& l = browser->Layout();
  EXPECT_FALSE(browser->ScrollBarShown()) << "three items fit";
  EXPECT_EQ(l.BufferWidth, 484);
  EXPECT_EQ(l.BufferHeight, 400);
  EXPECT_EQ(l.CellWidth, 132) << "item cell 120 plus 6 on both sides";
  EXPECT_EQ(l.CellHeight, 132);
  EXPECT_EQ(l.Columns, 3);
  EXPECT_EQ(l.Rows, 1);
  EXPECT_EQ(l.LeftOffset, 44);
  EXPECT_EQ(browser->Scroll().Position, browser->Scroll().Min);
  EXPECT_EQ(browser->ItemLeft(0, 2), 2 * 132 + 6 + 44);
  EXPECT_EQ(browser->ItemTop(0, 2), 6);
  EXPECT_EQ(browser->BackBuffer().Width(), 484);
}

TEST_F(BrowserTest, ScrollBarArithmetic) {
  ASSERT_EQ(extent, 14) << "the numbers below are worked out for a 14-pixel bar";
  // The bar takes 14 of 484, leaving 470: still 3 columns, with 74 spare split to 37. Ten rows of
  // 132 make 1320 of content, so the offset runs up to 1320 - 400 = 920. Bar positions run from 14
  // to 386, a track of 372; LargeChange is twice SmallChange here.
  Fill(*browser, 30);
  const TThumbsLayout& l = browser->Layout();
  const TThumbsScroll& s = browser->Scroll();
  ASSERT_TRUE(browser->ScrollBarShown());
  EXPECT_EQ(l.BufferWidth, 470);
  EXPECT_EQ(l.Columns, 3);
  EXPECT_EQ(l.LeftOffset, 37);
  EXPECT_EQ(l.Rows, 10);
  EXPECT_EQ(l.ContentLength, 1320);
  EXPECT_EQ(l.MaxScrollOffset, 920);
  EXPECT_EQ(s.Min, 14);
  EXPECT_EQ(s.Max, 386);
  EXPECT_EQ(s.PageSize, 112) << "trunc(372 / (10 / (400 / 132)))";
  EXPECT_EQ(s.SmallChange, 37) << "round(132 / 1320 x 372)";
  EXPECT_EQ(s.LargeChange, 74);
}

TEST_F(BrowserTest, KeysAndWheelScrollAndStopAtTheEnds) {
  ASSERT_EQ(extent, 14);
  Fill(*browser, 30);
  const TThumbsScroll& s = browser->Scroll();
  const TThumbsLayout& l = browser->Layout();
  // Expected bar position, pixel offset and first shown item after each key; each step starts from
  // where the previous one left the view.
  struct Step {
    int key;
    int position, offset, firstVisible;
  };
  // Down adds SmallChange, 37; PageDown adds LargeChange, 74, giving 125 and an offset of
  // round(111 / 372 x 1320) = 394, inside row 2, so item 6 is first. End's offset of 919 lies in
  // row 6, so item 18 is first.
  const Step steps[] = {
      {Qt::Key_Down, 51, 131, 0},      // round(37 / 372 x 1320)
      {Qt::Key_PageDown, 125, 394, 6},
      {Qt::Key_End, 273, 919, 18},     // clamped: 14 + round(920 / 1320 x 372)
      {Qt::Key_Down, 273, 919, 18},    // 310 is past it again
      {Qt::Key_Home, 14, 0, 0},
      {Qt::Key_Up, 14, 0, 0},          // not before the start
      {Qt::Key_PageUp, 14, 0, 0},
  };
  for (const Step& st : steps) {
    Key(*browser, st.key);
    EXPECT_EQ(s.Position, st.position) << "key " << st.key;
    EXPECT_EQ(l.ScrollOffset, st.offset) << "key " << st.key;
    EXPECT_EQ(l.FirstVisible, st.firstVisible) << "key " << st.key;
  }
  // Back at the top, rows 0 to 3 are at least partly inside 400 pixels, so items 0 to 11 are
  // shown.
  EXPECT_EQ(l.LastVisible, 11);

  // An angle delta of -120 is one notch toward the user; it moves by SmallChange as the Down key
  // did, and +120 undoes it.
  QWheelEvent down(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
  QApplication::sendEvent(browser.get(), &down);
  EXPECT_EQ(s.Position, 51);
  QWheelEvent up(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                 Qt::NoScrollPhase, false);
  QApplication::sendEvent(browser.get(), &up);
  EXPECT_EQ(s.Position, 14);
}

// The scroll bar's own buttons and track: an arrow moves by SmallChange, a
// click on the track by LargeChange (not by the thumb's length, PageSize).
TEST_F(BrowserTest, TheScrollBarsArrowsAndTrackMoveBySmallAndLargeChange) {
  ASSERT_EQ(extent, 14);
  Fill(*browser, 30);
  // The bar is found as the browser's child; the browser's own Scroll state must follow the bar's
  // value after each action.
  QScrollBar* bar = browser->findChild<QScrollBar*>();
  ASSERT_NE(bar, nullptr);
  const TThumbsScroll& s = browser->Scroll();
  struct Step {
    QAbstractSlider::SliderAction action;
    int position;
  };
  // From 14: +37 to 51, +74 to 125 and 199, -74 back to 125, then -37 to 88.
  const Step steps[] = {
      {QAbstractSlider::SliderSingleStepAdd, 51},  // + 37
      {QAbstractSlider::SliderPageStepAdd, 125},   // + 74
      {QAbstractSlider::SliderPageStepAdd, 199},
      {QAbstractSlider::SliderPageStepSub, 125},
      {QAbstractSlider::SliderSingleStepSub, 88},
  };
  for (const Step& st : steps) {
    bar->triggerAction(st.action);
    EXPECT_EQ(s.Position, st.position) << "action " << st.action;
    EXPECT_EQ(bar->value(), st.position) << "action " << st.action;
  }
}

TEST_F(BrowserTest, WheelDoesNothingWhenEverythingFits) {
  // Three items fit, so no bar is shown and a wheel notch must leave offset and position at their
  // start.
  Fill(*browser, 3);
  QWheelEvent down(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
  QApplication::sendEvent(browser.get(), &down);
  EXPECT_EQ(browser->Layout().ScrollOffset, 0);
  EXPECT_EQ(browser->Scroll().Position, browser->Scroll().Min);
}

TEST_F(BrowserTest, ScrollToThumbBringsItsRowUpAndStopsAtTheLast) {
  ASSERT_EQ(extent, 14);
  // A browser of its own with nothing in it; it is compared with its own Min, since it was not
  // given the fixture's style.
  TThumbsBrowser empty;
  empty.resize(484, 400);
  empty.ScrollToThumb(5);
  EXPECT_EQ(empty.Scroll().Position, empty.Scroll().Min) << "nothing shown: nothing moves";

  Fill(*browser, 30);
  // Row 2 starts at 264; the bar's steps land on 14 + round(74.4) = 88, that is
  // round(74 / 372 x 1320) = 263: the row's top pixel is in view.
  browser->ScrollToThumb(6);
  EXPECT_EQ(browser->Layout().ScrollOffset, 263);
  // ItemTop subtracts the offset: 264 + 6 spacing - 263 = 7.
  EXPECT_EQ(browser->ItemTop(0, 6), 7);
  // An index past the end goes to the last item, whose row needs the full end offset of 919; a
  // negative one goes to the top.
  browser->ScrollToThumb(1000);
  EXPECT_EQ(browser->Layout().ScrollOffset, 919);
  EXPECT_EQ(browser->Layout().LastVisible, 29) << "the last item is in view";
  browser->ScrollToThumb(-3);
  EXPECT_EQ(browser->Layout().ScrollOffset, 0);
}

// Clearing keeps the scroll position: the next pictures open where the last
// ones were left, unless they fit, which brings them to the top.
TEST_F(BrowserTest, ClearingKeepsTheScrollPositionForTheNextPictures) {
  Fill(*browser, 30);
  browser->ScrollToThumb(1000);
  const int offset = browser->Layout().ScrollOffset;
  ASSERT_GT(offset, 0);
  browser->ClearThumbs();
  EXPECT_FALSE(browser->ScrollBarShown()) << "nothing shown: the bar is hidden";
  Fill(*browser, 30);
  EXPECT_EQ(browser->Layout().ScrollOffset, offset) << "the next pictures open where the last ones were left";
  EXPECT_GT(browser->Layout().FirstVisible, 0);
  browser->ClearThumbs();
  Fill(*browser, 3);
  EXPECT_FALSE(browser->ScrollBarShown());
  EXPECT_EQ(browser->Scroll().Position, browser->Scroll().Min) << "pictures that fit start at the top";
}

TEST_F(BrowserTest, PositionsAndCellsAgree) {
  Fill(*browser, 30);
  // One Down key scrolls by 131 pixels, so the checks below run with a non-zero offset that the
  // position maths must undo.
  Key(*browser, Qt::Key_Down);
  for (int i : {3, 4, 5, 10, 14}) {
    const QPoint c = Centre(i);
    EXPECT_EQ(browser->IndexAtPos(c.x(), c.y()), i);
    // ItemLocalX and ItemLocalY undo ItemLeft and ItemTop: the centre maps back to 60, 60 inside
    // item i.
    EXPECT_EQ(browser->ItemLocalX(c.x(), i), 60);
    EXPECT_EQ(browser->ItemLocalY(c.y(), i), 60);
  }
  // With the offset added back, the content y is 2005, past the 1320 of content; x 5 is in column
  // 0, so the answer is the last row's first item, 9 x 3 = 27.
  EXPECT_EQ(browser->IndexAtPos(5, 5 - browser->Layout().ScrollOffset + 2000), 27)
      << "below the last row: clamped to the last row";
  EXPECT_EQ(browser->IndexAtPos(Centre(4).x(), -browser->Layout().ScrollOffset - 300), -1)
      << "above the first row, where a release dragged off the control lands";
  // A browser with no items answers -1 anywhere.
  TThumbsBrowser empty;
  EXPECT_EQ(empty.IndexAtPos(10, 10), -1);
}

TEST_F(BrowserTest, PaintingDrawsFramesWhereTheCellsAre) {
  // Item 4 is selected, so its frame uses the selected colour; the pixel 2 in from each item's
  // corner lies on the frame, and 3 pixels left of the item lies in the white spacing.
  Fill(*browser, 6);
  browser->SelectThumb(4);
  const TBitmap& buffer = browser->BackBuffer();
  for (int i = 0; i < 6; ++i) {
    const int x = browser->ItemLeft(2, i), y = browser->ItemTop(2, i);
    const TColor expected = i == 4 ? browser->ThumbsFrameSelectedColor() : browser->ThumbsFrameColor();
    EXPECT_EQ(buffer.GetPixel(x, y), expected) << "item " << i;
    EXPECT_EQ(buffer.GetPixel(browser->ItemLeft(-3, i), y), clWhite) << "spacing left of item " << i;
  }
}

// ---------------------------------------------------------------------------
// Clicks, checks and marks.

TEST_F(BrowserTest, PlainCtrlAndShiftClicks) {
  // Plain clicks replace the selection, so only the last one, item 2, stays.
  Fill(*browser, 9);
  Click(0);
  Click(2);
  EXPECT_EQ(SelectedNames(*browser), std::vector<std::string>{"p102.jpg"});
  Click(1, Qt::ControlModifier);
  EXPECT_EQ(SelectedNames(*browser), std::vector<std::string>{"p101.jpg"}) << "without MultiSelect Ctrl is plain";

  // With MultiSelect on, a Ctrl-click adds to or removes from the selection and keeps the click
  // order.
  browser->SetMultiSelect(true);
  Click(0, Qt::ControlModifier);
  EXPECT_EQ(SelectedNames(*browser), (std::vector<std::string>{"p101.jpg", "p100.jpg"}));
  Click(1, Qt::ControlModifier);
  EXPECT_EQ(SelectedNames(*browser), std::vector<std::string>{"p100.jpg"}) << "Ctrl-click toggles";

  // A plain click sets the anchor for Shift: Shift-click 5 selects 2 to 5, four items, and
  // Shift-click 3 narrows the range to 2 and 3, with the clicked item as SelectedIndex.
  Click(2);  // anchor
  Click(5, Qt::ShiftModifier);
  EXPECT_EQ(browser->SelectedCount(), 4);
  Click(3, Qt::ShiftModifier);
  EXPECT_EQ(SelectedNames(*browser), (std::vector<std::string>{"p102.jpg", "p103.jpg"}));
  EXPECT_EQ(browser->SelectedIndex(), 3);

  // Letting go of Shift drops the anchor, so the next Shift-click acts on its item alone, and that
  // item becomes the anchor for Shift-click 5, which selects 5 to 7.
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
  QApplication::sendEvent(browser.get(), &release);  // the anchor goes
  Click(7, Qt::ShiftModifier);
  EXPECT_EQ(SelectedNames(*browser), std::vector<std::string>{"p107.jpg"}) << "no anchor: only the item";
  Click(5, Qt::ShiftModifier);
  EXPECT_EQ(browser->SelectedCount(), 3);

  browser->SetMultiSelect(false);
  EXPECT_EQ(browser->SelectedCount(), 0) << "switching MultiSelect off with several selected";
}

TEST_F(BrowserTest, ClickUsesTheKeysOfThePressAndAKeyUpClearsThem) {
  Fill(*browser, 4);
  browser->SetMultiSelect(true);
  Click(0);
  // Ctrl held from the press to the release, but a key let go in between:
  // the click counts as a plain one.
  Mouse(*browser, QEvent::MouseButtonPress, Centre(2), Qt::ControlModifier);
  // A key release, even of A with Ctrl still down, clears the keys kept from the press.
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::ControlModifier);
  QApplication::sendEvent(browser.get(), &release);
  Mouse(*browser, QEvent::MouseButtonRelease, Centre(2), Qt::ControlModifier);
  EXPECT_EQ(SelectedNames(*browser), std::vector<std::string>{"p102.jpg"});
  // Shift pressed on the keyboard after the mouse went down still counts.
  Mouse(*browser, QEvent::MouseButtonPress, Centre(0));
  Key(*browser, Qt::Key_Shift);  // as the keyboard sends it: the event adds Shift itself
  Mouse(*browser, QEvent::MouseButtonRelease, Centre(0), Qt::ShiftModifier);
  EXPECT_EQ(SelectedNames(*browser), (std::vector<std::string>{"p100.jpg", "p101.jpg", "p102.jpg"}));
}

TEST_F(BrowserTest, RealMouseEventsSelectAndDoubleClickIsNoClick) {
  Fill(*browser, 4);
  // Count how often each callback fires.
  int clicked = 0, doubles = 0;
  browser->OnThumbClicked = [&](TThumbEx*) { ++clicked; };
  browser->OnDblClick = [&](TThumbsBrowser*) { ++doubles; };
  Mouse(*browser, QEvent::MouseButtonPress, Centre(1));
  Mouse(*browser, QEvent::MouseButtonRelease, Centre(1));
  EXPECT_EQ(SelectedNames(*browser), std::vector<std::string>{"p101.jpg"});
  EXPECT_EQ(clicked, 1);
  // A double click arrives as its own event type; the release after it must not count as a click,
  // so clicked stays 1.
  Mouse(*browser, QEvent::MouseButtonDblClick, Centre(1));
  Mouse(*browser, QEvent::MouseButtonRelease, Centre(1));
  EXPECT_EQ(doubles, 1);
  EXPECT_EQ(clicked, 1) << "the release of a double click is no click";
  Mouse(*browser, QEvent::MouseButtonPress, Centre(2), Qt::NoModifier, Qt::RightButton);
  Mouse(*browser, QEvent::MouseButtonRelease, Centre(2), Qt::NoModifier, Qt::RightButton);
  EXPECT_EQ(SelectedNames(*browser), std::vector<std::string>{"p101.jpg"}) << "a right click hits nothing";
}

TEST_F(BrowserTest, CheckBoxClickKeepsTheSelection) {
  // Check boxes are switched on before the items are built, and every new item starts checked, as
  // the count of 6 shows.
  browser->SetShowCheckBoxes(true);
  Fill(*browser, 6);
  browser->SetMultiSelect(true);
  Click(0);
  Click(1, Qt::ControlModifier);
  TThumbEx* checkedItem = nullptr;
  browser->OnThumbCheckClicked = [&](TThumbEx* t) { checkedItem = t; };
  TThumbEx* item = browser->GetShownThumb(4);
  ASSERT_EQ(item->FChecked, 1);
  ASSERT_EQ(browser->CheckedCount(), 6);
  // FCheckRect is in the item's own coordinates; ItemLeft and ItemTop turn a point 2 inside it
  // into control coordinates for HandleClick.
  const TRect& r = item->FCheckRect;
  browser->HandleClick(TThumbButton::Left, Qt::NoModifier, browser->ItemLeft(r.Left + 2, 4),
                       browser->ItemTop(r.Top + 2, 4));
  EXPECT_EQ(item->FChecked, 0);
  EXPECT_EQ(browser->CheckedCount(), 5);
  EXPECT_EQ(checkedItem, item);
  EXPECT_EQ(SelectedNames(*browser), (std::vector<std::string>{"p100.jpg", "p101.jpg"}));
  // CheckAll(1) checks every item again, restoring the count.
  browser->CheckAll(1);
  EXPECT_EQ(browser->CheckedCount(), 6);
}

TEST_F(BrowserTest, RotateButtonsSetAndClearMarks) {
  browser->SetShowRotateButtons(true);
  Fill(*browser, 4);
  TThumbEx* item = browser->GetShownThumb(2);
  // Clicks 3 pixels inside a button rectangle of item 2, converted from item to control
  // coordinates.
  auto clickAt = [&](const TRect& r) {
    browser->HandleClick(TThumbButton::Left, Qt::NoModifier, browser->ItemLeft(r.Left + 3, 2),
                         browser->ItemTop(r.Top + 3, 2));
  };
  // Marks cycle: left sets clockwise and left again clears; right sets counter-clockwise, and left
  // then turns it to clockwise without adding a second entry to the marked list.
  clickAt(item->FLeftButtonRect);
  EXPECT_EQ(item->FRotation, kMarkClockwise);
  EXPECT_EQ(browser->RotationMarkedCount(), 1);
  clickAt(item->FLeftButtonRect);
  EXPECT_EQ(item->FRotation, kMarkNone);
  EXPECT_EQ(browser->RotationMarkedCount(), 0);
  clickAt(item->FRightButtonRect);
  EXPECT_EQ(item->FRotation, kMarkCounterClockwise);
  clickAt(item->FLeftButtonRect);
  EXPECT_EQ(item->FRotation, kMarkClockwise);
  EXPECT_EQ(browser->RotationMarkedCount(), 1) << "a changed mark is listed once";
}

// ---------------------------------------------------------------------------
// Moving items inside the grid.

TEST_F(BrowserTest, DropOnTheLastItemGoesBeforeOrAfterIt) {
  // At 900 pixels six cells of 132 fit in a row, so all five items share one row and a drop
  // depends only on x within the target.
  browser->resize(900, 400);
  for (const char* n : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}) Add(*browser, std::string("/p/") + n);
  browser->SortAndFilter(stNameA);
  browser->UpdateView(true);
  Click(1);
  const int last = 4;
  // x 20 is in the left half of item 4's 120-pixel picture, so b goes before e; x 100 is in the
  // right half.
  browser->MoveSelectedThumbs(Qt::NoModifier, {browser->ItemLeft(20, last), browser->ItemTop(60, last)});
  EXPECT_EQ(Names(*browser), (std::vector<std::string>{"a.jpg", "c.jpg", "d.jpg", "b.jpg", "e.jpg"}))
      << "left half of the last item: before it";
  EXPECT_EQ(SelectedNames(*browser), std::vector<std::string>{"b.jpg"}) << "the moved item stays selected";
  // The view is laid out again after each move, so ItemLeft and ItemTop describe the new order
  // before the next drop.
  browser->UpdateView(true);
  browser->MoveSelectedThumbs(Qt::NoModifier, {browser->ItemLeft(100, last), browser->ItemTop(60, last)});
  EXPECT_EQ(Names(*browser), (std::vector<std::string>{"a.jpg", "c.jpg", "d.jpg", "e.jpg", "b.jpg"}))
      << "right half: after it";
  browser->UpdateView(true);
  // With Ctrl the selected b is copied to before item 0 rather than moved: the list grows to six,
  // the copy becomes the only selected item, and it is checked and shown like the rest.
  browser->MoveSelectedThumbs(Qt::ControlModifier, {browser->ItemLeft(20, 0), browser->ItemTop(60, 0)});
  EXPECT_EQ(Names(*browser), (std::vector<std::string>{"b.jpg", "a.jpg", "c.jpg", "d.jpg", "e.jpg", "b.jpg"}))
      << "Ctrl copies";
  EXPECT_EQ(browser->SelectedCount(), 1);
  EXPECT_EQ(browser->GetSelectedThumb(0), browser->GetThumb(0));
  EXPECT_EQ(browser->CheckedCount(), 6);
  EXPECT_EQ(browser->ShownCount(), 6);
}

TEST_F(BrowserTest, DraggingWithTheMouseMovesTheSelection) {
  browser->resize(900, 400);
  for (const char* n : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) Add(*browser, std::string("/p/") + n);
  browser->SortAndFilter(stNameA);
  browser->UpdateView(true);
  // Press on item 0, a first move of 20 pixels, then a move and release over the right half of
  // item 3, which puts a after d.
  const QPoint from = Centre(0);
  const QPoint to(browser->ItemLeft(100, 3), browser->ItemTop(60, 3));
  Mouse(*browser, QEvent::MouseButtonPress, from);
  Mouse(*browser, QEvent::MouseMove, from + QPoint(20, 0));
  Mouse(*browser, QEvent::MouseMove, to);
  Mouse(*browser, QEvent::MouseButtonRelease, to);
  EXPECT_EQ(Names(*browser), (std::vector<std::string>{"b.jpg", "c.jpg", "d.jpg", "a.jpg"}));
}

TEST_F(BrowserTest, DragDataCarriesFileUrlsInSelectionOrder) {
  Fill(*browser, 4);
  // Item 2 is clicked before item 0, so the URLs come in that order, built from each item's full
  // path.
  browser->SetMultiSelect(true);
  Click(2);
  Click(0, Qt::ControlModifier);
  std::unique_ptr<QMimeData> data(browser->MakeDragData());
  ASSERT_EQ(data->urls().size(), 2);
  EXPECT_EQ(data->urls()[0], QUrl::fromLocalFile("/pics/p102.jpg"));
  EXPECT_EQ(data->urls()[1], QUrl::fromLocalFile("/pics/p100.jpg"));
}

// ---------------------------------------------------------------------------
// Filter, order and list upkeep.

TEST_F(BrowserTest, FilterByExtensionIgnoresCaseAndDropsHiddenSelections) {
  // Sorted by name regardless of case: a.jpg, B.JPG, c.jpeg, d.png. Items 1 and 2, B.JPG and
  // c.jpeg, are selected, c.jpeg last.
  for (const char* n : {"a.jpg", "B.JPG", "c.jpeg", "d.png"}) Add(*browser, std::string("/p/") + n);
  browser->SortAndFilter(stNameA);
  browser->UpdateView(true);
  browser->SetMultiSelect(true);
  Click(1);
  Click(2, Qt::ControlModifier);  // c.jpeg
  // *.jpg matches a.jpg and B.JPG regardless of case but not c.jpeg; c.jpeg was the SelectedIndex,
  // so that falls to -1.
  browser->SetFilter("*.jpg");
  ASSERT_EQ(browser->ShownCount(), 2);
  EXPECT_EQ(browser->GetShownThumb(0)->FFileName, "a.jpg");
  EXPECT_EQ(browser->GetShownThumb(1)->FFileName, "B.JPG");
  EXPECT_EQ(SelectedNames(*browser), std::vector<std::string>{"B.JPG"}) << "hidden items are deselected";
  EXPECT_EQ(browser->SelectedIndex(), -1) << "the item it named is hidden";
  // GetThumb indexes the full list, where c.jpeg is still item 2 with FShown cleared.
  EXPECT_EQ(browser->GetThumb(2)->FShown, 0);
  // *.* shows every item, *.gif none, and a bare jpg without the leading *. none either.
  browser->SetFilter("*.*");
  EXPECT_EQ(browser->ShownCount(), 4);
  EXPECT_EQ(browser->GetThumb(2)->FShown, 1);
  browser->SetFilter("*.gif");
  EXPECT_EQ(browser->ShownCount(), 0);
  browser->SetFilter("jpg");
  EXPECT_EQ(browser->ShownCount(), 0) << "any other pattern hides every item";
  // "*" followed by an item's extension: an item without one matches "*".
  Add(*browser, "/p/README");
  browser->SetFilter("*");
  ASSERT_EQ(browser->ShownCount(), 1);
  EXPECT_EQ(browser->GetShownThumb(0)->FFileName, "README");
}

// A filter by extension frees the view when it is done, even one locked by
// its caller; showing everything leaves the lock as it was.
TEST_F(BrowserTest, FilterByExtensionReleasesTheUpdateLock) {
  // Each case uses a new browser, so the lock that the *.* case leaves held cannot reach the next
  // case.
  struct Case {
    const char* pattern;
    bool drawnAfterwards;
  };
  for (const Case& c : {Case{"*.gif", true}, Case{"*.png", true}, Case{"*.*", false}}) {
    SCOPED_TRACE(c.pattern);
    TThumbsBrowser b;
    // Nine cells in three rows of 132 fit in 400, so there is no bar and the last item laid out is
    // 8.
    b.resize(484, 400);
    Fill(b, 9);
    b.SetFilter("*.bmp");  // nothing shown, drawn as empty
    ASSERT_EQ(b.Layout().LastVisible, -1);
    // The caller's lock is taken before the filter: extension patterns release it, while *.*
    // leaves it held.
    b.BeginUpdate();
    b.ApplyFilter(c.pattern);
    if (c.drawnAfterwards) {
      b.SetFilter("*.jpg");
      EXPECT_EQ(b.Layout().LastVisible, 8) << "the view follows the next filter";
    } else {
      b.UpdateView(true);
      EXPECT_EQ(b.ShownCount(), 9);
      EXPECT_EQ(b.Layout().LastVisible, -1) << "the nine items are not laid out: still locked by the caller";
    }
  }
}

TEST_F(BrowserTest, SortingIsStable) {
  // Sizes hold two pairs of ties, and the dates fall from 10 to 6, so n4 is the oldest.
  const int64_t sizes[] = {30, 10, 20, 10, 30};
  for (int i = 0; i < 5; ++i) Add(*browser, "/p/n" + std::to_string(i) + ".jpg", sizes[i], 10.0 - i);
  // SetSortType sorts at once. Ascending size gives the 10s n1, n3 in insertion order, then 20 n2,
  // then the 30s n0, n4; descending keeps tied items in insertion order too, not reversed.
  browser->SetSortType(stSizeA);
  EXPECT_EQ(Names(*browser), (std::vector<std::string>{"n1.jpg", "n3.jpg", "n2.jpg", "n0.jpg", "n4.jpg"}));
  browser->SetSortType(stSizeD);
  EXPECT_EQ(Names(*browser), (std::vector<std::string>{"n0.jpg", "n4.jpg", "n2.jpg", "n1.jpg", "n3.jpg"}));
  browser->SetSortType(stDateA);
  EXPECT_EQ(Names(*browser), (std::vector<std::string>{"n4.jpg", "n3.jpg", "n2.jpg", "n1.jpg", "n0.jpg"}));
  EXPECT_EQ(browser->GetShownThumb(0)->FFileName, "n4.jpg") << "the shown list follows the order";

  TThumbsBrowser names;
  // Names in two folders with mixed case: A.jpg sorts before a2.JPG and b.jpg regardless of case,
  // and folder descending puts /q first.
  for (const char* n : {"/p/b.jpg", "/p/A.jpg", "/q/c.png", "/p/a2.JPG"}) Add(names, n);
  names.SetSortType(stNameA);
  EXPECT_EQ(Names(names), (std::vector<std::string>{"A.jpg", "a2.JPG", "b.jpg", "c.png"}));
  names.SetSortType(stFolderD);
  EXPECT_EQ(Names(names).front(), "c.png");
  names.SetSortType(stFileTypeA);
  EXPECT_EQ(Names(names), (std::vector<std::string>{"A.jpg", "a2.JPG", "b.jpg", "c.png"}))
      << "equal extensions keep their order";
}

TEST_F(BrowserTest, DeletingKeepsEveryListInStep) {
  // Rotate buttons are on so that item 3 can carry a mark.
  browser->SetShowRotateButtons(true);
  Fill(*browser, 5);
  browser->SetMultiSelect(true);
  // Items 1 and 3 are selected, 3 last; item 3 is marked clockwise; item 0 is unchecked, leaving
  // four checked.
  Click(1);
  Click(3, Qt::ControlModifier);
  browser->SetThumbRotation(3, kMarkClockwise);
  browser->SetThumbChecked(0, 0);
  ASSERT_EQ(browser->SelectedIndex(), 3);

  // Deleting item 3 drops it from the selection, the marked, checked and shown lists, and the
  // SelectedIndex that named it falls to -1; three checked items remain: 1, 2 and 4.
  browser->DeleteThumb(3);
  EXPECT_EQ(SelectedNames(*browser), std::vector<std::string>{"p101.jpg"});
  EXPECT_EQ(browser->SelectedIndex(), -1) << "it pointed at the deleted item";
  EXPECT_EQ(browser->RotationMarkedCount(), 0);
  EXPECT_EQ(browser->CheckedCount(), 3);
  EXPECT_EQ(browser->ShownCount(), 4);
  EXPECT_EQ(browser->ThumbCount(), 4);

  Click(3, Qt::ControlModifier);  // p104, shown index 3
  ASSERT_EQ(browser->SelectedIndex(), 3);
  // Deleting item 0 shifts p104 from shown index 3 to 2, and SelectedIndex moves with it.
  browser->DeleteThumb(0);
  EXPECT_EQ(browser->SelectedIndex(), 2) << "the index follows its item";
  EXPECT_EQ(browser->GetShownThumb(browser->SelectedIndex())->FFileName, "p104.jpg");

  // Out-of-range deletes leave the three items; out-of-range getters return nullptr rather than an
  // item.
  browser->DeleteThumb(-1);
  browser->DeleteThumb(99);
  EXPECT_EQ(browser->ThumbCount(), 3);
  EXPECT_EQ(browser->GetThumb(99), nullptr);
  EXPECT_EQ(browser->GetThumb(-1), nullptr);
  EXPECT_EQ(browser->GetSelectedThumb(5), nullptr);
  EXPECT_EQ(browser->GetShownThumb(3), nullptr);
}

TEST_F(BrowserTest, LookupsByFileName) {
  // An empty browser has no index; file names are then matched on the full path regardless of
  // case.
  EXPECT_EQ(browser->IndexOfFileName("/pics/p100.jpg"), -1);
  Fill(*browser, 5);
  EXPECT_EQ(browser->IndexOfFileName("/PICS/P103.JPG"), 3);
  EXPECT_EQ(browser->FindThumbByFileName("/pics/none.jpg"), nullptr);
  // Selecting by name with true replaces the selection, so only p101 stays after the second call.
  browser->SelectThumbByFileName("/pics/p104.jpg", true);
  EXPECT_EQ(SelectedNames(*browser), std::vector<std::string>{"p104.jpg"});
  browser->SelectThumbByFileName("/pics/p101.jpg", true);
  EXPECT_EQ(SelectedNames(*browser), std::vector<std::string>{"p101.jpg"});
  // Shown item 1, p101, is the first selected item; shown item 2 is not selected. Every item is
  // checked, so checked index 4 equals item index 4.
  EXPECT_EQ(browser->ShownToSelectedIndex(1), 0);
  EXPECT_EQ(browser->ShownToSelectedIndex(2), -1);
  EXPECT_EQ(browser->SelectedToShownIndex(0), 1);
  EXPECT_EQ(browser->ThumbToCheckedIndex(4), 4);
}

TEST_F(BrowserTest, ChangingTheBufferSizeEmptiesTheBrowser) {
  Fill(*browser, 5);
  browser->SetBuffer_ThumbSize(150);
  EXPECT_EQ(browser->ThumbCount(), 0);
  EXPECT_EQ(browser->ShownCount(), 0);
  EXPECT_EQ(browser->SelectedIndex(), -1);
  EXPECT_FALSE(browser->ScrollBarShown());
}

TEST_F(BrowserTest, ThumbSizeChangesTheGrid) {
  Fill(*browser, 6);
  // Worked: size 60 gives an item cell of 80, plus 6 on each side, 92; 484 / 92 = 5.26, so 5
  // columns, and six items in two rows of 92 need no bar.
  browser->SetThumbSize(60);
  EXPECT_EQ(browser->GetThumb(0)->FCellWidth, 80);
  EXPECT_EQ(browser->Layout().CellWidth, 92);
  EXPECT_EQ(browser->Layout().Columns, 5);
}

TEST_F(BrowserTest, RenamedFilesFollowInEveryItem) {
  // Only new.jpg exists on disk, a 40 by 30 picture; old.jpg is added twice, so both items must
  // follow the rename.
  const fs::path dir = testsupport::MakeTempDir("rename");
  auto picture = Quadrants(40, 30);
  ASSERT_TRUE(WriteJpeg(dir / "new.jpg", *picture));
  Add(*browser, (dir / "old.jpg").string());
  Add(*browser, (dir / "other.jpg").string());
  Add(*browser, (dir / "old.jpg").string());
  browser->SortAndFilter(stNameA);
  // Renaming through item 0 renames both old.jpg items and reads the new file's facts, giving
  // width 40.
  browser->ThumbRenamed(0, (dir / "new.jpg").string());
  EXPECT_EQ(Names(*browser), (std::vector<std::string>{"new.jpg", "new.jpg", "other.jpg"}));
  EXPECT_EQ(browser->GetThumb(0)->FPicture_Width, 40) << "file facts read again";
}

// ---------------------------------------------------------------------------
// The Picture Info window.

namespace {
// An info window that records where it is moved and which files it shows, with a fixed 200 by 100
// size; alive counts live instances so the test can see every window destroyed.
struct FakeInfo : IThumbInfoWindow {
  int moves = 0, left = -1, top = -1;
  std::vector<std::string> shown;
  int* alive;
  explicit FakeInfo(int* a) : alive(a) { ++*alive; }
  ~FakeInfo() override { --*alive; }
  int Width() const override { return 200; }
  int Height() const override { return 100; }
  void Move(int l, int t) override { ++moves, left = l, top = t; }
  void ShowFile(int, const std::string& name, int) override { shown.push_back(name); }
};
}  // namespace

TEST_F(BrowserTest, InfoWindowOpensBelowTheItemAndThenFollowsClicks) {
  browser->SetShowInfoButton(true);
  Fill(*browser, 4);
  int alive = 0;
  FakeInfo* info = nullptr;
  // The factory hands the browser each new window and keeps a raw pointer to the latest one for
  // checks.
  SetThumbInfoWindowFactory([&](TThumbsBrowser&) {
    auto w = std::make_unique<FakeInfo>(&alive);
    info = w.get();
    return w;
  });
  browser->ShowThumbInfo(browser->GetShownThumb(1));
  ASSERT_NE(info, nullptr);
  const QPoint origin = browser->mapToGlobal(QPoint(0, 0));
  // Centred under item 1: (120 - 200) / 2 = -40 from its left, kept at 0 or more; the top is 120
  // below the item's top, the height of its cell.
  EXPECT_EQ(info->left, std::max(0, origin.x() + browser->ItemLeft((120 - 200) / 2, 1)));
  EXPECT_EQ(info->top, origin.y() + browser->ItemTop(120, 1));
  // Close, then let queued events run before the next window is opened.
  browser->InfoWindowClosed();
  QApplication::processEvents();
  // A panel along the top of the screen does not push the window down: it is
  // kept on the whole screen only.
  SetScreenAreaOverride(QRect(0, 400, 800, 200));
  browser->ShowThumbInfo(browser->GetShownThumb(1));
  // The override is cleared at once, so later steps and tests see the real screen.
  SetScreenAreaOverride(std::nullopt);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->top, origin.y() + browser->ItemTop(120, 1));
  Click(2);  // with the window open, a click shows the clicked item
  EXPECT_EQ(info->moves, 1) << "placed once";
  // This second window was placed once, then showed p101 on opening and p102 on the click.
  EXPECT_EQ(info->shown, (std::vector<std::string>{"/pics/p101.jpg", "/pics/p102.jpg"}));
  browser->InfoWindowClosed();
  QApplication::processEvents();
  // After the close, every window the factory made is gone.
  EXPECT_EQ(alive, 0);
  // The factory captures this test's locals, so it is removed before they go.
  SetThumbInfoWindowFactory(nullptr);
}

TEST_F(BrowserTest, HorizontalBrowsingLaysOutOneRow) {
  ASSERT_EQ(extent, 14);
  // The width is set before the orientation, then five items go in one row: 5 x 132 = 660 of
  // content, scrolling up to 660 - 400 = 260. No LeftOffset is added, so item 3 starts at 3 x 132
  // + 6.
  browser->resize(400, 400);
  browser->SetBrowsingOrientation(tbo_horz);
  Fill(*browser, 5);
  const TThumbsLayout& l = browser->Layout();
  ASSERT_TRUE(browser->ScrollBarShown()) << "five cells of 132 do not fit in 400";
  EXPECT_EQ(l.Rows, 1);
  EXPECT_EQ(l.Columns, 5);
  EXPECT_EQ(l.BufferHeight, 132) << "one row of cells, not the whole control";
  EXPECT_EQ(l.BufferWidth, 400);
  EXPECT_EQ(l.ContentLength, 660);
  EXPECT_EQ(l.MaxScrollOffset, 260);
  EXPECT_EQ(browser->ItemLeft(0, 3), 3 * 132 + 6);
  EXPECT_EQ(browser->IndexAtPos(3 * 132 + 60, 50), 3);
  // End scrolls to the far right, where the last item is shown and x 399 falls on it.
  Key(*browser, Qt::Key_End);
  EXPECT_EQ(browser->Layout().LastVisible, 4);
  EXPECT_EQ(browser->IndexAtPos(399, 50), 4);
}
