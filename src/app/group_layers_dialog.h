#pragma once
// "Group Layers": defines the one group of image layers that the "Grouped
// Position" commands align. Two lists: the visible layers that are not in
// the group ("Available Layers :", sorted) and the group ("Group :"), with
// the preview of the layer last selected. Every move writes the group at
// once, in layer-number order whatever the order of the list. The main
// windows stay disabled while the window exists.
#include <QDialog>

#include "platform/bitmap.h"

class QLabel;
class QListWidget;
class QPushButton;
class TDialogHost;
class TDocumentState;
class TLayerOps;

class TGroupLayersDlg : public QDialog {
  Q_OBJECT
 public:
  TGroupLayersDlg(TDocumentState& state, TLayerOps& layers, TDialogHost& host, QWidget* owner = nullptr);
  // Leaving the window, by "OK" or its close box, switches the main windows on.
  void done(int result) override;
  TDocumentState& State;
  TLayerOps& Layers;
  TDialogHost& Host;

  QListWidget* SrcList = nullptr;  // "Available Layers :"
  QListWidget* DstList = nullptr;  // "Group :"
  QPushButton* IncludeBtn = nullptr;  // ">"
  QPushButton* IncAllBtn = nullptr;   // ">>"
  QPushButton* ExcludeBtn = nullptr;  // "<"
  QPushButton* ExAllBtn = nullptr;    // "<<"
  QLabel* Image1 = nullptr;           // the preview inside Panel3
  QWidget* Panel3 = nullptr;
  QPushButton* btnOk = nullptr;

  void FillLists();
  // LayerGroup := the layers named in DstList, in layer order.
  void StoreGroup();
  void IncludeBtnClick();
  void ExcludeBtnClick();
  void IncAllBtnClick();
  void ExAllBtnClick();
  // Selects item `index` of the list (limited to its last item) and previews it;
  // a layer file that cannot be read throws its read error.
  void SelectAndPreview(QListWidget* list, int index);
  void UpdateButtons();
  // The picture the preview shows (24-bit; empty when none).
  const TBitmap& PreviewPicture() const { return preview_; }

 private:
  void MoveSelected(QListWidget* from, QListWidget* to);
  void MoveAll(QListWidget* from, QListWidget* to);
  TBitmap preview_;
  bool windowsEnabled_ = false;
};
