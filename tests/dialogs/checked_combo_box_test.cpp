// The multi-select combo: list text, checks, drop-down placement and closing.
#include "dialogs/checked_combo_box.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QToolButton>
#include <QWidget>
#include <memory>
#include <vector>

#include "dialogs/control_colors.h"
#include "platform/exceptions.h"
#include "platform/ui/message_box.h"

namespace {

// The 34 step names, indexed 0 to 33; the tests rely on their positions, such as 0 for "Rotate 90
// Left", 3 for "Auto Stretch" and 20 for "Natural Sky Tones", and on their comma-joined length
// passing 255 characters.
const char* const kBatchSteps[] = {
    "Rotate 90 Left", "Rotate 90 Right", "Auto Contrast", "Auto Stretch", "Quick Fix", "Auto Colors",
    "Auto White Balance", "Smart Flash Strong", "Smart Flash Normal", "Smart Flash Faint", "Reduce Hilights Strong",
    "Reduce Hilights Normal", "Reduce Hilights Faint", "Smart Contrast", "Smart Decontrast",
    "Smart Exposure Compensation", "Compress Midtones", "Improve by Equalization", "Natural Skin Tones",
    "Natural Green Tones", "Natural Sky Tones", "Remove Luminance Noise", "Remove Chroma Noise", "Remove RGB Noise",
    "Auto Sharpen", "Clarify", "Apply Last PHP Plugin", "Add Watermark", "Convert to Mac Screen",
    "Convert to Pc Screen", "Add Drop Shadow", "Crop", "Resize", "SAVE TO FILE"};
// Indices of "Crop" and "Resize" in kBatchSteps; they must move if an entry is inserted before
// them.
constexpr int kCrop = 31, kResize = 32;

// Builds the item list in kBatchSteps order, so item i of the combo is kBatchSteps[i].
TStringList BatchSteps() {
  TStringList l;
  for (const char* s : kBatchSteps) l.Add(s);
  return l;
}

// Comma-joins every name with no length limit, e.g. "Rotate 90 Left,Rotate 90 Right,..."; the
// SelectAll test compares the combo text with it.
std::string JoinAll() {
  std::string all;
  for (const char* s : kBatchSteps) all += (all.empty() ? "" : ",") + std::string(s);
  return all;
}

// Reads the check from the visible list item, not the combo's own state, so the tests can check
// that the two agree.
bool ListShowsChecked(const TCheckedComboBox& c, int i) {
  return c.CheckList()->item(i)->data(Qt::CheckStateRole).toInt() == Qt::Checked;
}

class CheckedComboTest : public testing::Test {
 protected:
  void SetUp() override {
    // Message boxes are answered and kept.
    SetMessageHook([this](const std::string& m, TMsgDlgType, TMsgDlgButtons) {
      messages.push_back(m);
      return int(mrOk);
    });
    // The combo is created as a child of window, so Qt deletes it with window; combo is only a
    // borrowed pointer.
    window = std::make_unique<QWidget>();
    window->resize(300, 100);
    combo = new TCheckedComboBox(window.get());
    // 200 wide at (10, 10) in a 300 x 100 window, keeping the control's own height; later tests
    // rely on this width and on free room to its right.
    combo->setGeometry(10, 10, 200, combo->height());
    combo->SetItems(BatchSteps());
    // Counts OnChange calls; the tests expect one per real change of the text and none when a call
    // leaves the text as it was.
    combo->OnChange = [this](TCheckedComboBox&) { ++changes; };
  }
  // The hook captures this fixture, so it is removed before the fixture goes away.
  void TearDown() override { SetMessageHook(nullptr); }

