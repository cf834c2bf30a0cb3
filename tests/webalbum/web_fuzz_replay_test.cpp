// Inputs of the project file fuzz target (tests/data/web_project/), replayed:
// the seeds and any input the target once failed on.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/string_list.h"
#include "web_fixture.h"

namespace fs = std::filesystem;

// Replays every file of the web_project data folder, in sorted path order, through
// ReadProjectLines on a project preset by SetDefaults. A file that is no project must leave the
// picture list and the settings as they were. A failed read must give a non-empty error. Each
// project that reads is written with ProjectFileLines and read again, and must come back with
// equal pictures and settings. At least three files must read.
TEST(WebFuzzReplay, ProjectFilesReadOrStopWithAReason) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(testsupport::DataDir() / "web_project")) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  int read = 0;
  for (const fs::path& file : files) {
    TStringList lines;
    lines.SetText(webtest::ReadFile(file));
    TWebProject project;
    SetDefaults(project);
    const TWebProject before = project;
    const TWebProjectRead r = ReadProjectLines(lines.Items(), project);
    if (r.NotProject) {
      EXPECT_EQ(project.PicList, before.PicList) << file;
      EXPECT_EQ(project.Settings, before.Settings) << file;
      continue;
    }
    if (!r.Ok) {
      EXPECT_FALSE(r.Error.empty()) << file;
      continue;
    }
    ++read;
    TWebProject again;
    SetDefaults(again);
    ASSERT_TRUE(ReadProjectLines(ProjectFileLines(project), again).Ok) << file;
    EXPECT_EQ(again.PicList, project.PicList) << file;
    EXPECT_EQ(again.Settings, project.Settings) << file;
  }
  EXPECT_GE(read, 3) << "the three seeds are valid projects of versions 1.5, 1.4 and 1.0";
}
