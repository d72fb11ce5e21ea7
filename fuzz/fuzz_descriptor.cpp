// The descriptor walker on raw bytes: a Document reads the input from memory;
// the first four bytes pick the value type handed to skipDescriptorValue, the
// rest is the value ("Objc" walks a whole descriptor). Afterwards the stream
// must not stand past the end of the input.
#include <cstdio>
#include <cstdlib>

#include "FuzzTarget.h"
#include "reader/Document.h"
#include "reader/Stream.h"

#if __has_include("descriptors/Descriptor.h")
#include "descriptors/Descriptor.h"
#define TESSARINE_HAVE_DESCRIPTORS 1
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (file == nullptr) return 0;
  auto* doc = static_cast<radadi::Document*>(std::calloc(1, sizeof(radadi::Document)));
  if (doc == nullptr) {
    std::fclose(file);
    return 0;
  }
  doc->file = file;
  doc->regionEnd = radadi::kNoRegionEnd;
  doc->fileSize = radadi::measureFileSize(file);
  const uint32_t type = radadi::readU32(*doc);
#ifdef TESSARINE_HAVE_DESCRIPTORS
  {
    // As a block reader does: the value lies inside its block's region.
    radadi::StreamRegion block(*doc, static_cast<int64_t>(size) - 4);
    radadi::skipDescriptorValue(type, *doc);
  }
#else
  (void)type;
#endif
  if (doc->position > static_cast<int64_t>(size)) std::abort();
  radadi::releaseDocument(doc);
  return 0;
}
