#pragma once
// One application-wide event filter of a kind: the first call makes it (its
// owner the application, then the given arguments) and installs it; later
// calls do nothing, as long as it lives. Without a widget application
// nothing is installed.
#include <QApplication>
#include <QPointer>
#include <utility>

template <class TFilter, class... TArgs>
void InstallApplicationFilterOnce(TArgs&&... args) {
  static QPointer<TFilter> installed;
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app || installed) return;
  installed = new TFilter(app, std::forward<TArgs>(args)...);
  app->installEventFilter(installed);
}
