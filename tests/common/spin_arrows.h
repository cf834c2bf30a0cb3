#pragma once
// Clicks the up or down arrow of a spin box the way the mouse does.
#include <QAbstractSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>

namespace testsupport {

inline QPoint SpinArrowPoint(QAbstractSpinBox* box, bool up) {
  QStyleOptionSpinBox option;
  option.initFrom(box);
  option.rect = box->rect();
  option.subControls = up ? QStyle::SC_SpinBoxUp : QStyle::SC_SpinBoxDown;
  option.buttonSymbols = box->buttonSymbols();
  option.frame = box->hasFrame();
  const QRect r = box->style()->subControlRect(QStyle::CC_SpinBox, &option,
                                               up ? QStyle::SC_SpinBoxUp : QStyle::SC_SpinBoxDown, box);
  return r.center();
}

// `times` clicks, each a press and a release.
inline void ClickSpinArrow(QAbstractSpinBox* box, bool up, int times = 1) {
  for (int i = 0; i < times; ++i) QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, SpinArrowPoint(box, up));
}

}  // namespace testsupport
