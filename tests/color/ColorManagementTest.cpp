// Colours through a document's profile: the pictures against the colour
// engine itself, converting the same samples; the documents it must leave
// alone; hostile profiles; and the profile's name.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "color/SrgbTransform.h"
#include "layers/ResourceFacts.h"
#include "loader/LoadedDocument.h"
#include "support/PsdBuilder.h"
#include "tessarine/tessarine.h"
#include "tessarine/tessarine.hpp"

#ifdef TESSARINE_HAVE_LCMS
#include <lcms2.h>
#endif

using namespace fixture;

namespace {

#ifdef TESSARINE_HAVE_LCMS

ByteVector saved(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  ByteVector bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// RGB profiles the corpus names: a wide-gamut one of the "Adobe RGB (1998)"
// kind (its primaries, gamma 2.2) and a display profile (P3 primaries, D65,
// the sRGB curve).
ByteVector rgbProfile(bool display) {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE adobe = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
  const cmsCIExyYTRIPLE p3 = {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
  const cmsFloat64Number srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* curve = display ? cmsBuildParametricToneCurve(nullptr, 4, srgbCurve) : cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, display ? &p3 : &adobe, curves);
  cmsFreeToneCurve(curve);
  return saved(p);
}

ByteVector grayProfile(double gamma) {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  return saved(p);
}

// What the engine makes of the same 8-bit pixels, interleaved.
std::vector<uint8_t> engineSrgb(const ByteVector* icc, cmsUInt32Number format, const std::vector<uint8_t>& pixels,
                                size_t count) {
  cmsHPROFILE in = icc != nullptr ? cmsOpenProfileFromMem(icc->data(), static_cast<cmsUInt32Number>(icc->size()))
                                  : cmsCreateLab4Profile(nullptr);
  cmsHPROFILE out = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(in, format, out, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_BLACKPOINTCOMPENSATION);
  std::vector<uint8_t> rgb(count * 3);
  cmsDoTransform(t, pixels.data(), rgb.data(), static_cast<cmsUInt32Number>(count));
  cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  return rgb;
}

#endif

// A document of the mode with one raw composite whose planes run through
// every level (and mixes of them), and the profile, if any, as resource 1039.
Psd rampDocument(uint16_t mode, uint16_t channels, int32_t width, const ByteVector* icc) {
  Psd psd;
  psd.colorMode = mode;
  psd.channels = channels;
  psd.width = width;
  psd.height = 1;
  for (uint16_t c = 0; c < channels; ++c) {
    ByteVector plane(static_cast<size_t>(width));
    for (int32_t x = 0; x < width; ++x) plane[static_cast<size_t>(x)] = static_cast<uint8_t>((x * (37 * c + 1) + 11 * c) & 0xFF);
    psd.mergedPlanes.push_back(plane);
  }
  if (icc != nullptr) {
    Resource r;
    r.id = 1039;
    r.data.raw(*icc);
    psd.resources.push_back(r);
  }
  return psd;
}

struct Opened {
  tessarine_document* doc = nullptr;
  ~Opened() { tessarine_close(doc); }
};

int openBytes(const ByteVector& bytes, int color, Opened& out) {
  tessarine_options o;
  tessarine_options_init(&o);
  o.color = color;
  return tessarine_open_memory(bytes.data(), bytes.size(), &o, &out.doc, nullptr);
}

std::vector<uint8_t> composite(const Opened& d, int32_t width) {
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * 4);
  EXPECT_EQ(tessarine_composite_pixels(d.doc, TESSARINE_RGBA8, rgba.data(), rgba.size(), static_cast<size_t>(width) * 4),
            TESSARINE_OK);
  return rgba;
}

tessarine_color_info colorInfo(const Opened& d) {
  tessarine_color_info c;
  tessarine_color_info_init(&c);
  EXPECT_EQ(tessarine_color_management(d.doc, &c), TESSARINE_OK);
  return c;
}

TEST(ColorManagement, PicturesMatchTheEngineThroughTheEmbeddedProfile) {
#ifndef TESSARINE_HAVE_LCMS
  GTEST_SKIP() << "skipped: this build has no colour engine (lcms2)";
#else
  const ByteVector adobe = rgbProfile(false), display = rgbProfile(true), gray = grayProfile(1.8);
  const struct {
    const char* what;
    uint16_t mode, channels;
    const ByteVector* icc;
    cmsUInt32Number format;
  } cases[] = {
      {"a wide-gamut RGB profile", 3, 3, &adobe, TYPE_RGB_8},
      {"a display profile", 3, 3, &display, TYPE_RGB_8},
      {"a grayscale profile", 1, 1, &gray, TYPE_GRAY_8},
      {"Lab, through its CIE definition", 9, 3, nullptr, TYPE_Lab_8},
  };
  const int32_t width = 256;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Psd psd = rampDocument(c.mode, c.channels, width, c.icc);
    Opened d;
    ASSERT_EQ(openBytes(buildPsd(psd), TESSARINE_COLOR_SRGB, d), TESSARINE_OK);
    EXPECT_EQ(colorInfo(d).srgb, 1) << colorInfo(d).message;
    const std::vector<uint8_t> ours = composite(d, width);
    std::vector<uint8_t> interleaved(static_cast<size_t>(width) * c.channels);
    for (int32_t x = 0; x < width; ++x)
      for (uint16_t k = 0; k < c.channels; ++k)
        interleaved[static_cast<size_t>(x) * c.channels + k] = psd.mergedPlanes[k][static_cast<size_t>(x)];
    const std::vector<uint8_t> engine = engineSrgb(c.icc, c.format, interleaved, static_cast<size_t>(width));
    int worst = 0;
    for (int32_t x = 0; x < width; ++x)
      for (int k = 0; k < 3; ++k)
        worst = std::max(worst, std::abs(int{ours[4 * static_cast<size_t>(x) + static_cast<size_t>(k)]} -
                                         int{engine[3 * static_cast<size_t>(x) + static_cast<size_t>(k)]}));
    EXPECT_LE(worst, 1);
    // A band decoded again from the file comes through the same conversion.
    Opened fromFile;
    tessarine_options o;
    tessarine_options_init(&o);
    o.color = TESSARINE_COLOR_SRGB;
    const std::string path = writeTempFile(buildPsd(psd), "profiled.psd");
    ASSERT_EQ(tessarine_open_file(path.c_str(), &o, &fromFile.doc, nullptr), TESSARINE_OK);
    std::vector<uint8_t> band(static_cast<size_t>(width) * 4);
    ASSERT_EQ(tessarine_read_band(fromFile.doc, -1, 0, 1, TESSARINE_RGBA8, band.data(), band.size(), band.size()),
              TESSARINE_OK);
    EXPECT_EQ(band, ours);
    // The stored values differ from those: the conversion happened.
    Opened stored;
    ASSERT_EQ(openBytes(buildPsd(psd), TESSARINE_COLOR_STORED, stored), TESSARINE_OK);
    EXPECT_EQ(colorInfo(stored).srgb, 0);
    if (c.icc != nullptr) {
      EXPECT_NE(composite(stored, width), ours);
    }
  }
#endif
}

