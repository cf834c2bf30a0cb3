/*
 * Builds an OpenJPEG image from a TLibraryImage description, in which each component has its own
 * sampling steps, precision, sign and a function that gives its samples. WriteWithLibrary computes
 * each component's origin and size from the image offset and steps, fills the samples row by row,
 * and encodes one lossless quality layer with OpenJPEG to a file in a new temporary directory. It
 * then returns the file's bytes. Library errors become test failures, and the result is empty when
 * any encoding step fails.
 */
#pragma once
// Pictures made with OpenJPEG itself for the JPEG 2000 tests: what the
// writer of this program never makes (subsampled chroma, signed components,
// image offsets, colour spaces it does not write).
#include <gtest/gtest.h>

#include <openjpeg.h>

#include <cstring>
#include <functional>
#include <vector>

#include "common/test_support.h"
#include "codec_test_util.h"

namespace codectest {

// An image made with the library, written in the given form (0 JP2, 1 code stream).
struct TLibraryImage {
  // x0 and y0 give the image offset on the reference grid; width and height give the size of the
  // image area that starts there.
  int x0 = 0, y0 = 0, width = 0, height = 0;
  int tileWidth = 0, tileHeight = 0;  // 0: one tile
  OPJ_COLOR_SPACE space = OPJ_CLRSPC_SRGB;
  struct Comp {
    int dx = 1, dy = 1, prec = 8;
    bool sgnd = false, alpha = false;
    // Called with the sample's column and row inside the component, each counted from 0.
    std::function<int(int cx, int cy)> sample;
  };
  std::vector<Comp> comps;
};

inline std::vector<uint8_t> WriteWithLibrary(const TLibraryImage& li, int format) {
  std::vector<opj_image_cmptparm_t> cp(li.comps.size());
  for (size_t i = 0; i < cp.size(); ++i) {
    std::memset(&cp[i], 0, sizeof cp[i]);
    const auto& c = li.comps[i];
    cp[i].dx = OPJ_UINT32(c.dx);
    cp[i].dy = OPJ_UINT32(c.dy);
    // A component's origin is ceil(x0 / dx): x0=3 with dx=2 gives 2.
    cp[i].x0 = OPJ_UINT32((li.x0 + c.dx - 1) / c.dx);
    cp[i].y0 = OPJ_UINT32((li.y0 + c.dy - 1) / c.dy);
    // Width is ceil((x0 + width) / dx) minus the origin: x0=3, width 40, dx=2 gives 22 - 2 = 20.
    cp[i].w = OPJ_UINT32((li.x0 + li.width + c.dx - 1) / c.dx) - cp[i].x0;
    cp[i].h = OPJ_UINT32((li.y0 + li.height + c.dy - 1) / c.dy) - cp[i].y0;
    cp[i].prec = OPJ_UINT32(c.prec);
    cp[i].sgnd = c.sgnd ? 1 : 0;
  }
  opj_image_t* img = opj_image_create(OPJ_UINT32(cp.size()), cp.data(), li.space);
  img->x0 = OPJ_UINT32(li.x0);
  img->y0 = OPJ_UINT32(li.y0);
  img->x1 = OPJ_UINT32(li.x0 + li.width);
  img->y1 = OPJ_UINT32(li.y0 + li.height);
  for (size_t i = 0; i < cp.size(); ++i) {
    img->comps[i].alpha = li.comps[i].alpha ? 1 : 0;
    for (OPJ_UINT32 y = 0; y < cp[i].h; ++y)
      for (OPJ_UINT32 x = 0; x < cp[i].w; ++x) img->comps[i].data[y * cp[i].w + x] = li.comps[i].sample(int(x), int(y));
  }
  opj_cparameters_t p;
  opj_set_default_encoder_parameters(&p);
  // One quality layer with a rate of 0, which asks for no rate limit.
  p.tcp_numlayers = 1;
  p.tcp_rates[0] = 0;
  p.cp_disto_alloc = 1;
  p.numresolution = 3;
  if (li.tileWidth > 0) {
    p.tile_size_on = OPJ_TRUE;
    p.cp_tdx = li.tileWidth;
    p.cp_tdy = li.tileHeight;
  }
  const auto file = testsupport::MakeTempDir("j2klib") / (format == 0 ? "lib.jp2" : "lib.j2k");
  opj_codec_t* codec = opj_create_compress(format == 0 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  // Captureless lambdas convert to the C callbacks; each library error adds a test failure, and
  // warnings and info are discarded.
  opj_set_error_handler(codec, [](const char* m, void*) { ADD_FAILURE() << m; }, nullptr);
  opj_set_warning_handler(codec, [](const char*, void*) {}, nullptr);
  opj_set_info_handler(codec, [](const char*, void*) {}, nullptr);
  opj_stream_t* s = opj_stream_create_default_file_stream(file.c_str(), OPJ_FALSE);
  // && stops at the first failing step, leaving ok false.
  const bool ok = opj_setup_encoder(codec, &p, img) && opj_start_compress(codec, img, s) && opj_encode(codec, s) &&
                  opj_end_compress(codec, s);
  // Destroying the stream closes the file before it is read back; the codec and the image are
  // freed whether or not the encoding succeeded.
  opj_stream_destroy(s);
  opj_destroy_codec(codec);
  opj_image_destroy(img);
  EXPECT_TRUE(ok) << "the library did not write the fixture";
  return ok ? ReadFileBytes(file) : std::vector<uint8_t>{};
}

}  // namespace codectest
