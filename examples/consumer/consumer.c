/* A C host of the installed library: opens a document, lists its layers as a
 * tree, writes the composite as PNG. Usage: consumer FILE.psd OUT.png */
#include <stdio.h>
#include <stdlib.h>

#include <tessarine/tessarine.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s FILE.psd OUT.png\n", argv[0]);
    return 2;
  }
  tessarine_document* doc = NULL;
  tessarine_open_report report;
  /* The report is initialised before the open call because its message is what gets printed if the
     open fails. */
  tessarine_open_report_init(&report);
  if (tessarine_open_file(argv[1], NULL, &doc, &report) != TESSARINE_OK) {
    fprintf(stderr, "%s: %s\n", argv[1], report.message);
    return 1;
  }
  tessarine_info info;
  tessarine_info_init(&info);
  tessarine_get_info(doc, &info);
  printf("tessarine %s: %d x %d, %d layers\n", tessarine_version(), info.width, info.height, info.layer_count);
  for (int i = 0; i < tessarine_layer_count(doc); ++i) {
    tessarine_layer layer;
    tessarine_layer_init(&layer);
    tessarine_get_layer(doc, i, &layer);
    int depth = 0;
    /* Climbs the parent links until a negative index, counting one step per ancestor. A layer
       whose parent is 4, where layer 4 has parent -1, ends with depth 1 and is indented two
       columns. The body moves p upward, so the loop header only counts. */
    for (int p = layer.parent; p >= 0; ++depth) {
      tessarine_layer up;
      tessarine_layer_init(&up);
      tessarine_get_layer(doc, p, &up);
      p = up.parent;
    }
    printf("%*s%s (%s)\n", 2 * depth, "", layer.name, layer.kind_name);
  }
  const size_t size = tessarine_buffer_size(TESSARINE_RGBA8, info.width, info.height);
  unsigned char* rgba = malloc(size);
  /* The row stride is width times 4 bytes, widened to size_t before multiplying so that it cannot
     overflow int. A failed allocation becomes an ordinary status, so the shared cleanup below
     still runs. */
  int status = rgba != NULL ? tessarine_composite_pixels(doc, TESSARINE_RGBA8, rgba, size, (size_t)info.width * 4)
                            : TESSARINE_ERROR_OUT_OF_MEMORY;
  if (status == TESSARINE_OK) printf("first pixel: %u %u %u %u\n", rgba[0], rgba[1], rgba[2], rgba[3]);
  free(rgba);
  /* Runs only if the composite succeeded, so status keeps the first failure for the message and
     exit code. */
  if (status == TESSARINE_OK) status = tessarine_save_png(doc, -1, argv[2]);
  if (status != TESSARINE_OK) fprintf(stderr, "%s\n", tessarine_status_text(status));
  tessarine_close(doc);
  return status == TESSARINE_OK ? 0 : 1;
}