TEST(ColorManagement, AutoConvertsOnlyInksAndLab) {
#ifndef TESSARINE_HAVE_LCMS
  GTEST_SKIP() << "skipped: this build has no colour engine (lcms2)";
#else
  const ByteVector adobe = rgbProfile(false);
  Opened rgb, lab;
  ASSERT_EQ(openBytes(buildPsd(rampDocument(3, 3, 16, &adobe)), TESSARINE_COLOR_AUTO, rgb), TESSARINE_OK);
  ASSERT_EQ(openBytes(buildPsd(rampDocument(9, 3, 16, nullptr)), TESSARINE_COLOR_AUTO, lab), TESSARINE_OK);
  EXPECT_EQ(colorInfo(rgb).srgb, 0);
  EXPECT_STREQ(colorInfo(rgb).message, "the colours are as stored");
  EXPECT_EQ(colorInfo(lab).srgb, 1);
  // The C++ wrapper asks the same way.
  const tessarine::Document wrapped = tessarine::Document::open(buildPsd(rampDocument(3, 3, 16, &adobe)),
                                                                tessarine::Options().color(TESSARINE_COLOR_SRGB));
  EXPECT_EQ(wrapped.colorManagement().srgb, 1);
  EXPECT_EQ(std::string(wrapped.colorManagement().message).find("sRGB through the profile"), 0u);
#endif
}

