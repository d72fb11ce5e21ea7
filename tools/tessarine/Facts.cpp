/*
 * Turns raw values of the library's structs into the words and numbers the tool prints. The
 * functions keep no state beyond one constant table of blend modes, which blendOf searches and
 * blendText words. Values without a name get a fallback, so a report can still be printed for
 * them.
 */
#include "Facts.h"

#include <cstring>

#include "Text.h"

namespace tool {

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

// Keys are compared whole, so the padding space in "mul " or "hue " is part of the key. blendOf
// hands out pointers into this table, which stay valid for the whole run.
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
  // The pass-through flag wins over whatever key the layer also carries.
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
  // Adding 127 rounds to nearest: 128 gives 12927 / 255 = 50. At the ends, 254 rounds to 100 and
  // is held at 99, and 1 rounds to 0 and is raised to 1.
  const int p = (value255 * 100 + 127) / 255;
  return value255 < 255 && p == 100 ? 99 : (value255 > 0 && p == 0 ? 1 : p);
}

// Widened before subtracting, so far-apart edges cannot overflow an int. An inverted rectangle
// gives a negative size.
int64_t widthOf(const tessarine_rect& r) { return int64_t{r.right} - r.left; }
int64_t heightOf(const tessarine_rect& r) { return int64_t{r.bottom} - r.top; }

std::string boundsText(const tessarine_rect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(widthOf(r)) + "x" +
         std::to_string(heightOf(r));
}


std::string profileName(const Document& d) {
  // A failed query and a profile without a name both give "", so callers that must tell them apart
  // look for the profile resource first.
  tessarine_color_info c;
  tessarine_color_info_init(&c);
  return tessarine_color_management(d.doc, &c) == TESSARINE_OK ? std::string(c.profile_name) : std::string();
}

}  // namespace tool
