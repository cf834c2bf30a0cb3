// A scan from SANE's "test" backend equals what SANE's own scanimage gives
// for the same device, mode and resolution.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QCoreApplication>

#include "common/test_support.h"
#include "platform/bitmap.h"
#include "platform/scanner.h"
#include "scanner_fixture.h"

namespace {

// Two resolutions are asked for. 90 lies between the offered steps 75 and 100, so the job must
// settle on the step NearestResolution reports. 150 is itself a step. Each scan is then compared
// byte for byte with scanimage's picture at that step.
TEST(ScannerReferenceTest, AScanEqualsScanimageAtTheChosenResolution) {
  if (!testsupport::HaveTool("scanimage")) GTEST_SKIP() << "scanimage is not installed";
  scantest::UseTestScanner();
  std::string error;
  const std::vector<TScannerSource> sources = ScannerSources(&error);
  ASSERT_EQ(sources.size(), 1u) << error;
  EXPECT_EQ(sources[0].Name, "test:0");
  TScanResolutions offered;
  ASSERT_TRUE(ScannerResolutions("test:0", offered, &error)) << error;
  EXPECT_EQ(offered.Min, 50);
  EXPECT_EQ(offered.Max, 600);
  EXPECT_EQ(offered.Quant, 25);

  for (int asked : {90, 150}) {
    const int resolution = NearestResolution(offered, asked);
    TScanJob job;
    job.Start("test:0", asked);
    job.Wait();
    ASSERT_EQ(job.State(), TScanState::Done) << job.Error();
    EXPECT_EQ(job.Resolution(), resolution);
    TBitmap scan;
    ASSERT_TRUE(job.Take(scan));

    QProcess p;
    p.start("scanimage", {"-d", "test:0", "--mode", "Color", "--resolution", QString::number(resolution),
                          "--format=pnm"});
    // Waits up to 120000 ms, two minutes, for scanimage to finish before the test gives up.
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // The reference is converted to RGB888 so each of its rows holds three bytes per pixel, the
    // same stride the loop below walks in the scan.
    const QImage reference = QImage::fromData(p.readAllStandardOutput(), "PPM").convertToFormat(QImage::Format_RGB888);
    ASSERT_FALSE(reference.isNull());
    ASSERT_EQ(scan.Width(), reference.width()) << asked;
    ASSERT_EQ(scan.Height(), reference.height()) << asked;
    int differing = 0;
    for (int y = 0; y < scan.Height(); ++y) {
      const uint8_t* s = scan.ScanLine(y);
      const uchar* r = reference.constScanLine(y);
      // The scan's three bytes run in reverse order to the reference's red, green, blue, hence
      // s[0] against r[2] and s[2] against r[0].
      for (int x = 0; x < scan.Width(); ++x, s += 3, r += 3)
        if (s[0] != r[2] || s[1] != r[1] || s[2] != r[0]) ++differing;
    }
    EXPECT_EQ(differing, 0) << asked;
  }
}

}  // namespace