// A profile the engine refuses, or one of another space, keeps the stored
// values and says why; nothing crashes, leaks (the sanitizer builds run
// this) or fails the open.
TEST(ColorManagement, RefusedProfilesKeepTheStoredValuesAndSayWhy) {
  ByteVector garbage(600, 0xA5);
  ByteVector cut;
  std::vector<std::pair<const char*, ByteVector>> profiles = {{"garbage", garbage}, {"too short", {1, 2, 3}}};
#ifdef TESSARINE_HAVE_LCMS
  const ByteVector adobe = rgbProfile(false);
  cut.assign(adobe.begin(), adobe.begin() + static_cast<std::ptrdiff_t>(adobe.size() / 2));
  profiles.push_back({"cut in half", cut});
  profiles.push_back({"a grayscale profile in an RGB document", grayProfile(2.2)});
  ByteVector lying = adobe;
  lying[128] = 0x7F;  // the tag count: two thousand million tags in a few hundred bytes
  profiles.push_back({"a tag count beyond its bytes", lying});
#endif
  const int32_t width = 8;
  Opened plain;
  ASSERT_EQ(openBytes(buildPsd(rampDocument(3, 3, width, nullptr)), TESSARINE_COLOR_SRGB, plain), TESSARINE_OK);
  EXPECT_NE(std::string(colorInfo(plain).message).find("embeds no colour profile"), std::string::npos);
  for (const auto& [what, icc] : profiles) {
    SCOPED_TRACE(what);
    Opened d;
    ASSERT_EQ(openBytes(buildPsd(rampDocument(3, 3, width, &icc)), TESSARINE_COLOR_SRGB, d), TESSARINE_OK);
    const tessarine_color_info c = colorInfo(d);
    EXPECT_EQ(c.srgb, 0);
    EXPECT_EQ(std::string(c.message).rfind("the colours are as stored: ", 0), 0u) << c.message;
    EXPECT_EQ(composite(d, width), composite(plain, width));
  }
}

// The engine's memory is the document's: a budget too small for the table
// keeps the values rather than exceed it.
TEST(ColorManagement, TheTableStaysInsideTheBudget) {
#ifndef TESSARINE_HAVE_LCMS
  GTEST_SKIP() << "skipped: this build has no colour engine (lcms2)";
#else
  radadi::SrgbTransform t;
  std::string why;
  const ByteVector adobe = rgbProfile(false);
  EXPECT_FALSE(radadi::makeSrgbTransform(radadi::SampleSpace::Rgb, false, adobe.data(), adobe.size(),
                                         radadi::RenderingIntent::RelativeColorimetric, 64 * 1024, t, why));
  EXPECT_TRUE(t.table.empty());
  EXPECT_FALSE(why.empty());
  EXPECT_TRUE(radadi::makeSrgbTransform(radadi::SampleSpace::Rgb, false, adobe.data(), adobe.size(),
                                        radadi::RenderingIntent::RelativeColorimetric, 64 << 20, t, why));
#endif
}

// A converted picture is written with an "sRGB" chunk, not the profile of the
// values it no longer holds; a kept one with its profile.
TEST(ColorManagement, PngFilesSayWhatTheirPixelsAre) {
#ifndef TESSARINE_HAVE_LCMS
  GTEST_SKIP() << "skipped: this build has no colour engine (lcms2)";
#else
  const ByteVector adobe = rgbProfile(false);
  const ByteVector file = buildPsd(rampDocument(3, 3, 4, &adobe));
  for (const int color : {TESSARINE_COLOR_SRGB, TESSARINE_COLOR_STORED}) {
    Opened d;
    ASSERT_EQ(openBytes(file, color, d), TESSARINE_OK);
    tessarine_png_options o;
    tessarine_png_options_init(&o);
    ASSERT_EQ(tessarine_png_metadata(d.doc, &o), TESSARINE_OK);
    uint8_t* png = nullptr;
    size_t size = 0;
    std::vector<uint8_t> rgba = composite(d, 4);
    ASSERT_EQ(tessarine_encode_pixels_png(rgba.data(), TESSARINE_RGBA8, 4, 1, 16, &o, &png, &size), TESSARINE_OK);
    const std::string bytes(reinterpret_cast<const char*>(png), size);
    tessarine_free(png);
    EXPECT_EQ(bytes.find("sRGB") != std::string::npos, color == TESSARINE_COLOR_SRGB);
    EXPECT_EQ(bytes.find("iCCP") != std::string::npos, color == TESSARINE_COLOR_STORED);
  }
#endif
}

