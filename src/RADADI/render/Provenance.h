// Whether the composite a file stores is the editor's rendering of its layers
// or a placeholder, decided from evidence in the document:
// - a file with no layers has only its composite: it is what the file shows;
// - the version-info resource (1057) says the file holds no real merged data
//   (a document saved without "maximize compatibility"): a placeholder,
//   unless the composite is not uniform and the visible layers, drawn
//   without a gap, reproduce it (writers other than the editor set the flag
//   over real ones);
// - the stored composite is one uniform colour over white and the render of
//   the visible layers, drawn without a gap, is not: a blank or white
//   stand-in.
// "Reproduce": at most 1 % of the pixels (for a uniform composite 0.01 %: a
// small picture on a large canvas is what a stand-in leaves out) stray by
// more than 2 levels, both over white, the stored colour of a composite
// matted on white taken as it stands. A render that names a gap is no evidence either way: what it did
// not draw may be what the stored composite shows.
// Otherwise the stored composite is usable.
#ifndef RADADI_RENDER_PROVENANCE_H
#define RADADI_RENDER_PROVENANCE_H

#include <cstdint>

namespace radadi {

struct LoadedDocument;

enum class CompositeVerdict : int32_t { Usable = 0, Placeholder = 1, Missing = 2 };

enum class CompositeEvidence : int32_t {
  NothingAgainst = 0,       // usable: no evidence against it
  OnlyPicture = 1,          // usable: the document has no layers to render
  NoRealMergedData = 2,     // placeholder: resource 1057's flag
  UniformUnderLayers = 3,   // placeholder: uniform, and the layers draw otherwise
  NotRead = 4,              // missing: the load kept no composite
  LayersDrawIt = 5,         // usable: 1057 says otherwise, the layers draw it
};

struct CompositeProvenance {
  CompositeVerdict verdict;
  CompositeEvidence evidence;
};

CompositeProvenance assessComposite(const LoadedDocument& doc);

// Words for the evidence.
const char* compositeEvidenceWords(CompositeEvidence evidence);

}  // namespace radadi

#endif
