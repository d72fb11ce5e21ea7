/*
 * Turns a status number into a fixed English sentence through a single switch. It keeps no state
 * and reads no document, so it can be called at any time, also after the load has ended and its
 * document is gone. The details of one failure, such as which limit was hit, are therefore not in
 * the text and have to come from elsewhere.
 */
#include "reader/Status.h"

namespace radadi {

// Returns a string literal, never null, which the caller must not free. The parameter is a plain
// int32_t, not the enum, so compilers do not warn when a new status has no case here; it would
// silently read as unknown.
const char* describeStatus(StatusCode status) {
  switch (status) {
    case StatusOk: return "success";
    case StatusNoSlot: return "no document";
    // openStream also returns this for a memory source with a null pointer and a size other than
    // 0.
    case StatusCannotOpen: return "no path was given, or the file cannot be opened for reading";
    case StatusBadState: return "internal error: the section reader lost its state";
    // A request refused by the budget or by overflow sets limitHit in docAlloc; a failed calloc
    // leaves it alone, and that is the case this sentence describes.
    case StatusOutOfMemory: return "out of memory: a buffer the document needs could not be allocated";
    // openStream accepts up to INT32_MAX bytes: 2147483647 pass, 2147483648 do not.
    case StatusTruncated: return "the file is empty, larger than 2 GiB, or shorter than its contents declare";
    // The bound is the sign bit: a 4-byte length of 0x80000000 comes out of readLength as
    // -2147483648, while 0x7FFFFFFF is still positive.
    case StatusBadLength:
      return "a section, block or channel declares a length of 2 GiB or more (2^63 bytes or more in a large "
             "document): the file is damaged";
    // General on purpose: the number does not tell which limit it was. That is in the document's
    // limitHit, which describeLimit words together with the value.
    case StatusLimitExceeded: return "the document exceeds a limit of the reader";
    case StatusUnconvertedSpace: return "colour space without a conversion";
    case StatusBadDepth:
      return "unsupported depth: 1, 8, 16 and 32 bits per channel are read (PSDFile reads 1, 8 and 16)";
    case StatusBadColorMode: return "unsupported colour mode (of the document, or of a pattern)";
    case StatusBadCompression: return "unknown compression method (not raw, PackBits, ZIP or ZIP with prediction)";
    case StatusNoBlendingRanges: return "a layer record's blending ranges are malformed";
    case StatusBadZip: return "compressed (ZIP) data cannot be inflated";
    case StatusBadSignature: return "not a PSD file (the signature is not 8BPS)";
    case StatusBadVersion:
      return "unsupported file format version: 1 and 2 (the large document format) are read (PSDFile reads 1)";
    case StatusBadResourceSignature: return "an image resource block lacks its 8BIM signature";
    // One number stands for several causes, so the sentence has to list them all.
    case StatusBadLayerSignature:
      return "a layer record, or a legacy layer effect (lrFX), lacks its 8BIM signature, or a layer record "
             "declares more channels than its data holds";
    case StatusLevelsVersion: return "a levels adjustment (levl) of an unsupported version";
    case StatusLevelsExtraSignature: return "a levels adjustment's extra records lack their Lvls signature";
    case StatusLevelsLength: return "a levels adjustment (levl) is longer than its block";
    case StatusLevelsExtraVersion: return "a levels adjustment's extra records are of an unsupported version";
    case StatusCurvesVersion: return "a curves adjustment (curv) of an unsupported version";
    case StatusCurvesExtraSignature: return "a curves adjustment's extra curves lack their Crv signature";
    case StatusCurvesExtraVersion: return "a curves adjustment's extra curves are of an unsupported version";
    case StatusHueSaturationVersion: return "a hue/saturation adjustment (hue2) of an unsupported version";
    case StatusSelectiveColorVersion: return "a selective colour adjustment (selc) of an unsupported version";
    case StatusChannelMixerVersion: return "a channel mixer adjustment (mixr) of an unsupported version";
    case StatusPhotoFilterVersion: return "a photo filter adjustment (phfl) of an unsupported version";
    case StatusGradientMapVersion: return "a gradient map adjustment (grdm) of an unsupported version";
    case StatusBadEffectsVersion: return "a layer effects block of an unsupported version";
    case StatusBadEffectSignature: return "a legacy layer effect (lrFX) lacks its 8BIM signature";
    case StatusBadEffectKey: return "a legacy layer effect (lrFX) of an unknown kind";
    case StatusBadCommonStateVersion: return "the common state of legacy layer effects is of an unsupported version";
    case StatusBadShadowVersion: return "a legacy shadow effect of an unsupported version";
    case StatusBadOuterGlowVersion: return "a legacy outer glow effect of an unsupported version";
    case StatusBadInnerGlowVersion: return "a legacy inner glow effect of an unsupported version";
    case StatusBadBevelVersion: return "a legacy bevel effect of an unsupported version";
    case StatusBadSolidFillVersion: return "a legacy solid fill effect of an unsupported version";
    case StatusBadSolidColorFill: return "a solid colour fill (SoCo) is malformed or of an unsupported version";
    case StatusBadGradientFill: return "a gradient fill (GdFl) is malformed or of an unsupported version";
    case StatusBadBlockSignature: return "an additional layer information block lacks its 8BIM signature";
    case StatusBadSectionDivider: return "a section divider block is malformed";
    case StatusBadPatternFill: return "a pattern fill (PtFl) is malformed or of an unsupported version";
    case StatusBadPatternVersion: return "a pattern of an unsupported version";
    case StatusBadUnicodeName: return "a Unicode layer name (luni) declares a negative length";
  }
  // Numbers in the gaps of the enum end here too, -527 for example, as does any positive value.
  return "unknown status";
}

}  // namespace radadi