#ifdef TESSARINE_HAVE_LCMS

// PackBits rows of a plane whose first row holds the first two rows' runs
// and whose second holds none: the rows run on into each other, and the
// plane is what the runs make, read on.
ByteVector runOnRows(const ByteVector& plane, int32_t width, int32_t height) {
  Bytes counts, rows;
  for (int32_t y = 0; y < height; ++y) {
    if (y == 1) {
      counts.u16(0);
      continue;
    }
    const size_t n = static_cast<size_t>(width) * (y == 0 ? 2 : 1);
    const ByteVector packed = packBitsRow(plane.data() + static_cast<size_t>(y) * static_cast<size_t>(width), n);
    counts.u16(static_cast<uint32_t>(packed.size()));
    rows.raw(packed);
  }
  counts.raw(rows);
  return counts.data;
}

#endif

// Every picture of a converted RGB or gray document is sRGB, its layers too,
// however they are decoded (planes, bands, straight into their pictures, rows
// that run on). The render blends the stored values, as the editor does, and
// converts the result: a multiply at half opacity, where converting first
// would be more than two levels off. Without the stored samples the render
// blends the converted layers and says so.
TEST(ColorManagement, LayersAreConvertedAndTheRenderBlendsTheStoredValues) {
#ifndef TESSARINE_HAVE_LCMS
  GTEST_SKIP() << "skipped: this build has no colour engine (lcms2)";
#else
  const ByteVector adobe = rgbProfile(false), gray = grayProfile(1.0);
  // Large enough to be decoded on the open's own path for layers.
  constexpr int32_t kW = 256, kH = 64;
  const uint8_t under[4][3] = {{200, 40, 30}, {20, 180, 60}, {90, 90, 220}, {250, 250, 10}};
  const uint8_t over[4][3] = {{60, 200, 230}, {240, 30, 90}, {128, 128, 128}, {10, 120, 250}};
  const struct {
    const char* what;
    uint16_t mode, depth;
    bool runOn, keep;
  } cases[] = {
      {"8-bit RGB", 3, 8, false, true},
      {"8-bit RGB, rows that run on", 3, 8, true, true},
      {"16-bit RGB", 3, 16, false, true},
      {"8-bit gray", 1, 8, false, true},
      {"8-bit RGB without the stored samples", 3, 8, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int colours = c.mode == 3 ? 3 : 1;
    const ByteVector& icc = c.mode == 3 ? adobe : gray;
    const int bytes = c.depth / 8;
    Psd psd = rampDocument(c.mode, static_cast<uint16_t>(colours), kW, &icc);
    psd.height = kH;
    psd.depth = c.depth;
    for (auto& plane : psd.mergedPlanes) plane.assign(static_cast<size_t>(kW) * kH * bytes, 128);
    for (int l = 0; l < 2; ++l) {
      Layer layer;
      layer.right = kW;
      layer.bottom = kH;
      layer.blendKey = l == 0 ? "norm" : "mul ";
      layer.opacity = l == 0 ? 255 : 128;
      for (int k = 0; k <= colours; ++k) {
        Channel ch;
        ch.id = static_cast<int16_t>(k == colours ? -1 : k);
        // PackBits layers go in bands, ZIP ones into their pictures whole.
        ch.compression = l == 0 ? Rle : Zip;
        const uint8_t(*shades)[3] = l == 0 ? under : over;
        ch.plane.resize(static_cast<size_t>(kW) * kH * bytes);
        for (size_t i = 0; i < ch.plane.size(); ++i) ch.plane[i] = k == colours ? 255 : shades[i / bytes % 4][k];
        if (l == 0 && k == 0 && c.runOn) ch.rawData = runOnRows(ch.plane, kW * bytes, kH);
        layer.channels.push_back(ch);
      }
      psd.layers.push_back(layer);
    }
    // What the editor shows: the stored values blended at the document's
    // depth, then converted, against the converted layers blended.
    const float a = 128.0f / 255.0f;
    const float levels = c.depth == 8 ? 255.0f : 65535.0f;
    std::vector<uint16_t> blended;
    std::vector<uint8_t> stored[2];
    for (int x = 0; x < 4; ++x)
      for (int k = 0; k < colours; ++k) {
        const float u = under[x][k] / 255.0f, o = over[x][k] / 255.0f;
        const long v = std::lround((u * (1 - a) + u * o * a) * levels);
        blended.push_back(static_cast<uint16_t>(c.depth == 8 ? v * 257 : v));
        stored[0].push_back(under[x][k]);
        stored[1].push_back(over[x][k]);
      }
    const cmsUInt32Number wide = colours == 3 ? TYPE_RGB_16 : TYPE_GRAY_16, narrow = colours == 3 ? TYPE_RGB_8 : TYPE_GRAY_8;
    std::vector<uint8_t> blendedBytes(blended.size() * 2);
    std::memcpy(blendedBytes.data(), blended.data(), blendedBytes.size());
    const std::vector<uint8_t> expected = engineSrgb(&icc, wide, blendedBytes, 4);
    // The layers at the document's depth, as its pictures are converted.
    auto converted = [&](const std::vector<uint8_t>& v) {
      if (c.depth == 8) return engineSrgb(&icc, narrow, v, 4);
      std::vector<uint8_t> samples;
      for (const uint8_t b : v) samples.insert(samples.end(), {b, b});  // v x 257 either way round
      return engineSrgb(&icc, wide, samples, 4);
    };
    const std::vector<uint8_t> lower = converted(stored[0]), upper = converted(stored[1]);
    int apart = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
      const float u = lower[i] / 255.0f, o = upper[i] / 255.0f;
      apart = std::max(apart, std::abs(static_cast<int>(std::lround((u * (1 - a) + u * o * a) * 255.0f)) - expected[i]));
    }
    EXPECT_GT(apart, 2);

    // The plain reader (planes, one channel after another) keeps the same
    // samples as the threads.
    const ByteVector file = buildPsd(psd);
    if (c.keep) {
      radadi::LoadOptions plain, threaded;
      plain.srgb = threaded.srgb = true;
      plain.keepModeSamples = threaded.keepModeSamples = true;
      plain.keepWidePixels = threaded.keepWidePixels = true;
      plain.threads = 0;
      threaded.threads = 3;
      const Loaded one = load(file, plain), many = load(file, threaded);
      ASSERT_NE(one.doc, nullptr);
      ASSERT_NE(many.doc, nullptr);
      ASSERT_EQ(one.doc->layerCount, 2);
      for (int32_t l = 0; l < 2; ++l) {
        SCOPED_TRACE(l);
        const radadi::LayerRecord &p = one.doc->layers[l], &q = many.doc->layers[l];
        const size_t n = static_cast<size_t>(kW) * kH;
        EXPECT_EQ(std::memcmp(p.pixels, q.pixels, n * 4), 0);
        const uint8_t(*shades)[3] = l == 0 ? under : over;
        // 8-bit pictures keep a second picture, 16-bit ones their samples.
        if (c.depth == 8) {
          ASSERT_NE(p.storedPixels, nullptr);
          ASSERT_NE(q.storedPixels, nullptr);
          EXPECT_EQ(std::memcmp(p.storedPixels, q.storedPixels, n * 4), 0);
          for (int k = 0; k < 3; ++k) EXPECT_EQ(p.storedPixels[4 + 2 - k], shades[1][colours == 3 ? k : 0]);
        } else {
          ASSERT_NE(p.modeSamples, nullptr);
          ASSERT_NE(q.modeSamples, nullptr);
          EXPECT_EQ(std::memcmp(p.modeSamples, q.modeSamples, n * 8), 0);
          for (int k = 0; k < 3; ++k) EXPECT_EQ(p.modeSamples[4 + k], shades[1][colours == 3 ? k : 0] * 257);
        }
      }
    }

    // From a file: its mapped bytes are decoded straight into the pictures.
    const std::string path = writeTempFile(file, "profiled-layers.psd");
    for (const int threads : {0, 1, 3}) {
      SCOPED_TRACE(threads);
      tessarine_options o;
      tessarine_options_init(&o);
      o.color = TESSARINE_COLOR_SRGB;
      o.threads = threads;
      o.keep_mode_samples = c.keep ? 1 : 0;
      Opened d;
      ASSERT_EQ(tessarine_open_file(path.c_str(), &o, &d.doc, nullptr), TESSARINE_OK);
      for (int l = 0; l < 2; ++l) {
        std::vector<uint8_t> layer(static_cast<size_t>(kW) * kH * 4);
        ASSERT_EQ(tessarine_layer_pixels(d.doc, l, TESSARINE_RGBA8, layer.data(), layer.size(), kW * 4), TESSARINE_OK);
        const std::vector<uint8_t>& srgb = l == 0 ? lower : upper;
        for (size_t i = 0; i < layer.size() / 4; i += kW + 1)
          for (size_t k = 0; k < 3; ++k)
            ASSERT_NEAR(layer[4 * i + k], srgb[(i % 4) * 3 + k], 1) << "layer " << l << " pixel " << i;
      }
      std::vector<uint8_t> rgba(static_cast<size_t>(kW) * kH * 4);
      tessarine_render_report report;
      tessarine_render_report_init(&report);
      ASSERT_EQ(tessarine_render(d.doc, nullptr, TESSARINE_RGBA8, rgba.data(), rgba.size(), kW * 4, &report), TESSARINE_OK);
      if (!c.keep) {
        ASSERT_EQ(report.gap_count, 1);
        EXPECT_EQ(report.gaps[0].layer, -1);
        EXPECT_NE(std::string(report.gaps[0].features).find("blending in sRGB"), std::string::npos);
        continue;
      }
      EXPECT_EQ(report.gap_count, 0);
      int worst = 0;
      for (size_t i = 0; i < rgba.size() / 4; ++i)
        for (size_t k = 0; k < 3; ++k)
          worst = std::max(worst, std::abs(rgba[4 * i + k] - expected[(i % 4) * 3 + k]));
      EXPECT_LE(worst, 1);
    }
  }
#endif
}

