/*
 * Gives TDialogHost its default behaviour: the built-in texture, tool-window placement, picture
 * and texture loading, and a plain error box. Settings are integers in an in-memory map keyed by
 * section, a backslash and the value name. Window placement reads and writes through
 * ReadSettingInteger and WriteSettingInteger, so a host that overrides that pair also changes
 * where windows open. Texture loading falls back to the built-in texture whenever the file is
 * absent, unreadable or empty, then optionally inverts and greys it.
 */
#include "dialogs/dialog_host.h"

#include "platform/ui/common_dialogs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_placement.h"

#include <QFileDialog>
#include <QWidget>
#include <exception>
#include <filesystem>

void MakeBuiltInTexture(TBitmap& texture) {
  texture.SetPixelFormat(pf24bit);
  texture.SetSize(64, 64);
  for (int y = 0; y < 64; ++y) {
    uint8_t* p = texture.ScanLine(y);
    for (int x = 0; x < 64; ++x, p += 3) {
      // Woven squares: alternating 8-pixel cells, each shaded from its edge.
      const bool across = ((x / 8) + (y / 8)) % 2 == 0;
      // Example: x=10, y=3 gives cells 1+0, an odd sum, so not across; edge = 10%8 = 2 and v =
      // 120+24 = 144. Every value lies within 120..224.
      const int edge = across ? y % 8 : x % 8;
      const uint8_t v = uint8_t(120 + edge * 12 + (across ? 20 : 0));
      p[0] = p[1] = p[2] = v;
    }
  }
  texture.Changed();
}

void TDialogHost::ReportUnexpectedError(const std::string& message) { ShowMessage(message); }

void TDialogHost::ShowToolWindow(QWidget* window, const std::string& /*section*/) {
  if (window) window->show();
}

void TDialogHost::PlaceNewToolWindow(QWidget* window, const std::string& section) {
  if (!window) return;
  window->setProperty(kSettingsSectionProperty, QString::fromStdString(section));
  // Centring first sets the fallback position that move keeps when the section holds no xpos or
  // ypos.
  CentreWindowOn(window, window->parentWidget());
  window->move(ReadSettingInteger(section, "xpos", window->x()), ReadSettingInteger(section, "ypos", window->y()));
  KeepWindowOnScreen(window);
  // Its controls may make it larger by the time it shows.
  KeepWindowOnScreenWhenShown(window);
}

void TDialogHost::RememberToolWindowPlace(const QWidget* window, const std::string& section) {
  if (!window) return;
  WriteSettingInteger(section, "xpos", window->x());
  WriteSettingInteger(section, "ypos", window->y());
}

void TDialogHost::ReadPictureFile(TBitmap& bitmap, const std::string& fileName) {
  bitmap.LoadFromFile(fileName);
  bitmap.SetPixelFormat(pf24bit);
}

bool TDialogHost::LoadPictureIntoBitmap(TBitmap& bitmap, const std::string& fileName) {
  try {
    ReadPictureFile(bitmap, fileName);
    // A file that reads but holds no pixels also counts as a failure.
    return !bitmap.Empty();
  } catch (const std::exception&) {
    // Any thrown reading error leaves an empty bitmap rather than a partial one.
    bitmap.SetSize(0, 0);
    return false;
  }
}

std::string TDialogHost::ChoosePictureFile(QWidget* parent) {
  return QFileDialog::getOpenFileName(parent, QString(), FileDialogDirectory(), "Pictures (*.*)").toStdString();
}

void TDialogHost::LoadTexture(TBitmap& bitmap, const std::string& fileName, bool invert, bool tint) {
  std::error_code ec;
  if (fileName.empty() || !std::filesystem::is_regular_file(fileName, ec) || !LoadPictureIntoBitmap(bitmap, fileName) ||
      bitmap.Empty())
    MakeBuiltInTexture(bitmap);
  bitmap.SetPixelFormat(pf24bit);
  if (!invert && !tint) return;
  for (int y = 0; y < bitmap.Height(); ++y) {
    uint8_t* p = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x, p += 3) {
      if (invert)
        for (int c = 0; c < 3; ++c) p[c] = uint8_t(255 - p[c]);
      if (tint) {
        // A texture used as a tint shows its structure as grey.
        const uint8_t g = uint8_t((p[0] + p[1] + p[2]) / 3);
        p[0] = p[1] = p[2] = g;
      }
    }
  }
  bitmap.Changed();
}

int TDialogHost::ReadSettingInteger(const std::string& section, const std::string& name, int def) {
  auto it = settings_.find(section + "\\" + name);
  return it == settings_.end() ? def : it->second;
}

void TDialogHost::WriteSettingInteger(const std::string& section, const std::string& name, int value) {
  settings_[section + "\\" + name] = value;
}