  std::unique_ptr<QWidget> window;
  TCheckedComboBox* combo = nullptr;
  int changes = 0;
  std::vector<std::string> messages;
};

TEST_F(CheckedComboTest, CheckingAndUncheckingBuildTheListText) {
  combo->SetItemChecked(kCrop, true);
  combo->SetItemChecked(kResize, true);
  EXPECT_EQ(combo->Text(), "Crop,Resize");
  EXPECT_EQ(combo->Edit()->text().toStdString(), "Crop,Resize");
  EXPECT_EQ(changes, 2);
  combo->SetItemChecked(kCrop, true);
  EXPECT_EQ(changes, 2) << "nothing changed, no event";
  // Unchecking takes the name out again; two checks plus two unchecks give four events.
  combo->SetItemChecked(kCrop, false);
  EXPECT_EQ(combo->Text(), "Resize");
  combo->SetItemChecked(kResize, false);
  EXPECT_EQ(combo->Text(), "");
  EXPECT_EQ(changes, 4);
  EXPECT_EQ(combo->CheckedCount(), 0);

  // The text keeps the order of checking; the run order is the list order.
  combo->SetItemChecked(3, true);
  combo->SetItemChecked(1, true);
  combo->SetItemChecked(20, true);
  combo->SetItemChecked(1, false);
  combo->SetItemChecked(0, true);
  EXPECT_EQ(combo->Text(), "Auto Stretch,Natural Sky Tones,Rotate 90 Left");
  // Only 0, 3 and 20 stay checked, since 1 was checked and then unchecked, and both the combo
  // state and the list must say so.
  for (int i = 0; i < 34; ++i) {
    const bool on = i == 0 || i == 3 || i == 20;
    EXPECT_EQ(combo->GetItemChecked(i), on) << i;
    EXPECT_EQ(ListShowsChecked(*combo, i), on) << i;
  }
}

TEST_F(CheckedComboTest, IndicesOutsideTheItemsAreIgnored) {
  // Both -1 and 34, one past the last of the 34 items, are dropped without text or event.
  combo->SetItemChecked(-1, true);
  combo->SetItemChecked(34, true);
  EXPECT_EQ(combo->Text(), "");
  EXPECT_EQ(changes, 0);
  // Reading a check outside the items: only an index past the last item
  // reads as unchecked; a negative one fails like the plain read.
  combo->SelectAll();
  struct Case {
    int index;
    bool isCheckedThrows;
  };
  for (const Case c : {Case{34, false}, Case{35, false}, Case{1000, false}, Case{-1, true}, Case{-34, true}}) {
    if (c.isCheckedThrows) {
      EXPECT_THROW(combo->IsItemChecked(c.index), EStringListError) << c.index;
    } else {
      EXPECT_FALSE(combo->IsItemChecked(c.index)) << c.index;
    }
    // GetItemChecked throws on every out-of-range index, past the end as well as negative.
    EXPECT_THROW(combo->GetItemChecked(c.index), EStringListError) << c.index;
  }
  // The ends of the range still read normally after the failed reads.
  EXPECT_TRUE(combo->IsItemChecked(0));
  EXPECT_TRUE(combo->IsItemChecked(33));
}

TEST_F(CheckedComboTest, ANameThatWouldReach256CharactersIsRefused) {
  // A first item of n characters, then a 10-character one: the second is
  // added only while n + 10 + 1 stays below 256.
  const struct {
    size_t first;
    bool added;
  } cases[] = {{200, true}, {244, true}, {245, false}, {250, false}};
  // 244 + 10 + 1 = 255 is accepted, while 245 + 10 + 1 = 256 is refused, and so is 250.
  for (const auto& c : cases) {
    TStringList items;
    items.Add(std::string(c.first, 'x'));
    items.Add("0123456789");
    // SetItems clears the checks left by the previous case, so each case starts from an empty
    // text.
    combo->SetItems(items);
    messages.clear();
    combo->SetItemChecked(0, true);
    // Counting restarts after the first check, so changes reflects only the second one.
    changes = 0;
    combo->SetItemChecked(1, true);
    const std::string expected = std::string(c.first, 'x') + (c.added ? ",0123456789" : "");
    EXPECT_EQ(combo->Text(), expected) << c.first;
    EXPECT_EQ(combo->Edit()->text().toStdString(), expected) << c.first;
    EXPECT_EQ(combo->IsItemChecked(1), c.added) << c.first;
    EXPECT_EQ(ListShowsChecked(*combo, 1), c.added) << c.first;
    EXPECT_EQ(combo->CheckedCount(), c.added ? 2 : 1) << c.first;
    EXPECT_EQ(changes, c.added ? 1 : 0) << c.first;
    if (c.added) {
      EXPECT_TRUE(messages.empty()) << c.first;
    } else {
      // A refusal shows exactly one message, kCheckedComboNoRoom, leaves the item unchecked in the
      // combo and in the list, and fires no change event.
      EXPECT_EQ(messages, std::vector<std::string>{kCheckedComboNoRoom}) << c.first;
    }
  }
}

TEST_F(CheckedComboTest, CheckingTheBatchStepsOneByOneStopsWhereTheTextIsFull) {
  std::string expected;
  int refused = 0;
  for (int i = 0; i < 34; ++i) {
    const std::string step = kBatchSteps[i];
    // The test keeps its own copy of the text under the same rule: the name plus its comma must
    // leave the length under 256.
    const bool room = expected.size() + step.size() + 1 < 256;
    combo->SetItemChecked(i, true);
    // A refused step leaves expected as it was; a later, shorter step may still fit, because each
    // step is judged on its own.
    if (room) expected += (expected.empty() ? "" : ",") + step;
    refused += room ? 0 : 1;
    ASSERT_EQ(combo->Text(), expected) << "after checking " << step;
    ASSERT_EQ(combo->IsItemChecked(i), room) << step;
  }
  EXPECT_GT(refused, 0);
  // Exactly one message for each refused step.
  EXPECT_EQ(int(messages.size()), refused);
  EXPECT_EQ(combo->CheckedCount(), 34 - refused);
  EXPECT_LT(combo->Text().size(), 256u);
}

TEST_F(CheckedComboTest, NamesAreAddedAndTakenAsWholeElements) {
  TStringList items;
  // "Smart Flash" is a prefix of "Smart Flash Strong", and items 2 and 3 share the name "Crop", so
  // matching must be by whole element.
  for (const char* s : {"Smart Flash", "Smart Flash Strong", "Crop", "Crop", "Resize"}) items.Add(s);
  combo->SetItems(items);
  combo->SetItemChecked(1, true);
  combo->SetItemChecked(0, true);
  EXPECT_EQ(combo->Text(), "Smart Flash Strong,Smart Flash") << "a name inside another is still added";
  combo->SetItemChecked(2, true);
  changes = 0;
  // Item 3 repeats the name of item 2, which is already in the text.
  combo->SetItemChecked(3, true);
  EXPECT_EQ(combo->Text(), "Smart Flash Strong,Smart Flash,Crop") << "a name already in the text is not added twice";
  EXPECT_FALSE(combo->IsItemChecked(3)) << "the text did not change, so the mark stays off";
  EXPECT_EQ(changes, 0);
  // Taken out from the start, the middle and the end.
  const struct {
    int index;
    const char* text;
  } removals[] = {{0, "Smart Flash Strong,Crop"}, {1, "Crop"}, {2, ""}};
  // Unchecking index 0 removes "Smart Flash" alone and leaves "Smart Flash Strong" intact; indices
  // 1 and 2 then empty the text in turn.
  for (const auto& r : removals) {
    combo->SetItemChecked(r.index, false);
    EXPECT_EQ(combo->Text(), r.text) << r.index;
  }
  // Builds "Resize,Crop,Smart Flash" so that first the middle element and then the last one can be
  // removed.
  combo->SetItemChecked(4, true);
  combo->SetItemChecked(2, true);
  combo->SetItemChecked(0, true);
  combo->SetItemChecked(2, false);
  EXPECT_EQ(combo->Text(), "Resize,Smart Flash") << "the middle element goes with one of its commas";
  combo->SetItemChecked(0, false);
  EXPECT_EQ(combo->Text(), "Resize") << "the last element goes with its comma";
}

TEST_F(CheckedComboTest, SelectAllAndDeSelectAll) {
  combo->SetItemChecked(kResize, true);
  changes = 0;
  // Resize is already checked; SelectAll rebuilds the whole text in list order with a single
  // change event, and unlike single checks it is not held under 256 characters.
  combo->SelectAll();
  EXPECT_EQ(combo->Text(), JoinAll());
  EXPECT_GT(combo->Text().size(), 255u);
  EXPECT_EQ(combo->CheckedCount(), 34);
  EXPECT_EQ(changes, 1);
  // One more event, and afterwards every list item shows unchecked.
  combo->DeSelectAll();
  EXPECT_EQ(combo->Text(), "");
  EXPECT_EQ(combo->CheckedCount(), 0);
  EXPECT_EQ(changes, 2);
  for (int i = 0; i < 34; ++i) EXPECT_FALSE(ListShowsChecked(*combo, i)) << i;
}

TEST_F(CheckedComboTest, NewItemsClearTheChecks) {
  combo->SetItemChecked(2, true);
  TStringList two;
  two.Add("b");
  two.Add("a");
  // Replacing the items drops the check on item 2 along with the text.
  combo->SetItems(two);
  EXPECT_EQ(combo->Text(), "");
  EXPECT_EQ(combo->CheckedCount(), 0);
  EXPECT_EQ(combo->CheckList()->count(), 2);
  // Item 1 is "a"; turning sorting on moves it to index 0, which clears its check.
  combo->SetItemChecked(1, true);
  combo->SetSorted(true);
  EXPECT_EQ(combo->Items()[0], "a");
  EXPECT_EQ(combo->CheckList()->item(0)->text().toStdString(), "a");
  EXPECT_EQ(combo->Text(), "");
}

TEST_F(CheckedComboTest, OnlySortingThatReordersItemsClearsTheChecks) {
  // Turning sorting on sorts (and so changes) two or more items; turning it
  // off, or sorting a single item, leaves the items, checks and text alone.
  const struct {
    std::vector<const char*> items;
    bool first, second;
    const char* text;
  } cases[] = {
      {{"b", "a"}, true, false, "b"},  // on, then off: the text kept
      {{"b", "a"}, false, true, ""},   // sorted: the items changed
      {{"b"}, false, true, "b"},       // one item: nothing to sort
  };
  for (const auto& c : cases) {
    TStringList items;
    for (const char* s : c.items) items.Add(s);
    // Sorting is turned off before SetItems, so each case starts from its items in the order
    // given.
    combo->SetSorted(false);
    combo->SetItems(items);
    if (c.first) combo->SetSorted(true);
    // The index of b depends on whether sorting is already on: 1 after b, a is sorted, else 0.
    const int b = combo->Items().IndexOf("b");
    combo->SetItemChecked(b, true);
    // Case one turns sorting off, case two sorts b, a into a, b, and case three "sorts" a single
    // item.
    combo->SetSorted(c.second);
    EXPECT_EQ(combo->Text(), c.text) << c.items.size() << c.first << c.second;
    EXPECT_EQ(combo->IsItemChecked(combo->Items().IndexOf("b")), std::string(c.text) == "b");
    EXPECT_EQ(combo->CheckedCount(), std::string(c.text) == "b" ? 1 : 0);
  }
}

TEST_F(CheckedComboTest, ColumnsAreKeptAsGiven) {
  // There is no clamping: -1 and 0 come back unchanged.
  for (int columns : {-1, 0, 1, 3}) {
    combo->SetColumns(columns);
    EXPECT_EQ(combo->Columns(), columns);
  }
}

TEST_F(CheckedComboTest, TheEditAndTheButtonTakeTheControlsCursorWhenShown) {
  combo->setCursor(Qt::CrossCursor);
  // The children take the cursor only once the control is shown and events are processed, so the
  // checks come after that.
  window->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(combo->Edit()->cursor().shape(), Qt::CrossCursor);
  EXPECT_EQ(combo->Button()->cursor().shape(), Qt::CrossCursor);
}

TEST_F(CheckedComboTest, TheEditAndTheButtonShareTheControl) {
  window->show();
  QCoreApplication::processEvents();
  const int h = combo->height(), w = combo->width();
  // With w = 200 the edit spans x 0 to 180 (width 181), and the button starts at 182, is 16 wide
  // and ends at 197, two pixels short of the control's right edge.
  EXPECT_EQ(combo->Edit()->geometry(), QRect(0, 0, w - 16 - 3, h));
  EXPECT_EQ(combo->Button()->geometry(), QRect(w - 16 - 3 + 1, 2, 16, h - 2)) << "right of the edit, top 2";
}

TEST_F(CheckedComboTest, APanelWithALoweredBevelFramesTheButton) {
  window->show();
  QCoreApplication::processEvents();
  // The control is grabbed as an image so the panel's bevel pixels can be compared with palette
  // colours.
  const QImage shot = combo->grab().toImage();
  const int w = shot.width(), h = shot.height();
  const QColor shadow = combo->palette().color(QPalette::Dark);
  const QColor light = combo->palette().color(QPalette::Light);
  // The bevel checks could not tell anything apart if shadow and light were the same colour.
  ASSERT_NE(shadow, light);
  // Points outside the edit and the button, where only the panel shows.
  const struct {
    QPoint at;
    QColor colour;
    const char* where;
  } cases[] = {
      {{w - 10, 0}, shadow, "top edge above the button"},
      {{w - 1, h / 2}, light, "right edge beside the button"},
      {{w - 2, h - 1}, light, "bottom edge right of the button"},
  };
  // A lowered bevel: dark on the top edge, light on the right and bottom edges.
  for (const auto& c : cases) EXPECT_EQ(shot.pixelColor(c.at).rgb(), c.colour.rgb()) << c.where;
}

TEST_F(CheckedComboTest, DropDownLinesStayWithinSixToTen) {
  const struct {
    int set, keeps;
  } cases[] = {{12, 6}, {5, 6}, {8, 8}, {10, 10}, {11, 10}, {6, 6}};
  // Applied in sequence; the out-of-range values 12, 5 and 11 read back as 6, 6 and 10, so the
  // value stays within 6 to 10 every time.
  for (const auto& c : cases) {
    combo->SetDropDownLines(c.set);
    EXPECT_EQ(combo->DropDownLines(), c.keeps) << c.set;
  }
  combo->SetColumns(3);
  combo->DropDown();
  EXPECT_EQ(combo->DropDownLines(), 10) << "34 div 3 + 1 = 12, limited to 10";
  // The window is 10 item heights plus 4 pixels.
  EXPECT_EQ(combo->DropDownWindow()->height(), combo->ItemHeight() * 10 + 4);
  combo->CloseUp();

  TStringList few;
  for (const char* s : {"a", "b", "c", "d", "e", "f", "g", "h", "i"}) few.Add(s);
  combo->SetItems(few);
  combo->DropDown();
  EXPECT_EQ(combo->DropDownLines(), 6) << "9 div 3 + 1 = 4, raised to 6";
}

TEST(CheckedComboDropDown, OpensAboveWhenEndingWithinTwentyPixelsOfTheScreenBottom) {
  // A screen 768 high below another one (its rows 100 .. 867).
  const QRect screen(0, 100, 1366, 768);
  // A drop-down opens below while top + height is at most 848, the screen's end row 868 minus 20;
  // 600 + 249 = 849 and 840 + 10 = 850 open above.
  const struct {
    int top, height;
    bool above;
  } cases[] = {
      {600, 248, false},  // ends 20 pixels above the bottom
      {600, 249, true},   // one pixel further
      {700, 50, false},
      {840, 10, true},
      {0, 100, false},    // above the screen's own top: the bottom is what counts
  };
  for (const auto& c : cases)
    EXPECT_EQ(DropDownNearScreenBottom(c.top, c.height, screen), c.above) << c.top << " + " << c.height;
}

TEST_F(CheckedComboTest, DropDownOpensBelowAndNearTheScreenBottomAbove) {
  const QRect screen = window->screen()->geometry();
  // Near the screen's top, leaving room below for 8 lines.
  window->move(screen.left() + 20, screen.top() + 20);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  combo->SetDropDownLines(8);
  combo->DropDown();
  ASSERT_TRUE(combo->DroppedDown());
  const QRect below = combo->DropDownWindow()->geometry();
  // Below, it is flush with the control's left and bottom edges, as wide as the control and 8 item
  // heights plus 4 pixels high.
  EXPECT_EQ(below.topLeft(), combo->mapToGlobal(QPoint(0, combo->height())));
  EXPECT_EQ(below.width(), combo->width());
  EXPECT_EQ(below.height(), combo->ItemHeight() * 8 + 4);
  // The check list fills the whole drop-down window.
  EXPECT_EQ(combo->CheckList()->geometry(), QRect(QPoint(0, 0), below.size()));
  combo->CloseUp();
  EXPECT_FALSE(combo->DroppedDown());

  // Sixty pixels above the screen bottom there is too little room below, so the window goes above;
  // the short wait lets the move take effect.
  window->move(screen.left() + 20, screen.bottom() - 60);
  QTest::qWait(10);
  combo->DropDown();
  const QRect above = combo->DropDownWindow()->geometry();
  EXPECT_EQ(above.top(), combo->mapToGlobal(QPoint(0, 0)).y() - above.height() - combo->height())
      << "its height and the control's height above the control's top";
  // Opened above, it still starts at the control's left edge.
  EXPECT_EQ(above.left(), combo->mapToGlobal(QPoint(0, 0)).x());
  combo->CloseUp();
}

TEST_F(CheckedComboTest, ClicksAndKeysOpenCheckAndClose) {
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  // The button toggles: one click opens and the next one closes.
  QTest::mouseClick(combo->Button(), Qt::LeftButton);
  ASSERT_TRUE(combo->DroppedDown());
  QTest::mouseClick(combo->Button(), Qt::LeftButton);
  EXPECT_FALSE(combo->DroppedDown()) << "a second click closes";
  QTest::mouseClick(combo->Edit(), Qt::LeftButton);
  ASSERT_TRUE(combo->DroppedDown()) << "the edit opens it too";

  QListWidget* list = combo->CheckList();
  // The check box toggles; the text only makes the item current.
  const QRect line = list->visualItemRect(list->item(2));
  // Four pixels inside the right end of row 2 lands on the item's text, away from its check box.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(line.right() - 4, line.center().y()));
  EXPECT_FALSE(combo->IsItemChecked(2)) << "a click on the text checked the item";
  EXPECT_EQ(list->currentRow(), 2);
  // A style option like the list's own is built so the style reports where it draws row 2's check
  // indicator; its centre is then clicked.
  QStyleOptionViewItem option;
  option.initFrom(list->viewport());
  option.rect = line;
  option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
  const QPoint box =
      list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list).center();
  // The first click checks "Auto Contrast" and the second unchecks it.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box);
  EXPECT_TRUE(combo->IsItemChecked(2));
  EXPECT_EQ(combo->Text(), "Auto Contrast");
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box);
  EXPECT_FALSE(combo->IsItemChecked(2));

  // Space toggles the current row, here row 4.
  list->setCurrentRow(4);
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_EQ(combo->Text(), "Quick Fix");
  // Return and the combo box keys of other programs do not close or open it.
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_TRUE(combo->DroppedDown());
  QTest::keyClick(list, Qt::Key_Escape);
  EXPECT_FALSE(combo->DroppedDown());
  EXPECT_EQ(combo->Text(), "Quick Fix") << "Escape keeps the checks";
  QTest::keyClick(combo->Edit(), Qt::Key_F4);
  QTest::keyClick(combo->Edit(), Qt::Key_Down, Qt::AltModifier);
  EXPECT_FALSE(combo->DroppedDown());
}

