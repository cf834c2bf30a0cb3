#pragma once
// Sets the usable screen area every window is placed on for the life of the
// object, so that placement tests run on any screen size.
#include <QRect>
#include <optional>

#include "platform/ui/window_placement.h"

namespace testsupport {

struct ScreenAreaOverride {
  explicit ScreenAreaOverride(QRect area) { SetScreenAreaOverride(area); }
  ~ScreenAreaOverride() { SetScreenAreaOverride(std::nullopt); }
  ScreenAreaOverride(const ScreenAreaOverride&) = delete;
  ScreenAreaOverride& operator=(const ScreenAreaOverride&) = delete;
};

}  // namespace testsupport