// A "desc" tag: ASCII count and text, Unicode language, count and text, then
// the script code part.
ByteVector profileWithDesc(const std::string& ascii, const std::u16string& unicode) {
  Bytes tag;
  tag.key("desc").u32(0).u32(static_cast<uint32_t>(ascii.size() + 1)).text(ascii).u8(0);
  tag.u32(0).u32(unicode.empty() ? 0 : static_cast<uint32_t>(unicode.size() + 1));
  for (char16_t u : unicode) tag.u16(u);
  if (!unicode.empty()) tag.u16(0);
  tag.u16(0).u8(0).zeros(67);
  Bytes p;
  p.zeros(128).u32(1).key("desc").u32(144).u32(static_cast<uint32_t>(tag.size())).raw(tag);
  return p.data;
}

TEST(ColorManagement, ProfileNamesPreferTheirUnicodeForm) {
  const struct {
    const char* what;
    ByteVector profile;
    std::string name;
  } cases[] = {
      {"ASCII only", profileWithDesc("Dot Gain 15%", u""), "Dot Gain 15%"},
      {"the Unicode part first", profileWithDesc("Japan Color", u"\u65e5\u672c"), "\xe6\x97\xa5\xe6\x9c\xac"},
      {"legacy bytes escaped", profileWithDesc("\x90\xfc" "2", u""), "\\x90\\xfc2"},
      {"a tag table beyond the bytes", ByteVector(140, 0xFF), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(radadi::iccProfileName(c.profile.data(), c.profile.size()), c.name);
  }
}

}  // namespace
