// Preloaded into the editor by bench/startup_bench.cpp (LD_PRELOAD): notes
// the moment the main window first paints, and which shared libraries the
// process has loaded by then, into the file named by VARDO_START_PROBE_OUT,
// and ends the process. The program itself carries nothing for the bench.
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

namespace {

int64_t MonotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The shared objects mapped into the process.
std::set<std::string> MappedLibraries() {
  std::set<std::string> names;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const size_t slash = line.rfind('/');
    if (slash == std::string::npos) continue;
    const std::string name = line.substr(slash + 1);
    if (name.find(".so") != std::string::npos) names.insert(name);
  }
  return names;
}

class TFirstPaint : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
    const QWidget* window = static_cast<QWidget*>(watched)->window();
    if (!window || !window->inherits("TFormMain_Vardo")) return false;
    const int64_t shown = MonotonicNs();
    const std::set<std::string> libraries = MappedLibraries();
    if (const char* out = std::getenv("VARDO_START_PROBE_OUT")) {
      std::ofstream file(out);
      file << "shown_ns=" << shown << "\nlibraries=" << libraries.size() << "\n";
      for (const std::string& name : libraries) file << "library=" << name << "\n";
    }
    std::fflush(nullptr);
    _exit(0);
  }
};

void InstallProbe() { QCoreApplication::instance()->installEventFilter(new TFirstPaint); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallProbe)
