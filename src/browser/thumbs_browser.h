#pragma once
// TThumbsBrowser: the control that shows the picture files of one or more
// folders as a scrolling grid of thumbnail cells.
//
// It owns every item (TThumbEx) and keeps the lists the rest of the program
// works on: all items in the order of the last sort, the shown items (those
// that pass the filter, in the same order), the selected items (in the order
// of selection), the checked and the rotation-marked items. It paints every
// cell into a 24-bit back buffer and copies that to the screen; only visible
// cells are drawn, and one item can be repainted alone. A loader
// (thumbs_loader.h) fills the list and makes the thumbnails; this class is
// its main-thread partner.
//
// Layout and scrolling arithmetic: a cell
// is the item's cell plus the spacing on both sides; columns are centred;
// the scroll bar's position runs between the arrow height and the track
// length minus it, and maps linearly onto the content length.
//
// Input: a plain click selects one item, Ctrl-click toggles one, Shift-click
// selects a range from the anchor (with MultiSelect on); clicks on a check
// box, a rotate button or the info button act on that item; dragging the
// selection drags its files out (OnDragRequest may run the drag with
// DragSelectedFiles) or moves / copies the items inside the grid.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "browser/browser_defs.h"
#include "browser/thumb_item.h"
#include "browser/thumbs_loader.h"
#include "imaging/resample_filters.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/types.h"

class QMimeData;
class QScrollBar;
class TThumbsCache;
class TThumbsBrowserShellProcessor;
class TThumbsBrowserPrintProcessor;

// The Picture Info window as the browser drives it (it comes with the browser
// windows; a factory makes it). The window reports its closing and renames
// back through InfoWindowClosed and ThumbRenamed.
class IThumbInfoWindow {
 public:
  virtual ~IThumbInfoWindow() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual void Move(int left, int top) = 0;
  // Shows the file of shown item `index`; option 7 shows every page.
  virtual void ShowFile(int index, const std::string& fileName, int option) = 0;
};
using TThumbInfoWindowFactory = std::function<std::unique_ptr<IThumbInfoWindow>(TThumbsBrowser& browser)>;
void SetThumbInfoWindowFactory(TThumbInfoWindowFactory factory);
const TThumbInfoWindowFactory& ThumbInfoWindowFactory();

// The grid as last laid out.
struct TThumbsLayout {
  int BufferWidth = 1, BufferHeight = 1;
  int Spacing = 0;
  int CellWidth = 1, CellHeight = 1;  // item cell plus spacing on both sides
  double RowsInView = 0, ColumnsInView = 0;  // buffer height / CH, width / CW
  int Rows = 0, Columns = 0;
  int LeftOffset = 0;
  int ContentLength = 1;    // L
  int MaxScrollOffset = 1;  // largest scroll offset
  int ScrollOffset = 0;     // O
  int FirstRow = 0, LastRow = 0, FirstColumn = 0, LastColumn = 0;
  int FirstVisible = 0, LastVisible = -1;  // shown indexes
};

// Where the scroll bar stands.
struct TThumbsScroll {
  int Min = 0, Max = 1;
  int Position = 0;  // kept position
  int PageSize = 1;
  int SmallChange = 1, LargeChange = 2;
};

class TThumbsBrowser : public QWidget {
  Q_OBJECT

 public:
  explicit TThumbsBrowser(QWidget* parent = nullptr);
  ~TThumbsBrowser() override;