TEST_F(CheckedComboTest, AClickOutsideClosesAndAClickOnTheButtonDoesNotReopen) {
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  // Clicks go to the top-level window at points mapped from each child's centre, so they arrive as
  // real clicks would while the drop-down is open, not straight to the child.
  QWindow* handle = window->windowHandle();
  const auto inWindow = [&](QWidget* w) { return w->mapTo(window.get(), w->rect().center()); };

  combo->DropDown();
  ASSERT_TRUE(combo->DroppedDown());
  QTest::mouseClick(handle, Qt::LeftButton, {}, inWindow(combo->Button()));
  QTest::qWait(10);
  EXPECT_FALSE(combo->DroppedDown()) << "the press closes it and the release must not open it again";

  combo->DropDown();
  QTest::mouseClick(handle, Qt::LeftButton, {}, inWindow(combo->Edit()));
  QTest::qWait(10);
  EXPECT_FALSE(combo->DroppedDown());

  combo->DropDown();
  // (280, 90) is inside the window but right of the control, which ends at x 209.
  QTest::mouseClick(handle, Qt::LeftButton, {}, QPoint(280, 90));
  QTest::qWait(10);
  EXPECT_FALSE(combo->DroppedDown());
}

TEST_F(CheckedComboTest, ThePopupMenuSelectsAndDeselectsAllWithItsCaptions) {
  // The captions are set before DropDown and read back with their & kept as given.
  combo->SetCapSelectAll("&All");
  combo->SetCapDeSelectAll("&None");
  combo->DropDown();
  const QList<QAction*> actions = combo->CheckListMenu()->actions();
  // The menu holds exactly these two actions: select all, then deselect all.
  ASSERT_EQ(actions.size(), 2);
  EXPECT_EQ(actions[0]->text().toStdString(), "&All");
  EXPECT_EQ(actions[1]->text().toStdString(), "&None");
  actions[0]->trigger();
  EXPECT_EQ(combo->CheckedCount(), 34);
  actions[1]->trigger();
  EXPECT_EQ(combo->CheckedCount(), 0);
  combo->CloseUp();
}

