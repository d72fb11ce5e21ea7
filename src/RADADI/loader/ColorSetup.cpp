/*
 * Decides whether the document's samples are to be converted to sRGB, builds the transform from
 * the embedded profile, and leaves the outcome in doc.colorNote. The profile is looked up among
 * the stored resources, so those must be read first.
 */
#include "loader/ColorSetup.h"

#include "layers/ResourceFacts.h"
#include "reader/Document.h"

namespace radadi {
namespace {

const StoredResource* embeddedProfile(const Document& doc) {
  for (int32_t i = 0; i < doc.storedResourceCount && doc.storedResources != nullptr; ++i) {
    const StoredResource& r = doc.storedResources[i];
    if (r.id == 1039 && r.size > 0 && r.data != nullptr) return &r;
  }
  return nullptr;
}

}  // namespace

StatusCode prepareColorManagement(Document& doc) {
  // Cleared before any early return, so no earlier transform or note survives one.
  doc.srgb = SrgbTransform{};
  doc.colorNote.clear();
  const bool inks = doc.colorMode == CMYK || doc.colorMode == Lab;
  // With srgbForInks alone, a CMYK document goes on while an RGB one leaves here with an empty
  // note.
  if (!doc.srgbAsked && !(doc.srgbForInks && inks)) return StatusOk;
  SampleSpace space;
  switch (doc.colorMode) {
    case Grayscale: space = SampleSpace::Gray; break;
    case RGB: space = SampleSpace::Rgb; break;
    case CMYK: space = SampleSpace::Cmyk; break;
    case Lab: space = SampleSpace::Lab; break;
    default:
      doc.colorNote = "the colours are as stored: this colour mode has no profile to convert through";
      return StatusOk;
  }
  if (doc.depth == 32) {
    doc.colorNote = "the colours are as stored: 32-bit documents hold linear sRGB already";
    return StatusOk;
  }
  const StoredResource* icc = embeddedProfile(doc);
  // Lab goes on without a profile, passing null bytes and size 0.
  if (icc == nullptr && space != SampleSpace::Lab) {
    doc.colorNote = "the colours are as stored: the document embeds no colour profile";
    return StatusOk;
  }
  const uint64_t budget = doc.limits.memoryBudget;
  // Unsigned subtraction would wrap: a budget of 100 with 120 allocated must give 0, not a huge
  // room.
  const uint64_t room = doc.bytesAllocated < budget ? budget - doc.bytesAllocated : 0;
  std::string why;
  const uint8_t* bytes = icc != nullptr ? icc->data.get() : nullptr;
  const size_t size = icc != nullptr ? static_cast<size_t>(icc->size) : 0;
  if (!makeSrgbTransform(space, doc.depth == 16, bytes, size, doc.intent, room, doc.srgb, why)) {
    doc.colorNote = "the colours are as stored: " + why;
    return StatusOk;
  }
  // Charged only once the transform exists, so a refused profile costs no budget.
  doc.bytesAllocated += doc.srgb.bytes();
  const std::string name = space == SampleSpace::Lab ? std::string("CIE Lab (D50)") : iccProfileName(bytes, size);
  doc.colorNote = "sRGB through the profile \"" + name + "\"";
  return StatusOk;
}

}  // namespace radadi
