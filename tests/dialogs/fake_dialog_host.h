#pragma once
// A small main window for the dialog tests: a background, image layers kept
// as 32-bit bitmaps, a selection, and a log of the document operations the
// dialogs call.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "dialogs/dialog_host.h"
#include "pixel/pixlib.h"

class TFakeDialogHost : public TDialogHost {
 public:
  TFakeDialogHost() : folder_(testsupport::MakeTempDir("dialoghost").string() + "/") {}

  // --- State the tests set
  TBitmap BackgroundBitmap;
  std::map<int, std::unique_ptr<TBitmap>> Layers;  // 32-bit, 4th byte the transparency
  std::map<int, TRect> Bounds;
  int LayerCount = 0;
  int CurrentLayer = 0;
  TRect Work{0, 0, 0, 0};
  bool Selection = false;
  std::vector<uint8_t> Cells;  // column by column, PictureWidth x PictureHeight
  TColor Colour = RGB(10, 20, 30);
  bool FailLayerLoad = false;
  TGradientsWindow* Gradients = nullptr;
  TTextureWindow* Texture = nullptr;

  // --- What the dialogs did
  std::vector<int> Undos;
  int Refreshes = 0;
  int Disables = 0;
  int Enables = 0;
  bool WindowsEnabled = true;
  std::vector<TColor> CurrentColors;
  std::vector<std::string> Commands;

  // A background of w x h whose pixel (x, y) is (x, y, x + y) as red, green, blue.
  void MakePicture(int w, int h) {
    BackgroundBitmap.SetPixelFormat(pf24bit);
    BackgroundBitmap.SetSize(w, h);
    for (int y = 0; y < h; ++y) {
      uint8_t* p = BackgroundBitmap.ScanLine(y);
      for (int x = 0; x < w; ++x, p += 3) {
        p[2] = uint8_t(x);
        p[1] = uint8_t(y);
        p[0] = uint8_t(x + y);
      }
    }
    BackgroundBitmap.Changed();
    Work = {0, 0, w, h};
  }
  // A layer of w x h at (x, y) with the given colour and transparency bytes.
  void AddLayer(int x, int y, int w, int h, TColor colour, uint8_t transparency) {
    auto b = std::make_unique<TBitmap>(w, h, pf32bit);
    for (int row = 0; row < h; ++row) {
      uint8_t* p = b->ScanLine(row);
      for (int col = 0; col < w; ++col, p += 4) {
        p[0] = GetBValue(colour);
        p[1] = GetGValue(colour);
        p[2] = GetRValue(colour);
        p[3] = transparency;
      }
    }
    ++LayerCount;
    Layers[LayerCount] = std::move(b);
    Bounds[LayerCount] = {x, y, x + w, y + h};
    CurrentLayer = LayerCount;
  }
  void SelectRect(const TRect& r) {
    Selection = true;
    Cells.assign(size_t(PictureWidth()) * size_t(PictureHeight()), 0);
    for (int x = r.Left; x < r.Right; ++x)
      for (int y = r.Top; y < r.Bottom; ++y) Cells[size_t(x) * size_t(PictureHeight()) + size_t(y)] = 1;
  }
  std::string Folder() const { return folder_; }

