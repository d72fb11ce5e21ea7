// Action descriptors as the block readers walk them: keyed, typed values
// that a reader picks from, stepping over everything else.
//
//   identifier   4 length L; L bytes of text, or (L = 0) a 4-byte code
//   unicode      4 count n; 2n bytes of UTF-16 code units, big-endian
//   descriptor   unicode class name; identifier class ID; 4 item count;
//                items: identifier key, 4-byte value type, value
//   list         4 item count; items: 4-byte value type, value
//
// Nothing here allocates or reports a status. Every loop stops as soon as the
// stream has nothing left for it, whatever its count says, and nesting is
// bounded by kMaxDescriptorDepth.
#ifndef RADADI_DESCRIPTORS_DESCRIPTOR_H
#define RADADI_DESCRIPTORS_DESCRIPTOR_H

#include <cstdint>

namespace radadi {

struct Document;

// Descriptors deeper than the document's Limits::maxDescriptorDepth are not
// read further; the bounded region of the block they stand in moves the
// stream to its end afterwards. The walk recurses, so no host setting takes
// it deeper than this.
inline constexpr int32_t kDescriptorDepthCeiling = 1024;

// Value types.
inline constexpr uint32_t kTypeBool = 0x626F6F6Cu;        // "bool"
inline constexpr uint32_t kTypeLong = 0x6C6F6E67u;        // "long"
inline constexpr uint32_t kTypeDouble = 0x646F7562u;      // "doub"
inline constexpr uint32_t kTypeUnitFloat = 0x556E7446u;   // "UntF"
inline constexpr uint32_t kTypeText = 0x54455854u;        // "TEXT"
inline constexpr uint32_t kTypeEnum = 0x656E756Du;        // "enum"
inline constexpr uint32_t kTypeClass = 0x74797065u;       // "type"
inline constexpr uint32_t kTypeGlobalClass = 0x476C6243u; // "GlbC"
inline constexpr uint32_t kTypeAlias = 0x616C6973u;       // "alis"
inline constexpr uint32_t kTypeObject = 0x4F626A63u;      // "Objc"
inline constexpr uint32_t kTypeGlobalObject = 0x476C624Fu;// "GlbO"
inline constexpr uint32_t kTypeList = 0x566C4C73u;        // "VlLs"
inline constexpr uint32_t kTypeReference = 0x6F626A20u;   // "obj "
inline constexpr uint32_t kTypeRawData = 0x74647461u;     // "tdta": 4-byte length, bytes

void skipDescriptorId(Document& doc);
void skipReference(Document& doc);
void skipUnitFloat(Document& doc);
void skipUnicodeText(Document& doc);
void skipClassValue(Document& doc);
void skipAlias(Document& doc);
void skipDescriptor(Document& doc);
void skipDescriptorList(Document& doc);
void skipDescriptorValue(uint32_t valueType, Document& doc);

// --- The common walk --------------------------------------------------------

// Header: skips the class name, then the class ID. With codeForm the ID's
// length is dropped unseen and its code read; otherwise a non-zero length
// skips text and the code is 0. Returns the class code.
uint32_t readDescriptorHeader(Document& doc, bool codeForm);

// One item key. Text keys (length L != 0) go into text (at most capacity - 1
// bytes kept, always NUL-terminated; the rest is consumed) and return 0; code
// keys return the code. With codeForm the length is dropped unseen. text may
// be null for readers without text keys.
uint32_t readDescriptorKey(Document& doc, bool codeForm, char* text, int32_t capacity);

// True while an item loop may go on: the stream still has bytes for it.
bool descriptorHasMore(const Document& doc);

// Values read by their value type: a double ("doub"), a unit float
// ("UntF": unit dropped), an integer ("long") or a boolean ("bool") as a
// number; any other type is skipped and yields 0.
double readDescriptorNumber(Document& doc, uint32_t valueType);

// A double truncated toward zero into 32 bits (saturating; NaN gives 0).
int32_t truncateDescriptorDouble(double v);

}  // namespace radadi

#endif