  // ---- properties -------------------------------------------------------------
  TThumbsBrowserOrientation BrowsingOrientation() const { return orientation_; }
  void SetBrowsingOrientation(TThumbsBrowserOrientation value);
  // The thumbnail cache (thumbs_cache.h): the folder it lies in (taken only
  // when it exists; "/" at first; a new location leaves the cache closed
  // until DBTableName or DBActive is set again), its name (setting it applies
  // DBActive) and whether it is used.
  const std::string& DBLocation() const { return dbLocation_; }
  void SetDBLocation(const std::string& folder);
  const std::string& DBTableName() const { return dbTableName_; }
  void SetDBTableName(const std::string& name);
  bool DBActive() const { return dbActive_; }
  void SetDBActive(bool value);
  TColor BackgroundColor() const { return backgroundColor_; }
  void SetBackgroundColor(TColor colour) { backgroundColor_ = colour; }
  bool MultiSelect() const { return multiSelect_; }
  void SetMultiSelect(bool value);
  uint32_t ThumbSize() const { return thumbSize_; }
  void SetThumbSize(uint32_t value);
  uint32_t Buffer_ThumbSize() const { return bufferThumbSize_; }
  void SetBuffer_ThumbSize(uint32_t value);
  TColor ThumbsFrameColor() const { return frameColor_; }
  void SetThumbsFrameColor(TColor colour);
  TColor ThumbsFrameSelectedColor() const { return frameSelectedColor_; }
  void SetThumbsFrameSelectedColor(TColor colour);
  uint32_t ThumbsFrameSize() const { return frameSize_; }
  void SetThumbsFrameSize(uint32_t value);
  uint32_t ThumbsSpacing() const { return spacing_; }
  void SetThumbsSpacing(uint32_t value);
  TResampleFilter ResampleMethod() const { return resampleMethod_; }
  void SetResampleMethod(TResampleFilter filter);
  TResampleFilter DisplayMethod() const { return displayMethod_; }
  void SetDisplayMethod(TResampleFilter filter) { displayMethod_ = filter; }
  const std::string& Filter() const { return filter_; }
  void SetFilter(const std::string& pattern);
  bool ShowCaptions() const { return showCaptions_; }
  void SetShowCaptions(bool value);
  TTBCaptionSettings ThumbCaption_Settings() const { return captionSettings_; }
  void SetThumbCaption_Settings(TTBCaptionSettings value);
  bool ShowCheckBoxes() const { return showCheckBoxes_; }
  void SetShowCheckBoxes(bool value);
  bool ShowRotateButtons() const { return showRotateButtons_; }
  void SetShowRotateButtons(bool value);
  bool ShowInfoButton() const { return showInfoButton_; }
  void SetShowInfoButton(bool value);
  TTBSortType SortType() const { return sortType_; }
  void SetSortType(TTBSortType value);
  // The font of the captions (its point size sets the caption line height).
  const TFont& ThumbFont() const { return font_; }
  void SetThumbFont(const TFont& font);

  // The file operations on the browser's pictures (thumbs_browser_shell.h).
  TThumbsBrowserShellProcessor& ShellProcessor() { return *shell_; }
  // The contact sheets of the browser's pictures (thumbs_print.h).
  TThumbsBrowserPrintProcessor& PrintProcessor() { return *print_; }

  // ---- events ---------------------------------------------------------------
  std::function<void(TThumbEx* clickedThumb)> OnThumbClicked, OnThumbCaptionClicked, OnThumbCheckClicked,
      OnThumbInfoClicked;
  std::function<void(int itemIndex, TCanvas& canvas, const TRect& rect)> OnItemCustomDrawPicture,
      OnItemCustomDrawFrame, OnItemCustomDrawCaption;
  std::function<void(TThumbsBrowser* sender)> OnDragRequest, OnfinishedLoading, OnInitialized, OnDblClick;

  // ---- browsing ---------------------------------------------------------------
  // Nothing unless folder names an existing folder; otherwise a new loader
  // scans it into the items (existing items are kept and matched).
  void BrowseFolder(const std::string& folder);
  // Existing files of the list are taken as they are, existing folders give
  // their picture files; nothing for nullptr.
  void BrowseFileList(const std::vector<std::string>* list);
  // The folder, then every folder below it.
  void BrowseFolderRecursively(const std::string& folder);
  // Scans every folder browsed since the last ClearThumbs again.
  void RefreshFolders();
  void StopLoading();
  void ClearThumbs();
  // Adds one file at once, outside the loader, and makes its thumbnail.
  void AddThumbFromFile(const std::string& name);
  // Index counts in all items; nothing when out of range.
  void DeleteThumb(int index);
  void DeleteThumbItem(TThumbEx* item);

