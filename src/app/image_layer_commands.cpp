/*
 * Carries out the layer commands on the document's layer table, where image layers fill slots 1 to
 * ImageLayerCount and 0 stands for the background. Undo records and the single layer group refer
 * to layers by slot number, so each command that deletes or exchanges slots repoints them in the
 * same step. Layer pictures are read and written through document.Layers. The commands then mark
 * the document changed, make a layer current and call Refresh to recompose the picture.
 */
#include "app/image_layer_commands.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "app/projects.h"
#include "app/selection_commands.h"
#include "pixel/pixlib.h"
#include "platform/types.h"
#include "platform/ui/message_box.h"

namespace fs = std::filesystem;

namespace {

// 0 as CurrentImageLayer means the background is current, which counts as no image layer here.
bool HasCurrentImageLayer(const TDocumentState& s) {
  return s.ProjectLoaded && s.CurrentImageLayer >= 1 && s.CurrentImageLayer <= s.ImageLayerCount;
}

// The common redraw after a layer command, with or without activation.
void Refresh(TDocument& document, bool activate = true) {
  // The picture is flagged as changed before the compositor redraws; activate is passed on to
  // RefreshPicture.
  document.SetPictureUnchanged(false);
  document.Compositor.RefreshPicture(activate);
}

// Every layer undo record pointing at `from` points at `to`.
void RepointUndoRecords(TDocumentState& s, int from, int to) {
  for (int i = 1; i <= kUndoSlots; ++i)
    if (s.UndoSlots[size_t(i)].LayerIndex == from) s.UndoSlots[size_t(i)].LayerIndex = to;
}

// Exchanged(3, 3, 7) is 7, Exchanged(7, 3, 7) is 3, and any other value comes back unchanged.
int Exchanged(int value, int a, int b) { return value == a ? b : value == b ? a : value; }

// The size of layer n as its file says (the table may be behind).
void RefreshLayerSize(TDocument& document, int n) {
  TImageLayerInfo& l = document.State.ImageLayers[size_t(n)];
  int w = l.Width, h = l.Height;
  // The table keeps its old size when the file's size cannot be read.
  if (document.Layers.ReadLayerFileSize(n, w, h)) {
    l.Width = w;
    l.Height = h;
  }
}

struct TGroupEdges {
  int Left, Top, Right, Bottom;
};

TGroupEdges Edges(const TDocumentState& s, const std::vector<int32_t>& members) {
  // Starting at the extremes lets the first member set every edge; Right and Bottom are the last
  // covered pixel, so X 10 with Width 5 gives Right 14.
  TGroupEdges e{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (int m : members) {
    const TImageLayerInfo& l = s.ImageLayers[size_t(m)];
    e.Left = std::min(e.Left, l.X);
    e.Top = std::min(e.Top, l.Y);
    e.Right = std::max(e.Right, l.X + l.Width - 1);
    e.Bottom = std::max(e.Bottom, l.Y + l.Height - 1);
  }
  return e;
}

// The group ordered by `before(a, b)`: for each place from the first, the
// members from the last down to the next place are compared with it and
// exchanged when strictly before, so members with equal keys keep their order
// among each other as the command has always had it.
template <typename Before>
std::vector<int32_t> SortedGroup(std::vector<int32_t> members, Before before) {
  for (size_t i = 0; i + 1 < members.size(); ++i)
    for (size_t j = members.size() - 1; j > i; --j)
      if (before(members[j], members[i])) std::swap(members[i], members[j]);
  return members;
}

void MoveGroup(TDocumentState& s, const std::vector<int32_t>& members, int dx, int dy) {
  for (int m : members) {
    s.ImageLayers[size_t(m)].X += dx;
    s.ImageLayers[size_t(m)].Y += dy;
  }
}

// Members between the first and the last (ordered by their position along
// one axis) get their centres spaced equally between those two.
void SpaceEqually(TDocumentState& s, const std::vector<int32_t>& group, bool horizontal) {
  if (group.size() <= 2) return;
  // pos returns a reference, so the same lambda reads a member's place and writes its new one.
  auto pos = [&](int m) -> int32_t& { return horizontal ? s.ImageLayers[size_t(m)].X : s.ImageLayers[size_t(m)].Y; };
  auto size = [&](int m) { return horizontal ? s.ImageLayers[size_t(m)].Width : s.ImageLayers[size_t(m)].Height; };
  const std::vector<int32_t> order = SortedGroup(group, [&](int a, int b) { return pos(a) < pos(b); });
  const int c0 = pos(order.front()) + size(order.front()) / 2;
  const int c1 = pos(order.back()) + size(order.back()) / 2;
  // With centres at 0 and 90 and four members, step is 30; the second member, 20 wide, gets centre
  // 30 and position 30 - 10 = 20. The first and last members stay in place.
  const double step = double(c1 - c0) / double(order.size() - 1);
  for (size_t i = 1; i + 1 < order.size(); ++i) pos(order[i]) = c0 + Round(double(i) * step) - size(order[i]) / 2;
}

bool FlattenGroup(TDocument& document) {
  TDocumentState& s = document.State;
  // Flattening needs at least two members; the first member receives the result, so its slot is
  // the one saved for undo.
  if (s.LayerGroup.size() < 2) return false;
  const int first = s.LayerGroup.front();
  document.PushUndo(first);
  Tmypix pix;
  TBitmap result(s.Background->Width(), s.Background->Height(), pf32bit);
  // Fully transparent to start with.
  for (int y = 0; y < result.Height(); ++y) {
    uint8_t* p = result.ScanLine(y);
    for (int x = 0; x < result.Width(); ++x, p += 4) p[0] = p[1] = p[2] = 0, p[3] = 255;
  }
  result.Changed();
  TBitmap picture;
  TImageLayerInfo& f = s.ImageLayers[size_t(first)];
  document.Layers.LoadLayerBitmap(false, first, picture);
  // The first member goes in at full opacity and blend mode 0, not with its own transparency and
  // mode; the others follow in group order with their own.
  pix.MergeLayers32(result, picture, 0, 0, f.X, f.Y, 100, 0);
  for (size_t i = 1; i < s.LayerGroup.size(); ++i) {
    const int m = s.LayerGroup[i];
    const TImageLayerInfo& l = s.ImageLayers[size_t(m)];
    document.Layers.LoadLayerBitmap(false, m, picture);
    pix.MergeLayers32(result, picture, 0, 0, l.X, l.Y, 100 - l.Transparency, l.BlendMode);
  }
  // The table follows only once the result is written: a failed write leaves
  // the group as it was, members shown and in place.
  document.Layers.SaveLayerBitmap(first, result);
  for (size_t i = 1; i < s.LayerGroup.size(); ++i) s.ImageLayers[size_t(s.LayerGroup[i])].Visible = false;
  // The first member now holds a background-sized picture at the origin; the group is emptied and
  // that member becomes current.
  f.X = f.Y = 0;
  f.Width = result.Width();
  f.Height = result.Height();
  s.LayerGroup.clear();
  document.Layers.SetCurrentLayer(first);
  return true;
}

}  // namespace

int DuplicateImageLayer(TDocument& document) {
  TDocumentState& s = document.State;
  if (!HasCurrentImageLayer(s)) return 0;
  // CommitLayerResize runs before the picture is loaded; a refused AddImageLayer returns 0 without
  // a redraw, and otherwise the layer count after the add is returned.
  document.Layers.CommitLayerResize();
  const int source = s.CurrentImageLayer;
  TBitmap picture;
  document.Layers.LoadLayerBitmap(false, source, picture);
  if (!document.Layers.AddImageLayer(picture, source, s.ImageLayers[size_t(source)].Name)) return 0;
  Refresh(document);
  return s.ImageLayerCount;
}

bool MergeWithBackground(TDocument& document) {
  TDocumentState& s = document.State;
  if (!HasCurrentImageLayer(s)) return false;
  const int n = s.CurrentImageLayer;
  TImageLayerInfo& layer = s.ImageLayers[size_t(n)];
  if (!layer.Visible) return false;
  // Slot 0 is saved for undo because the background is what changes.
  document.PushUndo(0);
  TBitmap picture, merged;
  document.Layers.LoadLayerBitmap(false, n, picture);
  TBitmap& background = *s.Background;
  // The merge is built on a 24-bit copy, so the background is replaced only after the drawing is
  // done.
  merged.Assign(background);
  merged.SetPixelFormat(pf24bit);
  Tmypix pix;
  pix.DrawLayer(merged, picture, layer.Transparency, layer.X, layer.Y, layer.BlendMode, true);
  const TRect& wa = s.WorkArea;
  // When the work area is smaller than the background, CopyOutsideRect confines the merge to the
  // work area.
  if (wa.Left > 0 || wa.Top > 0 || wa.Right < background.Width() || wa.Bottom < background.Height())
    pix.CopyOutsideRect(merged, background, wa);
  if (s.SelectionActive) {
    // A mask picture that cannot be read stops the merge with its file error:
    // the background stays as it was.
    TBitmap mask;
    mask.LoadFromFile(document.Layers.RunFolder() + kMaskFileName);
    ApplyInsideSelection(merged, background, mask, wa);
  } else {
    background.Assign(merged);
  }
  background.Changed();
  // The layer is hidden rather than deleted, and the background becomes current.
  layer.Visible = false;
  s.MarkChanged();
  document.Layers.SetCurrentLayer(0);
  Refresh(document);
  return true;
}

void MergeAllWithBackground(TDocument& document) {
  TDocumentState& s = document.State;
  if (!s.ProjectLoaded || !s.HasLayers()) return;
  document.Layers.CommitLayerResize();
  const int current = s.CurrentImageLayer;
  // Each slot is made current in turn; hidden layers are passed over because MergeWithBackground
  // returns false for them. Every merge makes the background current, so the saved current layer
  // is restored afterwards.
  for (int n = 1; n <= s.ImageLayerCount; ++n) {
    s.CurrentImageLayer = n;
    MergeWithBackground(document);
  }
  document.Layers.SetCurrentLayer(current);
  if (MessageDlg(kDeleteLayersToo, mtConfirmation, mbYes | mbNo) == mrYes) DeleteAllLayers(document);
  Refresh(document);
}

bool DeleteImageLayer(TDocument& document) {
  TDocumentState& s = document.State;
  document.Layers.CommitLayerResize();
  if (!HasCurrentImageLayer(s)) return false;
  if (MessageDlg(kDeleteLayerQuestion, mtConfirmation, mbYes | mbNo) != mrYes) return false;
  const int deleted = s.CurrentImageLayer;
  std::error_code ec;
  fs::remove(document.LayerFileOf(deleted), ec);
  // The deleted layer's records are marked first; left as they were, they would point at the layer
  // that moves into its slot. Deleting layer 2 of 4: its records become deleted, 3 becomes 2 and 4
  // becomes 3.
  RepointUndoRecords(s, deleted, kDeletedLayerIndex);
  for (int i = deleted; i < s.ImageLayerCount; ++i) {
    s.ImageLayers[size_t(i)] = s.ImageLayers[size_t(i + 1)];
    RepointUndoRecords(s, i + 1, i);
  }
  // The vacated last slot is reset and hidden before the count drops.
  s.ImageLayers[size_t(s.ImageLayerCount)] = TImageLayerInfo{};
  s.ImageLayers[size_t(s.ImageLayerCount)].Visible = false;
  --s.ImageLayerCount;
  // The group loses the layer, and its members above it follow them down.
  std::erase(s.LayerGroup, deleted);
  for (int32_t& member : s.LayerGroup)
    if (member > deleted) --member;
  // The layer below becomes current; deleting layer 1 makes the background (0) current.
  s.CurrentImageLayer = deleted - 1;
  document.Layers.SetCurrentLayer(deleted - 1);
  s.MarkChanged();
  Refresh(document);
  return true;
}

bool DeleteAllLayers(TDocument& document) {
  TDocumentState& s = document.State;
  if (!s.ProjectLoaded) return false;
  if (MessageDlg(kDeleteAllLayersQuestion, mtConfirmation, mbYes | mbNo) != mrYes) return false;
  std::error_code ec;
  for (int n = 1; n <= s.ImageLayerCount; ++n) {
    // A failed removal only sets ec and is ignored; the slot is reset and hidden either way.
    fs::remove(document.LayerFileOf(n), ec);
    TImageLayerInfo cleared;
    cleared.Visible = false;
    s.ImageLayers[size_t(n)] = cleared;
  }
  for (int n = 1; n <= s.TextLayerCount; ++n) {
    TTextLayerInfo cleared;
    cleared.Visible = false;
    s.TextLayers[size_t(n)] = cleared;
  }
  s.ImageLayerCount = s.TextLayerCount = 0;
  s.CurrentImageLayer = s.CurrentTextLayer = 0;
  // No record may bring back a layer that is gone, nor a group name one.
  for (int i = 1; i <= kUndoSlots; ++i)
    if (s.UndoSlots[size_t(i)].LayerIndex >= 1) s.UndoSlots[size_t(i)].LayerIndex = kDeletedLayerIndex;
  s.LayerGroup.clear();
  s.MarkChanged();
  document.Layers.SetCurrentLayer(0);
  Refresh(document);
  return true;
}

void SwapImageLayerSlots(TDocumentState& s, int a, int b) {
  if (a == b || a < 1 || b < 1 || a > s.ImageLayerCount || b > s.ImageLayerCount) return;
  // The names carry the layer files along; the sizes stay in their slots
  // until the next recomposition reads them from the files again.
  std::swap(s.ImageLayers[size_t(a)], s.ImageLayers[size_t(b)]);
  // The whole slot is exchanged, then Width and Height are swapped back, so each slot keeps its
  // old size. Equal or out-of-range slot numbers change nothing.
  std::swap(s.ImageLayers[size_t(a)].Width, s.ImageLayers[size_t(b)].Width);
  std::swap(s.ImageLayers[size_t(a)].Height, s.ImageLayers[size_t(b)].Height);
  for (int i = 1; i <= kUndoSlots; ++i)
    s.UndoSlots[size_t(i)].LayerIndex = Exchanged(s.UndoSlots[size_t(i)].LayerIndex, a, b);
  for (int32_t& member : s.LayerGroup) member = Exchanged(member, a, b);
  s.CurrentImageLayer = Exchanged(s.CurrentImageLayer, a, b);
}

void SendLayerToBack(TDocument& document) {
  TDocumentState& s = document.State;
  if (!HasCurrentImageLayer(s) || s.CurrentImageLayer < 2) return;
  // Only the current layer and layer 1 exchange places; the layers between keep their slots, and
  // CurrentImageLayer follows the swap to 1.
  SwapImageLayerSlots(s, s.CurrentImageLayer, 1);
  document.Layers.SetCurrentLayer(s.CurrentImageLayer);
  s.MarkChanged();
  Refresh(document, false);
}

void BringLayerToFront(TDocument& document) {
  TDocumentState& s = document.State;
  if (!HasCurrentImageLayer(s) || s.CurrentImageLayer >= s.ImageLayerCount) return;
  SwapImageLayerSlots(s, s.CurrentImageLayer, s.ImageLayerCount);
  document.Layers.SetCurrentLayer(s.CurrentImageLayer);
  s.MarkChanged();
  Refresh(document, false);
}

void AlignImageLayer(TDocument& document, TLayerAlignment alignment) {
  TDocumentState& s = document.State;
  if (!HasCurrentImageLayer(s)) return;
  const int n = s.CurrentImageLayer;
  document.PushUndo(n);
  // The size is read from the layer file first, so the alignment uses the picture's actual size.
  RefreshLayerSize(document, n);
  TImageLayerInfo& l = s.ImageLayers[size_t(n)];
  const TRect& wa = s.WorkArea;
  // The work area's Right and Bottom act as exclusive ends: Left 0, Right 100 and Width 30 give
  // centreX 35 and, for Right, X 70, which covers columns 70 to 99.
  const int centreX = wa.Left + (wa.Right - wa.Left - l.Width) / 2;
  const int centreY = wa.Top + (wa.Bottom - wa.Top - l.Height) / 2;
  switch (alignment) {
    case TLayerAlignment::Center: l.X = centreX, l.Y = centreY; break;
    case TLayerAlignment::Top: l.Y = wa.Top; break;
    case TLayerAlignment::Bottom: l.Y = wa.Bottom - l.Height; break;
    case TLayerAlignment::Right: l.X = wa.Right - l.Width; break;
    case TLayerAlignment::Left: l.X = wa.Left; break;
    case TLayerAlignment::CenterHorizontally: l.X = centreX; break;
    case TLayerAlignment::CenterVertically: l.Y = centreY; break;
  }
  s.MarkChanged();
  document.Layers.SetCurrentLayer(n);  // the Layers window shows the new place
  Refresh(document);
}

void SetAllLayersVisible(TDocument& document, bool visible) {
  TDocumentState& s = document.State;
  if (!s.ProjectLoaded) return;
  for (int n = 1; n <= s.ImageLayerCount; ++n) s.ImageLayers[size_t(n)].Visible = visible;
  for (int n = 1; n <= s.TextLayerCount; ++n) s.TextLayers[size_t(n)].Visible = visible;
  s.MarkChanged();
  document.Layers.SetCurrentLayer(s.CurrentImageLayer);
  Refresh(document);
}

void RunGroupCommand(TDocument& document, int command) {
  TDocumentState& s = document.State;
  if (!s.ProjectLoaded || s.LayerGroup.empty()) return;
  // Members must name layers that exist.
  std::erase_if(s.LayerGroup, [&](int m) { return m < 1 || m > s.ImageLayerCount; });
  if (s.LayerGroup.empty()) return;
  // The document is marked changed before the command number is checked, so an unknown command
  // still marks it but returns without a redraw.
  s.MarkChanged();
  // The edges below are measured with these sizes read from the files.
  for (int m : s.LayerGroup) RefreshLayerSize(document, m);
  const std::vector<int32_t>& g = s.LayerGroup;
  const TRect& wa = s.WorkArea;
  const TGroupEdges e = Edges(s, g);
  switch (command) {
    case gcFlatten:
      FlattenGroup(document);
      break;
    case gcAlignLeft: MoveGroup(s, g, wa.Left - e.Left, 0); break;
    // e.Right is the last covered column, hence the extra -1: with wa.Right 100 and e.Right 89 the
    // group moves 10 and ends at column 99.
    case gcAlignRight: MoveGroup(s, g, wa.Right - e.Right - 1, 0); break;
    case gcAlignTop: MoveGroup(s, g, 0, wa.Top - e.Top); break;
    case gcAlignBottom: MoveGroup(s, g, 0, wa.Bottom - e.Bottom - 1); break;
    case gcCenterHorizontally:
      // The group's centre goes to the work area's: a work area from 0 to 100 and edges 10 to 29
      // give 50 - 10 - 9 = 31, so the group spans 41 to 60.
      MoveGroup(s, g, wa.Left + (wa.Right - wa.Left) / 2 - e.Left - (e.Right - e.Left) / 2, 0);
      break;
    case gcCenterVertically:
      MoveGroup(s, g, 0, wa.Top + (wa.Bottom - wa.Top) / 2 - e.Top - (e.Bottom - e.Top) / 2);
      break;
    case gcCenter:
      MoveGroup(s, g, wa.Left + (wa.Right - wa.Left) / 2 - e.Left - (e.Right - e.Left) / 2,
                wa.Top + (wa.Bottom - wa.Top) / 2 - e.Top - (e.Bottom - e.Top) / 2);
      break;
    case gcSpaceHorizontally: SpaceEqually(s, g, true); break;
    case gcSpaceVertically: SpaceEqually(s, g, false); break;
    case gcEdgesLeftmost:
      for (int m : g) s.ImageLayers[size_t(m)].X = e.Left;
      break;
    case gcEdgesRightmost:
      // Each member's last column becomes the group's rightmost one, e.Right.
      for (int m : g) s.ImageLayers[size_t(m)].X = e.Right - s.ImageLayers[size_t(m)].Width + 1;
      break;
    case gcEdgesTopmost:
      for (int m : g) s.ImageLayers[size_t(m)].Y = e.Top;
      break;
    case gcEdgesBottommost:
      for (int m : g) s.ImageLayers[size_t(m)].Y = e.Bottom - s.ImageLayers[size_t(m)].Height + 1;
      break;
    default: return;
  }
  document.Layers.SetCurrentLayer(s.CurrentImageLayer);
  Refresh(document, false);
}