TEST_F(CheckedComboTest, TheEditIsWhiteWhileActiveAndTakesTheNotActiveColourOtherwise) {
  // A second focusable control, placed below the combo, to take focus away.
  auto* other = new QLineEdit(window.get());
  other->setGeometry(10, 60, 100, 20);
  int enters = 0, exits = 0;
  combo->OnEnter = [&](TCheckedComboBox&) { ++enters; };
  combo->OnExit = [&](TCheckedComboBox&) { ++exits; };
  combo->SetNotActiveColor(RGB(200, 210, 220));
  window->show();
  window->activateWindow();
  // Focus changes inside the window are tested only once the window is active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  const auto base = [&] { return FromQColor(combo->Edit()->palette().color(QPalette::Base)); };
  other->setFocus();
  // The counters are reset after the first focus move, so only the moves below are counted.
  enters = exits = 0;
  EXPECT_EQ(base(), RGB(200, 210, 220));
  combo->Edit()->setFocus();
  // Focus in the edit turns its base colour white and fires OnEnter once.
  EXPECT_EQ(base(), clWhite);
  EXPECT_EQ(enters, 1);
  other->setFocus();
  EXPECT_EQ(base(), RGB(200, 210, 220));
  EXPECT_EQ(exits, 1);
}

}  // namespace