  // ---- reading items (nullptr for an index out of range) ------------------------
  TThumbEx* GetThumb(int index) const;
  TThumbEx* GetShownThumb(int index) const;
  TThumbEx* GetSelectedThumb(int index) const;
  int ThumbCount() const { return int(thumbs_.size()); }
  int ShownCount() const { return int(shown_.size()); }
  int SelectedCount() const { return int(selected_.size()); }
  int CheckedCount() const { return int(checked_.size()); }
  int RotationMarkedCount() const { return int(rotationMarked_.size()); }
  TThumbEx* GetCheckedThumb(int index) const;
  TThumbEx* GetRotationMarkedThumb(int index) const;
  int SelectedIndex() const { return selectedIndex_; }
  TThumbEx* ClickedThumb() const { return clickedThumb_; }

  // ---- drawing and scrolling ------------------------------------------------------
  // Lays out and paints the visible cells (which: kPaintAll, kPaintSelected,
  // kPaintChecked) and, with repaint, shows the result.
  void UpdateView(bool repaint, int which = kPaintAll);
  void Redraw() { UpdateView(true, kPaintAll); }
  void RedrawThumb(int shownIndex, bool copy);
  void RedrawThumbs(const std::vector<TThumbEx*>& list);
  // Brings the row of shown item index (clamped) to the top.
  void ScrollToThumb(int index);
  void ScrollToPixel(int offset);
  void SetScrollPosition(int position);
  void BeginUpdate() { updateLock_ = 1; }
  void EndUpdate() { updateLock_ = 0; }
  const TThumbsLayout& Layout() const { return layout_; }
  const TThumbsScroll& Scroll() const { return scroll_; }
  bool ScrollBarShown() const;
  const TBitmap& BackBuffer() const { return backBuffer_; }
  int ItemLeft(int a, int shownIndex) const;
  int ItemTop(int a, int shownIndex) const;
  TRect ItemRect(int shownIndex) const;

  // ---- lookups ------------------------------------------------------------------
  int IndexAtPos(int x, int y) const;
  TThumbEx* ThumbAtPos(int x, int y) const;
  int ItemLocalX(int x, int shownIndex) const;
  int ItemLocalY(int y, int shownIndex) const;
  int IndexOfFileName(const std::string& name) const;
  TThumbEx* FindThumbByFileName(const std::string& name) const;
  int IndexOfShownThumb(const TThumbEx* item) const;
  int IndexOfThumb(const TThumbEx* item) const;
  // Index conversions; -1 for an index out of range or an item not in the target list.
  int ShownToThumbIndex(int shownIndex) const;
  int ShownToSelectedIndex(int shownIndex) const;
  int ThumbToShownIndex(int index) const;
  int ThumbToSelectedIndex(int index) const;
  int ThumbToCheckedIndex(int index) const;
  int ThumbToRotationMarkedIndex(int index) const;
  int SelectedToShownIndex(int selectedIndex) const;
  // The visible shown items that are selected (mode 0), checked (1) or all (2).
  void CollectVisibleThumbs(std::vector<TThumbEx*>& list, int mode) const;
  // The shown index before which items dropped at (x, y) go; -1 for none.
  int InsertIndexAt(int x, int y) const;

