// The composite layer of a layerless document: a canvas-sized pixel layer
// over the merged picture, which a full load holds once.
#include <gtest/gtest.h>

#include <vector>

#include "layers/LayerRecord.h"
#include "loader/Loader.h"
#include "reader/Document.h"
#include "support/PsdBuilder.h"

namespace {

using namespace radadi;
using fixture::ByteVector;
using fixture::Psd;

}  // namespace

TEST(CompositeLayer, CanvasSizedPixelLayerWithTheMergedPicture) {
  struct Case {
    uint16_t mode;
    uint16_t channels;
    std::vector<int16_t> ids;
  } cases[] = {{RGB, 3, {0, 1, 2}},       {RGB, 4, {0, 1, 2, -1}},  {CMYK, 5, {0, 1, 2, 3, -1}},
               {Grayscale, 2, {0, 1}},   {Lab, 4, {0, 1, 2, 3}}};
  for (const Case& c : cases) {
    for (LoadMode mode : {LoadAll, LoadLayers}) {
      Psd psd;
      psd.colorMode = c.mode;
      psd.channels = c.channels;
      psd.width = 3;
      psd.height = 2;
      psd.mergedPlanes = {{1, 2, 3, 4, 5, 6}};
      fixture::Loaded l = fixture::load(fixture::buildPsd(psd), mode);
      ASSERT_EQ(l.status, 0);
      ASSERT_EQ(l.doc->layerCount, 1);
      const LayerRecord& layer = l.doc->layers[0];
      EXPECT_EQ(layer.type, LayerType::Pixel);
      EXPECT_EQ(layer.right, 3);
      EXPECT_EQ(layer.bottom, 2);
      EXPECT_EQ(layer.width, 3);
      EXPECT_EQ(layer.opacity, 255);
      EXPECT_EQ(layer.visible, 1);
      EXPECT_EQ(layer.sectionBlendMode, PassThrough);
      ASSERT_EQ(layer.channelCount, static_cast<int16_t>(c.ids.size()));
      for (size_t k = 0; k < c.ids.size(); ++k) EXPECT_EQ(layer.channels[k].id, c.ids[k]) << k;
      ASSERT_EQ(layer.rangeCount, c.channels);
      EXPECT_EQ(layer.sourceWhite[0], static_cast<int16_t>(0xFFFF));
      EXPECT_EQ(layer.graySourceWhite, 0xFFFF);
      ASSERT_NE(layer.pixels, nullptr);
      if (mode == LoadAll) {
        // One picture, held once: the layer shows it, the document frees it.
        EXPECT_EQ(layer.pixels, l.doc->mergedPixels);
        EXPECT_EQ(layer.pixelsShared, 1);
      } else {
        EXPECT_EQ(l.doc->mergedPixels, nullptr) << "the layer took the picture";
        EXPECT_EQ(layer.pixelsShared, 0);
      }
    }
  }
  Psd psd;
  fixture::Loaded merged = fixture::load(fixture::buildPsd(psd), LoadMergedOnly);
  ASSERT_EQ(merged.status, 0);
  EXPECT_EQ(merged.doc->layerCount, 0) << "a composite-only load lists no layer";
}

// A budget that fits the merged picture and its planes once, but not a
// second copy of the picture: the full load of a layerless document must
// succeed within it.
TEST(CompositeLayer, ALayerlessLoadHoldsThePictureOnce) {
  Psd psd;
  psd.colorMode = Grayscale;
  psd.channels = 1;
  psd.width = 512;
  psd.height = 512;
  ByteVector plane(512 * 512);
  for (size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<uint8_t>(i * 7);
  psd.mergedPlanes = {plane};
  const uint64_t pictureBytes = 512 * 512 * 4;
  const uint64_t slack = 64 * 1024;  // records, channel list, blending ranges

  fixture::StreamOver stream(fixture::buildPsd(psd));
  LoadedDocument* doc = stream.doc;
  ASSERT_NE(doc, nullptr);
  doc->loadMode = LoadAll;
  doc->limits.memoryBudget = pictureBytes + plane.size() + slack;
  ASSERT_EQ(runSections(*doc), StatusOk) << "limit hit " << static_cast<int>(doc->limitHit);
  ASSERT_EQ(doc->layerCount, 1);
  EXPECT_EQ(doc->layers[0].pixels, doc->mergedPixels);
  EXPECT_LE(doc->bytesAllocated, pictureBytes + slack);
  EXPECT_EQ(doc->mergedPixels[4 * 3], static_cast<uint8_t>(3 * 7));
  // The stream's release frees the shared picture once.
}
