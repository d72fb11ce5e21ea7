// Blocks of the smart-object suite built from their parts, and a run of one
// reader over bytes inside a bounded region, as the record loop confines it.
#ifndef TESSARINE_TESTS_PLACED_PLACEDFIXTURES_H
#define TESSARINE_TESTS_PLACED_PLACEDFIXTURES_H

#include <string>
#include <vector>

#include "reader/Document.h"
#include "reader/Stream.h"
#include "support/DescriptorBuilder.h"
#include "support/PsdBuilder.h"

namespace placedtest {

// A reader run over bytes: the status, where it stopped, and the record.
template <typename Record>
struct Run {
  fixture::StreamOver over;
  Record record{};
  radadi::StatusCode status = 0;
  int64_t consumed = 0;

  template <typename Read>
  Run(const fixture::ByteVector& bytes, Read read, uint64_t budget = 0) : over(bytes) {
    if (budget != 0) over->limits.memoryBudget = budget;
    {
      radadi::StreamRegion region(over->stream, static_cast<int64_t>(bytes.size()));
      status = read(*over, record);
      consumed = over->stream.position;
    }
  }
  template <typename Read>
  Run(const fixture::Bytes& bytes, Read read, uint64_t budget = 0) : Run(bytes.data, read, budget) {}
};

// "PlLd" with the given id and corners, and a warp descriptor when given.
fixture::Bytes placedLayerBlock(const std::string& id, const std::vector<double>& corners,
                                const fixture::Desc* warp, const std::string& type = "plcL", int32_t version = 3);

// "soLD", version, then the descriptor with its version 16.
fixture::Bytes smartObjectBlock(const fixture::Desc& desc, int32_t version = 4);

// A warp descriptor with a custom envelope of rows x columns points, x
// counting up by 10 and y by 100.
fixture::Desc customWarp(int32_t rows, int32_t columns);

// An "ObAr" value of n objects of class rationalPoint with the two lists.
fixture::Bytes meshPoints(const std::vector<double>& xs, const std::vector<double>& ys, uint32_t objects);

// A "UnFl" value.
fixture::Bytes unitFloats(const std::vector<double>& values, uint32_t countOverride = 0xFFFFFFFFu);

struct LinkedRecord {
  std::string type = "liFD";
  int32_t version = 7;
  std::string id;
  std::u16string name;
  std::string fileType = "png ";
  std::string creator = "8BIM";
  fixture::ByteVector data;
  bool openDescriptor = false;
  fixture::Bytes tail;  // what follows the type's own fields (child id, ...)
  fixture::Bytes externalPart;  // "liFE": from the descriptor version to the data
  std::optional<uint64_t> dataLengthOverride;
  std::optional<uint64_t> lengthOverride;
};

// One record with its 8-byte length, padded to 4.
fixture::Bytes linkedRecord(const LinkedRecord& r);

}  // namespace placedtest

#endif
