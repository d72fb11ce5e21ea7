// The section state machine: a load reads the sections in file order, one
// reader each, and a failed load releases everything it made. This folder
// sits above every section reader, so that none of them reaches up to it.
#ifndef RADADI_LOADER_LOADER_H
#define RADADI_LOADER_LOADER_H

#include <string>

#include "loader/LoadedDocument.h"
#include "reader/Limits.h"
#include "reader/Source.h"
#include "reader/Status.h"

namespace radadi {

// What a load parses and what it may do. The limits are copied into the
// document, where the readers consult them.
struct LoadOptions {
  LoadOptions() = default;
  // A mode alone keeps the default limits: loadDocument(source, &doc, LoadMergedOnly).
  LoadOptions(LoadMode loadMode) : mode(loadMode) {}
  LoadOptions(LoadMode loadMode, const Limits& hostLimits) : mode(loadMode), limits(hostLimits) {}

  LoadMode mode = LoadAll;
  Limits limits;
  // 16-bit gray and RGB pictures also keep their whole samples
  // (mergedWidePixels, LayerRecord::widePixels): 8 more bytes a pixel.
  bool keepWidePixels = false;
  // CMYK and Lab layers also keep their colour channels and transparency as
  // stored (LayerRecord::modeSamples, widened to 16 bits: 10 or 8 more bytes
  // a pixel), which the renderer blends in the document's own space; RGB and
  // gray layers too when their pictures go through the profile (16 bits:
  // modeSamples, 8 more bytes; 8 bits: storedPixels, 4 more).
  bool keepModeSamples = false;
  // Large documents (version 2, sides to 300000) and 32-bit documents are
  // read; without it they are refused as the format's version 1 asks
  // (PSDFile's rule: -201 and -18).
  bool largeAndFloat = false;
  // Threads the layers' channels and the composite's rows may be decoded
  // on; the results are the same with any number. 0: the plain reader, one
  // layer channel after another through planes, which the tests hold the
  // others against.
  int32_t threads = 1;
  // Pictures in sRGB through the document's embedded profile (Lab: its CIE
  // definition) instead of the samples' own values; a document without a
  // profile the colour engine takes keeps them (Document::colorNote says why).
  bool srgb = false;
  // The same for CMYK and Lab documents only.
  bool srgbForInks = false;
  RenderingIntent intent = RenderingIntent::RelativeColorimetric;
};

struct LoadResult {
  StatusCode status = StatusOk;
  // The limit a failed load ran into (StatusLimitExceeded), else None.
  Limit limitHit = Limit::None;
  // errno of the failed open of a file source (StatusCannotOpen), else 0.
  int systemError = 0;
  // The limits the load ran under (a large document's sides are its own),
  // for the words of limitHit.
  Limits limits;
  // Bytes the input holds, and the farthest end its parts declare (present
  // when nothing is missing): a cut file has declared > present.
  int64_t present = 0;
  int64_t declared = 0;
};

// A LoadedDocument with every field 0 or null, no region and the default
// limits; null when it cannot be allocated. Freed by releaseDocument. For
// tests and fuzzing, a document made here whose stream is opened with
// openStream reads like one being loaded.
LoadedDocument* createDocument();

// Creates a LoadedDocument in *slot and loads the source into it. On StatusOk the
// document's input is closed (the source is no longer needed); on a parse
// failure *slot is null. With no slot (StatusNoSlot), an input that cannot be
// opened (StatusCannotOpen) or no memory for the Document, *slot is not
// written.
LoadResult loadDocument(const Source& source, LoadedDocument** slot, const LoadOptions& options = {});
// What an open settled for when the document could not be read whole.
enum class OpenOutcome : int32_t {
  Whole = 0,
  // The full load failed (a damaged layer section, or a resource the
  // composite does not need): the header, the resources that still read,
  // and the composite. PSDFile's rule.
  CompositeOnly = 1,
  // Too large for its memory budget: the header, every resource and the
  // layer records with their blocks; no pixels.
  WithoutPixels = 2,
};

struct OpenResult {
  // The open's own result: StatusOk whenever a fallback held, else the
  // failure of the last load tried (its limit, its system error).
  LoadResult load;
  OpenOutcome outcome = OpenOutcome::Whole;
  // Why the whole document was not read: the failure the fallback answered
  // (status StatusOk when none was needed).
  LoadResult cause;
};

// loadDocument, and when it fails and fallBack allows, the fallbacks in
// order: a full load (LoadAll) that fails for anything but an input that
// cannot be opened is retried as LoadComposite, then, unless that ran into
// a limit (a smaller load would hit it again), as LoadMergedOnly; a load
// that still fails on the memory budget (and asked for more than the
// header) is retried as LoadStructure. *slot as loadDocument leaves it.
OpenResult openDocument(const Source& source, LoadedDocument** slot, const LoadOptions& options, bool fallBack);

// A load's failure in words a person reads: the system's reason for a file
// that cannot be opened, the limit and its value, or the status; each with
// its status number.
std::string describeLoadFailure(const LoadResult& result);

// Runs the section readers from doc.parseState to the end.
StatusCode runSections(LoadedDocument& doc);

// Frees the document and everything it holds; StatusNoSlot for null.
StatusCode releaseDocument(LoadedDocument* doc);

}  // namespace radadi

#endif