  // --- TDialogHost
  bool ProjectLoaded() const override { return !BackgroundBitmap.Empty(); }
  int PictureWidth() const override { return BackgroundBitmap.Width(); }
  int PictureHeight() const override { return BackgroundBitmap.Height(); }
  TRect WorkArea() const override { return Work; }
  int ImageLayerCount() const override { return LayerCount; }
  int CurrentImageLayer() const override { return CurrentLayer; }
  TRect LayerBounds(int layer) const override {
    auto it = Bounds.find(layer);
    return it == Bounds.end() ? TRect{} : it->second;
  }
  TBitmap& Background() override { return BackgroundBitmap; }
  const TBitmap& Composite() override { return BackgroundBitmap; }
  bool SelectionActive() const override { return Selection; }
  TSelectionCells SelectionMask() const override {
    if (Cells.empty()) return {};
    return {Cells.data(), PictureWidth(), PictureHeight()};
  }
  std::string InstanceTempFolder() const override { return folder_; }
  int SelectionUndos = 0;
  void PushSelectionUndo() override {
    ++SelectionUndos;
    Selection = true;
  }
  // The cells follow an 8-bit mask picture: selected below the threshold.
  void SelectionFromMask(const TBitmap& mask, int threshold) override {
    const int w = PictureWidth(), h = PictureHeight();
    Cells.assign(size_t(w) * size_t(h), 0);
    for (int y = 0; y < std::min(h, mask.Height()); ++y)
      for (int x = 0; x < std::min(w, mask.Width()); ++x)
        Cells[size_t(x) * size_t(h) + size_t(y)] = mask.ScanLine(y)[x] < threshold ? 1 : 0;
  }
  void LoadLayerBitmap(bool sideBySide, int layer, TBitmap& bitmap) override {
    if (FailLayerLoad || !Layers.count(layer)) throw std::runtime_error("layer file missing");
    bitmap.Assign(*Layers[layer]);
    if (sideBySide) pix_.AlphaToSideBySide(bitmap);
  }
  void SaveLayerBitmap(int layer, TBitmap& bitmap) override {
    if (bitmap.PixelFormat() != pf32bit) pix_.SideBySideToAlpha(bitmap);
    // Written over in place, as a layer file is: a test may hold the layer.
    if (!Layers[layer]) Layers[layer] = std::make_unique<TBitmap>();
    Layers[layer]->Assign(bitmap);
  }
  void PushUndo(int layer) override { Undos.push_back(layer); }
  void RefreshPicture(bool) override { ++Refreshes; }
  void SetPictureUnchanged(bool) override {}
  void DisableMainWindows() override {
    ++Disables;
    WindowsEnabled = false;
  }
  void EnableMainWindows() override {
    ++Enables;
    WindowsEnabled = true;
  }
  TGradientsWindow* GradientsWindow() override { return Gradients; }
  TTextureWindow* TextureWindow() override { return Texture; }
  TColor CurrentColor() const override { return Colour; }
  void SetCurrentColor(TColor c) override {
    Colour = c;
    CurrentColors.push_back(c);
  }
  Tmypix& PixelLib() override { return pix_; }
  bool RunMainCommand(const std::string& name) override {
    Commands.push_back(name);
    return true;
  }
  std::string TempBaseFolder() const override { return folder_; }
  std::string TexturesFolder() const override { return TexturesRoot; }
  std::string TexturesRoot;
  // The value queries answer through these (no answer: cancelled).
  std::function<bool(TDialogQuery&)> QueryValue;
  std::function<bool(TDialogQuery&, TDialogQuery&)> QueryTwoValues;
  std::function<bool(TDialogQuery&, TDialogQuery&, TDialogQuery&)> QuerySliders;
  bool InputQueryValue(TDialogQuery& q) override { return QueryValue && QueryValue(q); }
  bool InputQueryTwoValues(TDialogQuery& a, TDialogQuery& b) override { return QueryTwoValues && QueryTwoValues(a, b); }
  bool InputQuerySliders(TDialogQuery& a, TDialogQuery& b, TDialogQuery& c) override {
    return QuerySliders && QuerySliders(a, b, c);
  }
  // The main window's open-picture dialog: its file name, and the answers
  // it gives in turn when run ("" is Cancel).
  std::string OpenPictureFile;
  std::vector<std::string> OpenPictureAnswers;
  int OpenPictureRuns = 0;
  std::string OpenPictureDialogFileName() const override { return OpenPictureFile; }
  std::string RunOpenPictureDialog() override {
    const std::string answer = size_t(OpenPictureRuns) < OpenPictureAnswers.size() ? OpenPictureAnswers[OpenPictureRuns] : "";
    ++OpenPictureRuns;
    if (!answer.empty()) OpenPictureFile = answer;
    return answer;
  }
  // The file a plain picture-file question answers ("" is Cancel).
  std::string ChosenPictureFile;
  std::string ChoosePictureFile(QWidget*) override { return ChosenPictureFile; }
  // The texture panel of the main window: the last index it was given.
  int PanelIndex = -1;
  int PanelScale = -1;
  void TexturePanelChanged(const TBitmap&, int, int, int index, int scale, int, const std::string&) override {
    PanelIndex = index;
    PanelScale = scale;
  }

 private:
  std::string folder_;
  Tmypix pix_;
};
