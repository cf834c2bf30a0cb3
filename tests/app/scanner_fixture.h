#pragma once
// SANE's "test" backend as the only scanner of a test process: a private
// configuration folder named by SANE_CONFIG_DIR before SANE starts. Its one
// device "test:0" scans an 80 x 100 mm colour pattern, with resolutions from
// 50 to 600 in steps of 25.
#include <QDialog>
#include <QProcess>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/value_queries.h"

namespace scantest {

// A configuration folder of the test backend alone. With `slowReader` the
// device pauses a tenth of a second before each part of the picture it sends
// (some 30 lines), so that a scan at 600 dpi lasts seconds and can be
// cancelled while it reads.
inline std::filesystem::path WriteTestScannerConfig(const std::string& name, bool slowReader, int devices = 1) {
  const char* base = std::getenv("TMPDIR");
  std::filesystem::path d = std::filesystem::path(base ? base : "/tmp") / (name + std::to_string(getpid()));
  std::filesystem::create_directories(d);
  std::ofstream(d / "dll.conf") << "test\n";
  std::ofstream(d / "test.conf") << "number_of_devices " << devices << "\nmode Gray\ndepth 8\nhand-scanner false\n"
                                    "three-pass false\nthree-pass-order RGB\nresolution_min 50.0\n"
                                    "resolution_max 600.0\nresolution_quant 25.0\nresolution 50.0\n"
                                    "test-picture \"Color pattern\"\ninvert-endianess false\nread-limit false\n"
                                    "read-limit-size 1\n"
                                 << (slowReader ? "read-delay true\nread-delay-duration 100000\n"
                                                : "read-delay false\nread-delay-duration 1000\n")
                                 << "read-status-code \"Default\"\nfuzzy-parameters false\nppl-loss 0\n"
                                    "non-blocking false\nselect-fd false\nenable-test-options false\n"
                                    "geometry_min 0.0\ngeometry_max 200.0\ngeometry_quant 1.0\n"
                                    "tl_x 0.0\ntl_y 0.0\nbr_x 80.0\nbr_y 100.0\n";
  return d;
}

inline const std::filesystem::path& TestScannerConfig() {
  static const std::filesystem::path dir = WriteTestScannerConfig("vardo_sane_", false);
  return dir;
}

// Points SANE (of this process and of the tools it starts) at the test backend.
inline void UseTestScanner() { setenv("SANE_CONFIG_DIR", TestScannerConfig().c_str(), 1); }

// The same device with the slow reader.
inline void UseSlowTestScanner() {
  static const std::filesystem::path dir = WriteTestScannerConfig("vardo_sane_slow_", true);
  setenv("SANE_CONFIG_DIR", dir.c_str(), 1);
}

// The test backend with two devices, "test:0" and "test:1".
inline void UseTwoTestScanners() {
  static const std::filesystem::path dir = WriteTestScannerConfig("vardo_sane_two_", false, 2);
  setenv("SANE_CONFIG_DIR", dir.c_str(), 1);
}

// Types a value into the one-value query window.
inline void SetQueryValue(QDialog& window, double value) {
  if (auto* edit = window.findChild<TFloatSpinEdit*>()) edit->setValue(value);
}

}  // namespace scantest
