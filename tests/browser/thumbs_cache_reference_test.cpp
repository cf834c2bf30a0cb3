// The thumbnail cache after a writer was killed in the middle of its work,
// checked with Debian's sqlite3 program.
#include <gtest/gtest.h>

#include <QProcess>

#include <memory>
#include <string>

#include "browser/thumb_item.h"
#include "browser/thumbs_cache.h"
#include "browser_fixtures.h"
#include "common/test_support.h"
#include "imageio/imageio_init.h"

using namespace browsertest;

namespace {

TEST(ThumbsCacheReference, AWriterKilledMidWriteLeavesASoundCacheWithItsOldRows) {
  if (!testsupport::HaveTool("sqlite3")) GTEST_SKIP() << "sqlite3 (Debian package sqlite3) is not installed";
  if (!IEInitialized()) IEInitialize();
  const std::string file = TThumbsCache::FileNameFor(testsupport::MakeTempDir("killed").string(), "Qz4_Thumbs");
  TThumbsCache cache;
  ASSERT_TRUE(cache.Activate(file, "Qz4_Thumbs"));
  for (int i = 0; i < 20; ++i) {
    TThumb item;
    item.FIDString = "old-" + std::to_string(i);
    item.FPicture->Assign(Quadrants(80, 60).get());
    item.FExifFileDate = 0;
    ASSERT_TRUE(cache.WriteToDB(item, true, false));
  }
  // Disconnected before the writers run, so the checks below open the file afresh.
  cache.Disconnect();

  // Killed at three different moments of an endless run of writes.
  for (int round = 0; round < 3; ++round) {
    QProcess writer;
    writer.start(THUMBS_CACHE_WRITER,
                 {QString::fromStdString(file), "Qz4_Thumbs", QString("new%1-").arg(round), "0"});
    ASSERT_TRUE(writer.waitForStarted());
    int written = 0;
    // Round n waits for 10 + 15 × n lines beginning with "wrote" (10, 25, then 40), so each kill
    // lands later in the run. A 20-second silence from the writer ends the loop early.
    while (written < 10 + 15 * round && writer.waitForReadyRead(20000))
      while (writer.canReadLine()) written += writer.readLine().startsWith("wrote") ? 1 : 0;
    ASSERT_GE(written, 10 + 15 * round) << writer.readAllStandardError().toStdString();
    writer.kill();
    ASSERT_TRUE(writer.waitForFinished());
    // kill() ends the writer by a signal, so Qt reports CrashExit rather than a normal exit.
    EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);
  }

  std::string out;
  // The sqlite3 program checks the file independently of this cache's own code. It prints "ok"
  // alone when the file is sound.
  EXPECT_EQ(testsupport::RunCommand("sqlite3 '" + file + "' 'PRAGMA integrity_check'", &out), 0);
  EXPECT_EQ(out, "ok\n");
  TThumbsCache again;
  ASSERT_TRUE(again.Activate(file, "Qz4_Thumbs"));
  // The 20 old rows plus at least 10, 25 and 40 new ones, one for each "wrote" line counted.
  EXPECT_GE(again.RowCount(), 20 + 10 + 25 + 40);
  for (int i = 0; i < 20; ++i) {
    TThumb item;
    item.FIDString = "old-" + std::to_string(i);
    ASSERT_EQ(again.LookupThumb(item).State, clComplete) << i;
    ASSERT_TRUE(again.ReadFromDB(item)) << i;
    // The top-left quadrant is red, so pixel (5, 5) shows the stored picture survived.
    EXPECT_TRUE(Near(PixelAt(*item.FPicture, 5, 5), {220, 20, 20})) << i;
  }
}

}  // namespace
