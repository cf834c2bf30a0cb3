// The libraries that only one road needs - FFmpeg for video frames, libwmf
// and libemf2svg for metafiles, LibRaw for camera raw, SANE for the scanner -
// are not loaded when the program starts: the program and the raw plug-in
// ask for none of them at load time, and each is loaded the first time its
// road is taken (checked in a fresh process, so that no earlier test has
// loaded it).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "imageio/camera_raw.h"
#include "imageio/codec_run.h"
#include "imageio/imageio_fixture.h"
#include "imageio/media_frames.h"
#include "imageio/metafile_import.h"
#include "imageio/synthetic_avi.h"
#include "imageio/synthetic_dng.h"
#include "imageio/synthetic_metafiles.h"
#include "imaging/ie_bitmap.h"
#include "platform/scanner.h"
#include "platform/streams.h"

namespace fs = std::filesystem;

namespace {

const char* const kRoadLibraries[] = {"libavformat", "libavcodec", "libswscale", "libavutil", "libraw",
                                      "libwmf",      "libemf2svg", "libsane",    "libtbb"};

bool IsRoadLibrary(const std::string& name) {
  for (const char* prefix : kRoadLibraries)
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

// The libraries an ELF file names as needed at load time (empty, with
// ok false, when objdump is not there).
std::vector<std::string> Needed(const fs::path& file, bool& ok) {
  std::vector<std::string> names;
  ok = false;
  FILE* p = popen(("objdump -p '" + file.string() + "' 2>/dev/null").c_str(), "r");
  if (!p) return names;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    char name[256];
    if (std::sscanf(line, " NEEDED %255s", name) == 1) names.push_back(name);
    if (std::strstr(line, "Dynamic Section")) ok = true;
  }
  pclose(p);
  return names;
}

TEST(RoadLibraries, TheProgramAndTheRawPluginNeedNoneOfThemAtLoadTime) {
  for (const char* file : {VARDO_PROGRAM, VARDO_RAW_PLUGIN}) {
    bool ok = false;
    const std::vector<std::string> needed = Needed(file, ok);
    if (!ok) GTEST_SKIP() << "objdump (binutils) is not installed";
    EXPECT_FALSE(needed.empty()) << file;
    for (const std::string& name : needed) EXPECT_FALSE(IsRoadLibrary(name)) << file << " needs " << name;
  }
}

const std::vector<metafile::Shape> kShapes = {{false, 2, 2, 20, 20, 0x0000FF}};

bool ReadsAsMetafile(const std::vector<uint8_t>& file) {
  TMemoryStream s;
  s.Write(file.data(), int64_t(file.size()));
  s.SetPosition(0);
  TIEMetafile m;
  return LoadMetafile(s, m);
}

struct TRoad {
  const char* name;
  const char* library;  // the file name prefix of the library it loads
  std::function<bool()> take;
};

class RoadLibrariesTest : public IOFrameTest {};

TEST_F(RoadLibrariesTest, EachIsLoadedWhenItsRoadIsFirstTaken) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path sane = testsupport::MakeTempDir("sane-none");
  const std::vector<TRoad> roads = {
      {"video frames", "libavformat",
       [] {
         TIEMediaReader reader;
         auto stream = std::make_unique<TMemoryStream>();
         const std::vector<uint8_t> file = avi::File(4, 2, {{10, 20, 30}});
         stream->Write(file.data(), int64_t(file.size()));
         TIEBitmap frame;
         return reader.Open(std::move(stream)) && reader.ReadFrame(0, frame);
       }},
      {"Windows metafile", "libwmf", [] { return ReadsAsMetafile(metafile::Wmf(40, 30, kShapes)); }},
      {"enhanced metafile", "libemf2svg", [] { return ReadsAsMetafile(metafile::Emf(40, 30, kShapes)); }},
      {"camera raw", "libraw",
       [] {
         dng::Options o;
         o.width = 40, o.height = 30;
         const TCodecRun r = ReadBytes(dng::Build(o), [](TStream& s, TCodecRun& run, TIEProgressRec& progress) {
           DecodeCameraRaw(s, *run.bitmap, *run.params, false, progress);
         });
         return !r.aborted && r.bitmap->GetWidth() == 38;
       }},
      {"scanner", "libsane",
       [&sane] {
         // An empty configuration: SANE starts with no backend to probe.
         setenv("SANE_CONFIG_DIR", sane.c_str(), 1);
         std::string error;
         ScannerSources(&error);
         return error.empty();
       }},
  };
  for (const TRoad& road : roads) {
    EXPECT_EXIT(
        {
          if (testsupport::Mapped(road.library)) std::_Exit(2);
          if (!road.take()) std::_Exit(3);
          std::_Exit(testsupport::Mapped(road.library) ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "")
        << road.name << ": exit 2 means loaded before the road was taken, 3 the road failed, 4 not loaded by it";
  }
}

}  // namespace
