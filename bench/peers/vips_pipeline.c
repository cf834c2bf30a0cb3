/* The pipeline of bench/core_speed_bench.cpp done by libvips in one process
 * through its C API, streaming (sequential access, no intermediate file):
 * load the JPEG, resample to 50 % with Lanczos 3, the 3 x 3 sharpen kernel
 * (12 x centre - the 8 neighbours, over 4, integer precision), save the JPEG
 * at quality 85.
 *
 *   vips_pipeline in.jpg out.jpg
 */
#include <stdio.h>
#include <vips/vips.h>

int main(int argc, char** argv) {
  VipsImage* in = NULL;
  VipsImage* half = NULL;
  VipsImage* sharp = NULL;
  VipsImage* kernel = NULL;
  int failed = 0;
  if (VIPS_INIT(argv[0])) vips_error_exit(NULL);
  if (argc != 3) {
    fprintf(stderr, "usage: %s in.jpg out.jpg\n", argv[0]);
    return 2;
  }
  in = vips_image_new_from_file(argv[1], "access", VIPS_ACCESS_SEQUENTIAL, NULL);
  kernel = vips_image_new_matrixv(3, 3, -1.0, -1.0, -1.0, -1.0, 12.0, -1.0, -1.0, -1.0, -1.0);
  if (!in || !kernel) {
    failed = 1;
  } else {
    vips_image_set_double(kernel, "scale", 4.0);
    vips_image_set_double(kernel, "offset", 0.0);
    failed = vips_resize(in, &half, 0.5, "kernel", VIPS_KERNEL_LANCZOS3, NULL) ||
             vips_conv(half, &sharp, kernel, "precision", VIPS_PRECISION_INTEGER, NULL) ||
             vips_jpegsave(sharp, argv[2], "Q", 85, NULL);
  }
  if (failed) fprintf(stderr, "%s\n", vips_error_buffer());
  if (sharp) g_object_unref(sharp);
  if (half) g_object_unref(half);
  if (kernel) g_object_unref(kernel);
  if (in) g_object_unref(in);
  vips_shutdown();
  return failed ? 1 : 0;
}
