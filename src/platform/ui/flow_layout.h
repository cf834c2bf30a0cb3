#pragma once
// A layout that lines its widgets up in a row and wraps them onto further
// rows when the row is too narrow, so that nothing is hidden behind an
// overflow menu. Every widget keeps its preferred size; the layout asks for
// the height its rows need at the width it gets.
#include <QLayout>
#include <QList>

class TFlowLayout : public QLayout {
 public:
  explicit TFlowLayout(QWidget* parent = nullptr, int spacing = 4);
  ~TFlowLayout() override;

  void addItem(QLayoutItem* item) override;
  // Puts the widget at `index` of the row (at the end when out of range).
  void InsertWidget(int index, QWidget* widget);
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Places the items in `rect` (when `apply`) and returns the height used.
  int Arrange(const QRect& rect, bool apply) const;
  QList<QLayoutItem*> items_;
};
