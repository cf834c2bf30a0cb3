#pragma once
// The four tool windows the program creates at start-up: Tools, Layers,
// Gradients and Texture. Each floats beside the main window and remembers
// its place ("xpos", "ypos") and visibility ("IsVisible") in the settings
// section named after its class. Their controls are built by their own
// modules.
#include <QWidget>
#include <string>

class TToolWindow : public QWidget {
  Q_OBJECT
 public:
  TToolWindow(const std::string& name, const QString& caption, QWidget* owner);
  // The settings section of the window: its class name.
  std::string ClassSection() const { return metaObject()->className(); }

 protected:
  // A window put away keeps its place for the next time it is shown.
  void hideEvent(QHideEvent* event) override;
};

// The Tools window ("Tools:").
class TRollUp : public TToolWindow {
  Q_OBJECT
 public:
  explicit TRollUp(QWidget* owner = nullptr);
};

// The Layers window ("Layers:").
class TForm22 : public TToolWindow {
  Q_OBJECT
 public:
  explicit TForm22(QWidget* owner = nullptr);
};

// The Gradients window ("Gradients:").
class Tgradientform : public TToolWindow {
  Q_OBJECT
 public:
  explicit Tgradientform(QWidget* owner = nullptr);
};

// The Texture window ("Texture :").
class Tform18 : public TToolWindow {
  Q_OBJECT
 public:
  explicit Tform18(QWidget* owner = nullptr);
};

// Reads "xpos" and "ypos" of the window's section (defaults: where it is).
QPoint RememberedToolWindowPlace(const QWidget* window);
