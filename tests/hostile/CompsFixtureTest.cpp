// The interpreted-resources fixture as built, through the C interface, and
// the same file cut at every byte: each cut opens or fails, never reads past
// what it holds, and what it lists stays within the bytes that remain.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "HostileFixtures.h"
#include "tessarine/tessarine.h"

namespace {

// The status and report are dropped, so a null result is the only sign of failure. A document that
// is returned belongs to the caller, who must close it.
tessarine_document* openBytes(const fixture::ByteVector& bytes) {
  tessarine_document* doc = nullptr;
  tessarine_open_report report;
  tessarine_open_report_init(&report);
  tessarine_open_memory(bytes.data(), bytes.size(), nullptr, &doc, &report);
  return doc;
}

TEST(CompsFixture, ReadsAsBuiltAndAppliesTheCompToTheLayer) {
  // The byte vector is a temporary that is gone after this statement, so every later call relies
  // on the document not needing it.
  tessarine_document* doc = openBytes(hostile::buildFixture(hostile::Comps));
  ASSERT_NE(doc, nullptr);
  tessarine_document_resources r;
  tessarine_document_resources_init(&r);
  ASSERT_EQ(tessarine_get_document_resources(doc, &r), TESSARINE_OK);
  EXPECT_EQ(r.comp_count, 1);
  EXPECT_EQ(r.guide_count, 1);
  EXPECT_EQ(r.slice_count, 1);
  EXPECT_EQ(r.url_count, 1);
  tessarine_layer_comp comp;
  tessarine_layer_comp_init(&comp);
  ASSERT_EQ(tessarine_get_layer_comp(doc, 0, &comp), TESSARINE_OK);
  EXPECT_STREQ(comp.name, "A");
  EXPECT_EQ(comp.captures_visibility, 1);
  int index = -1;
  EXPECT_EQ(tessarine_find_layer_comp(doc, "A", &index), TESSARINE_OK);
  EXPECT_EQ(index, 0);
  // A name that is not found is reported with the NO_PICTURE code, not as a bad argument.
  EXPECT_EQ(tessarine_find_layer_comp(doc, "B", &index), TESSARINE_ERROR_NO_PICTURE);
  // The -1 and 9 are values no correct answer gives here, so an output left unwritten shows up.
  int32_t hide[1] = {-1}, show[1] = {-1};
  size_t hidden = 9, shown = 9;
  ASSERT_EQ(tessarine_layer_comp_visibility(doc, 0, hide, &hidden, show, &shown, 1), TESSARINE_OK);
  EXPECT_EQ(hidden, 1u);
  EXPECT_EQ(hide[0], 0);
  EXPECT_EQ(shown, 0u);
  // One layer is hidden, so room for zero entries cannot hold the answer and the call must say so.
  EXPECT_EQ(tessarine_layer_comp_visibility(doc, 0, hide, &hidden, show, &shown, 0), TESSARINE_ERROR_BUFFER);
  tessarine_slice slice;
  tessarine_slice_init(&slice);
  ASSERT_EQ(tessarine_get_slice(doc, 0, &slice), TESSARINE_OK);
  EXPECT_STREQ(slice.name, "s");
  EXPECT_STREQ(slice.url, "http://x");
  EXPECT_EQ(slice.origin, 2);
  tessarine_guide guide;
  tessarine_guide_init(&guide);
  ASSERT_EQ(tessarine_get_guide(doc, 0, &guide), TESSARINE_OK);
  // The fixture stores 320, in 1/32 pixel steps: 320 / 32 = 10.
  EXPECT_EQ(guide.position, 10.0);
  EXPECT_EQ(guide.horizontal, 1);
  EXPECT_EQ(tessarine_get_guide(doc, 1, &guide), TESSARINE_ERROR_ARGUMENT);
  const char* name = nullptr;
  ASSERT_EQ(tessarine_get_resource_name(doc, 1065, &name), TESSARINE_OK);
  EXPECT_STREQ(name, "layer comps");
  tessarine_close(doc);
}

TEST(CompsFixture, CutAtEveryByte) {
  const fixture::ByteVector whole = hostile::buildFixture(hostile::Comps);
  // The loop stops one byte short of the full size, as the whole file is covered by the test
  // above.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    const fixture::ByteVector part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    tessarine_document* doc = openBytes(part);
    if (doc == nullptr) continue;
    tessarine_document_resources r;
    tessarine_document_resources_init(&r);
    ASSERT_EQ(tessarine_get_document_resources(doc, &r), TESSARINE_OK);
    // The whole file holds one of each kind, so a cut can never list more than four in total.
    EXPECT_LE(r.comp_count + r.guide_count + r.slice_count + r.url_count, 4) << "cut at " << cut;
    for (int i = 0; i < r.comp_count; ++i) {
      tessarine_layer_comp comp;
      tessarine_layer_comp_init(&comp);
      ASSERT_EQ(tessarine_get_layer_comp(doc, i, &comp), TESSARINE_OK);
      // The only comp is named "A"; a longer name would have to come from bytes outside it.
      EXPECT_LE(std::strlen(comp.name), 1u);
    }
    const char* json = nullptr;
    // Any document that opened must also give its JSON, however little of it is left.
    EXPECT_EQ(tessarine_document_json(doc, &json), TESSARINE_OK);
    tessarine_close(doc);
  }
}

}  // namespace
