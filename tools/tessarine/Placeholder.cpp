#include "Placeholder.h"

#include "Console.h"
#include "tessarine/tessarine.h"

namespace tool {

bool placeholderDrawn(const std::string& path, Document& d, bool stored) {
  tessarine_provenance p;
  tessarine_provenance_init(&p);
  if (tessarine_composite_provenance(d.doc, &p) != TESSARINE_OK || p.state != TESSARINE_COMPOSITE_PLACEHOLDER)
    return false;
  const std::string why = path + ": warning: the stored composite is " + (p.words != nullptr ? p.words : "a placeholder");
  if (stored) {
    errorLine(why + "; composite.png is the file's own all the same (--stored)");
    return false;
  }
  // Without layer pictures (a document that opened with its composite only,
  // or without its pixels) there is nothing to draw it from.
  if (d.report.composite_only != 0 || d.report.without_pixels != 0) {
    errorLine(why + "; composite.png is the file's own: the layers' pixels were not read");
    return false;
  }
  errorLine(why + "; composite.png is drawn from the layers instead (--stored writes the file's own)");
  return true;
}

}  // namespace tool
