// A second program on a thumbnail cache, for the cache tests: it opens the
// cache another program made and writes rows with the keys PREFIX0,
// PREFIX1, ... (COUNT of them, or until it is killed when COUNT is 0),
// reading each row back. It prints "wrote N" after every commit.
//   thumbs_cache_writer FILE TABLE PREFIX COUNT
// Or it only keeps a connection to the file open, as another running program
// does, from "holding" on its output until its input ends:
//   thumbs_cache_writer FILE TABLE hold
// Exit status: 0 done, 1 bad arguments or no cache, 2 a row failed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "browser/thumb_item.h"
#include "browser/thumbs_cache.h"
#include "imageio/imageio_init.h"
#include "imaging/ie_bitmap.h"

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[3]) == "hold") {
    TThumbsCache cache;
    if (!cache.Connect(argv[1], argv[2])) return 1;
    std::printf("holding\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
  }
  if (argc != 5) return 1;
  IEInitialize();
  const std::string prefix = argv[3];
  const long count = std::strtol(argv[4], nullptr, 10);
  TThumbsCache cache;
  if (!cache.Connect(argv[1], argv[2]) || !cache.OpenTable()) return 1;
  TThumb item;
  for (long i = 0; count == 0 || i < count; ++i) {
    item.FPicture->Allocate(96, 72, ieRGB24);
    // Noise-like content, so that every thumbnail is a few kilobytes.
    for (int y = 0; y < 72; ++y) {
      uint8_t* row = item.FPicture->GetScanline(y);
      for (int x = 0; x < 96 * 3; ++x) row[x] = uint8_t((x * 31 + y * 17 + i * 13) ^ (x * y));
    }
    item.PictureChanged();
    item.SetFileName("/pictures/" + prefix + std::to_string(i) + ".jpg");
    item.FIDString = prefix + std::to_string(i);
    item.FFileSize = 1000 + i;
    item.FPicture_Width = 960;
    item.FPicture_Height = 720;
    item.FExifFileDate = 0;
    if (!cache.WriteToDB(item, true, false)) return 2;
    std::printf("wrote %ld\n", i + 1);
    std::fflush(stdout);
    TThumb back;
    back.FIDString = item.FIDString;
    if (cache.LookupThumb(back).State != clComplete || !cache.ReadFromDB(back)) return 2;
  }
  return 0;
}