  // ---- selection and marks (shown indexes; out of range does nothing) ----------------
  void SelectShown(int index);
  void DeselectShown(int index);
  void SelectRange(int a, int b);
  void DeselectRange(int a, int b);
  void ClearSelection();
  void SelectAllThumbs();
  void DeselectAll();
  void SelectAll();
  void SelectThumb(int index);
  void SelectThumbByFileName(const std::string& name, bool select);
  void SetThumbChecked(int index, uint8_t value);
  void SetThumbRotation(int index, uint8_t value);
  void SetAllThumbsChecked(uint8_t value);
  void CheckAll(uint8_t value);
  void ShowThumbInfo(TThumbEx* item);
  // Called by the Picture Info window when it closes / renamed a file.
  void InfoWindowClosed();
  void ThumbRenamed(int shownIndex, const std::string& newName);

  // ---- filter and order -----------------------------------------------------------
  // "*.*" shows every item; "*" + an extension shows the items of that
  // extension (case ignored); any other pattern hides every item.
  void ApplyFilter(const std::string& pattern);
  // Stable: items with equal keys keep their order.
  void SortThumbs(TTBSortType type);
  void SortAndFilter(TTBSortType type);

  // ---- input, as the event handlers run it (tests call these too) ----------------
  // Selects with the Shift and Ctrl state of the last mouse-down or key-down
  // (a key-up clears it); `modifiers` only decides whether a drop copies.
  void HandleClick(TThumbButton button, Qt::KeyboardModifiers modifiers, int x, int y);
  void MoveSelectedThumbs(Qt::KeyboardModifiers modifiers, TPoint drop);
  // File URLs of the selected items, in the order of selection.
  QMimeData* MakeDragData() const;
  // Drags the selected files out (blocks until the drop is over).
  Qt::DropAction DragSelectedFiles();

  // ---- the loader's side (main thread) -------------------------------------------
  // Refreshes the template every new item is copied from.
  void UpdateTemplate();
  const TThumbEx& Template() const { return *template_; }
  // A new item made from the template, inserted at position of all items
  // (negative: at 0; past the end: appended) and checked.
  TThumbEx* InsertThumb(int position);
  // The position of the next item to make from `position` on: the first
  // visible item not yet made when the one at `position` is shown.
  int NextThumbToMake(int position) const;
  // Copies the item at position into work and marks the item made; false
  // (work marked made) when there is nothing to make.
  bool TakeThumb(int position, TThumbEx& work);
  // Puts a made copy back into `item` (looked up when it moved; dropped when
  // it is gone). The item keeps the selection, check and shown states it has
  // now; the rotation mark comes from the copy. Returns its position or -1.
  int GiveBackThumb(const TThumbEx* item, int position, TThumbEx& work);
  bool AllThumbsMade() const;
  uint8_t Rescan() const { return rescan_; }
  // Raised by every ClearThumbs: a loader keeps the number it was started
  // under, and a scan still queued when the items were cleared (the number
  // differs) adds nothing and ends its loader.
  uint64_t ClearCount() const { return clearCount_; }
  std::vector<std::string>& BrowsedFolders() { return browsedFolders_; }
  bool LoaderBusy() const;

