#include "Facts.h"

#include <cstring>

#include "Text.h"

namespace tool {
namespace {

uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

const char* colorModeName(int mode) {
  switch (mode) {
    case TESSARINE_BITMAP: return "Bitmap";
    case TESSARINE_GRAYSCALE: return "Grayscale";
    case TESSARINE_INDEXED: return "Indexed";
    case TESSARINE_RGB: return "RGB";
    case TESSARINE_CMYK: return "CMYK";
    case TESSARINE_MULTICHANNEL: return "Multichannel";
    case TESSARINE_DUOTONE: return "Duotone";
    case TESSARINE_LAB: return "Lab";
    default: return "Unknown";
  }
}

const BlendName kBlendNames[] = {
    {"pass", "PassThrough", "pass-through"}, {"norm", "Normal", "normal"},
    {"diss", "Dissolve", "dissolve"},        {"dark", "Darken", "darken"},
    {"mul ", "Multiply", "multiply"},        {"idiv", "ColorBurn", "colour burn"},
    {"lbrn", "LinearBurn", "linear burn"},   {"dkCl", "DarkerColor", "darker colour"},
    {"lite", "Lighten", "lighten"},          {"scrn", "Screen", "screen"},
    {"div ", "ColorDodge", "colour dodge"},  {"lddg", "LinearDodge", "linear dodge"},
    {"lgCl", "LighterColor", "lighter colour"}, {"over", "Overlay", "overlay"},
    {"sLit", "SoftLight", "soft light"},     {"hLit", "HardLight", "hard light"},
    {"vLit", "VividLight", "vivid light"},   {"lLit", "LinearLight", "linear light"},
    {"pLit", "PinLight", "pin light"},       {"hMix", "HardMix", "hard mix"},
    {"diff", "Difference", "difference"},    {"smud", "Exclusion", "exclusion"},
    {"fsub", "Subtract", "subtract"},        {"fdiv", "Divide", "divide"},
    {"hue ", "Hue", "hue"},                  {"sat ", "Saturation", "saturation"},
    {"colr", "Color", "colour"},             {"lum ", "Luminosity", "luminosity"},
};

// The layer's blend mode; a group's is pass-through when the file says so.
const BlendName* blendOf(const tessarine_layer& l) {
  const char* key = l.pass_through != 0 ? "pass" : l.blend_mode;
  for (const BlendName& b : kBlendNames)
    if (std::strcmp(b.key, key) == 0) return &b;
  return nullptr;
}

std::string blendText(const tessarine_layer& l, bool asJson) {
  const BlendName* b = blendOf(l);
  if (b != nullptr) return asJson ? b->json : b->text;
  return escapeText(l.blend_mode, false);
}

// Rounded, but never 100 % for less than 255 nor 0 % for more than 0.
int percent(int value255) {
  const int p = (value255 * 100 + 127) / 255;
  return value255 < 255 && p == 100 ? 99 : (value255 > 0 && p == 0 ? 1 : p);
}

int64_t widthOf(const tessarine_rect& r) { return int64_t{r.right} - r.left; }
int64_t heightOf(const tessarine_rect& r) { return int64_t{r.bottom} - r.top; }

std::string boundsText(const tessarine_rect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(widthOf(r)) + "x" +
         std::to_string(heightOf(r));
}


// The name in an ICC profile's description tag: a version 2 "desc" (ASCII)
// or a version 4 "mluc" (UTF-16, the English record when there is one).
// Every offset and length is the file's and checked against the profile.
std::string profileDescription(const uint8_t* icc, size_t size) {
  if (icc == nullptr || size < 132) return {};
  const uint32_t tags = be32(icc + 128);
  if (tags > (size - 132) / 12) return {};
  for (uint32_t t = 0; t < tags; ++t) {
    const uint8_t* entry = icc + 132 + size_t{t} * 12;
    if (std::memcmp(entry, "desc", 4) != 0) continue;
    const uint32_t offset = be32(entry + 4), length = be32(entry + 8);
    if (offset > size || length > size - offset || length < 12) return {};
    const uint8_t* tag = icc + offset;
    if (std::memcmp(tag, "desc", 4) == 0) {
      const size_t count = std::min<size_t>(be32(tag + 8), length - 12);
      const char* text = reinterpret_cast<const char*>(tag + 12);
      return std::string(text, strnlen(text, count));
    }
    if (std::memcmp(tag, "mluc", 4) == 0 && length >= 16) {
      const uint32_t records = be32(tag + 8), recordSize = be32(tag + 12);
      if (records == 0 || recordSize < 12 || records > (length - 16) / recordSize) return {};
      const uint8_t* chosen = tag + 16;
      for (uint32_t r = 0; r < records; ++r)
        if (std::memcmp(tag + 16 + size_t{r} * recordSize, "en", 2) == 0) {
          chosen = tag + 16 + size_t{r} * recordSize;
          break;
        }
      const uint32_t bytes = be32(chosen + 4), at = be32(chosen + 8);
      if (at > length || bytes > length - at) return {};
      std::string out;
      const uint8_t* units = tag + at;
      for (uint32_t i = 0; i + 1 < bytes; i += 2) {
        uint32_t cp = (uint32_t{units[i]} << 8) | units[i + 1];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < bytes) {
          const uint32_t low = (uint32_t{units[i + 2]} << 8) | units[i + 3];
          if (low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
          }
        }
        if (cp == 0) break;
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
        appendUtf8(out, cp);
      }
      return out;
    }
    return {};
  }
  return {};
}

}  // namespace tool