  // ---- the thumbnail cache (main thread) ------------------------------------------
  // Opens the cache (made, converted or used as it is) when DBActive is set,
  // closes it otherwise. A cache that cannot be used leaves the browser
  // working without it; a definition row that cannot be stored is passed on
  // (EThumbsCacheError) to whoever set DBActive.
  void ApplyDBActive();
  // DBActive set and the cache open.
  bool CacheInUse() const;
  // The cache file: DBLocation/DBTableName.db.
  std::string CacheFileName() const;
  // Deletes the cached row of a key (the file changed or vanished).
  void DeleteCachedThumb(const std::string& idString);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void ReplaceLoader();
  // Stops the loader (only a busy one with onlyBusy), waits for it and frees it.
  void StopLoader(bool onlyBusy);
  void StartLoader(const std::string& folder, const std::vector<std::string>* list, uint8_t rescan);
  void ComputeLayout(const TThumbEx& sample);
  void ConfigureScrollBar();
  void PlaceScrollBar();
  int OffsetOf(int position) const;
  void SetScrollPositionQuietly(int position);
  void Paint(int which);
  void DrawItemCell(int shownIndex, int x, int y);
  void ReleaseCellsOutOfView();
  void CopyToScreen(const TRect& rect);
  TThumbEx* AdoptNewThumb(int position);
  void UpdateSelection(int shownIndex);
  void ScrollBarMoved(int value);
  void ForEachThumb(const std::function<void(TThumbEx&)>& f);
  void SetOptionOnEveryThumb(uint8_t option, bool on);
  void GatherSubFolders(const std::string& folder, std::vector<std::string>& found, std::vector<std::string>& seen);
  // List upkeep, raised by the items' state setters.
  void ThumbShownChanged(TThumbEx* item);
  void ThumbSelectedChanged(TThumbEx* item);
  void ThumbCheckedChanged(TThumbEx* item);
  void ThumbRotationChanged(TThumbEx* item);
  bool Owns(const TThumbEx* item) const { return item && item->Owner == this; }
  void SetScreenCursor(const QCursor* cursor);

  // properties
  TThumbsBrowserOrientation orientation_ = tbo_vert;
  // The root of the file system until a window names the folder it wants.
  std::string dbLocation_ = "/";
  std::string dbTableName_ = "TBthumbs";
  bool dbActive_ = false;
  TColor backgroundColor_ = clWhite;
  bool multiSelect_ = false;
  uint32_t thumbSize_ = 100;
  uint32_t bufferThumbSize_ = 100;
  TColor frameColor_ = RGB(0, 128, 255);
  TColor frameSelectedColor_ = RGB(255, 127, 0);
  uint32_t frameSize_ = 10;
  uint32_t spacing_ = 6;
  TResampleFilter resampleMethod_ = rfLanczos3;
  TResampleFilter displayMethod_ = rfLanczos3;
  std::string filter_ = "*.*";
  bool showCaptions_ = false;
  TTBCaptionSettings captionSettings_ = kDefaultCaptionSettings;
  bool showCheckBoxes_ = false, showRotateButtons_ = false, showInfoButton_ = false;
  TTBSortType sortType_ = stNameA;
  TFont font_;

  // lists
  std::vector<std::unique_ptr<TThumbEx>> thumbs_;  // owns every item
  std::vector<TThumbEx*> shown_, selected_, checked_, rotationMarked_;
  std::vector<TThumbEx*> keptCells_;  // items holding their drawn cell (those in view)
  std::vector<std::string> recursiveFolders_, browsedFolders_;
  std::unique_ptr<TThumbEx> template_;
  int selectedIndex_ = -1;
  TThumbEx* clickedThumb_ = nullptr;
  uint8_t rescan_ = 0;
  uint64_t clearCount_ = 0;
  uint8_t updateLock_ = 0;
  bool destroying_ = false;

  // input state
  int anchorIndex_ = -1, rangeEnd_ = -1;
  bool shiftDown_ = false, ctrlDown_ = false;
  bool doubleClicked_ = false, mousePending_ = false, dragging_ = false;
  TPoint downPoint_{};
  bool screenCursorSet_ = false;

  // layout, scrolling, painting
  TThumbsLayout layout_;
  TThumbsScroll scroll_;
  QScrollBar* scrollBar_ = nullptr;
  TBitmap backBuffer_;
  TBitmap cellScratch_;
  TBitmap checkYes_, checkNo_, infoBox_, rotateButtons_;

  std::unique_ptr<IThumbsLoader> loader_;
  std::unique_ptr<TThumbsCache> cache_;  // this thread's connection
  std::unique_ptr<IThumbInfoWindow> infoWindow_;
  std::unique_ptr<TThumbsBrowserShellProcessor> shell_;
  std::unique_ptr<TThumbsBrowserPrintProcessor> print_;
  bool infoPlaced_ = false;
};
