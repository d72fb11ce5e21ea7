// One channel's rows decoded into caller memory: the one decoder behind the
// whole-picture load (on one thread or many), the merged image, the masks,
// the patterns and the reads in bands. A channel's decoded bytes are one
// stream (the merged image: all its planes, as its data holds them); a caller
// asks for any span of it, and gets exactly the bytes the whole decode puts
// there -- PackBits rows running on into the next, ZIP output cut at its
// limit, and what the data does not reach read as the caller's missing
// sample. Consecutive spans continue where the last one stopped (the inflate
// state and the PackBits position are kept), so reading a channel band by
// band costs one pass over its data.
#ifndef RADADI_CODECS_CHANNELROWS_H
#define RADADI_CODECS_CHANNELROWS_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

#include "codecs/ChannelDecode.h"
#include "reader/Status.h"

namespace radadi {

struct Document;
class InflateStream;

// Where a channel's stored data is: whole in memory, or in a file read a
// piece at a time.
struct ChannelInput {
  const uint8_t* bytes = nullptr;  // the data in memory; null: read it from file
  FILE* file = nullptr;
  int64_t fileOffset = 0;  // where the data starts in the file
  int64_t length = 0;      // bytes of data (after the compression code)
};

// What the data decodes into.
struct ChannelShape {
  int32_t compression = CompressionRaw;
  int64_t size = 0;          // bytes of the whole decoded stream; nothing lies at or past it
  int64_t inflateLimit = 0;  // most bytes ZIP data may produce (taken as at most size)
  int64_t tableRows = 0;     // PackBits: rows of the row-count table
  int64_t rowBytes = 0;      // bytes of one decoded row (PackBits rows that give other counts are uneven)
  int32_t rowWidth = 0;      // samples a row, for undoing prediction
  int32_t depth = 8;
  int32_t countBytes = 2;    // PackBits row counts: 2 bytes, or 4 in large documents
  uint8_t missing = 0;       // what a byte the data does not reach reads as (32 bits: 1.0 when not 0)
};

// Up to count bytes of the file from offset into out; the bytes read (0 when
// the file cannot be placed there).
int64_t readFileAt(FILE* file, int64_t offset, uint8_t* out, int64_t count);

class ChannelRows {
 public:
  // Scratch memory (file windows, inflate state, pieces) is taken through
  // the document's budget when budget is given.
  ChannelRows(const ChannelInput& input, const ChannelShape& shape, Document* budget = nullptr);
  ~ChannelRows();
  ChannelRows(const ChannelRows&) = delete;
  ChannelRows& operator=(const ChannelRows&) = delete;

  // Bytes [from, from + count) of the decoded stream into out (count bytes;
  // a span past size is cut there). StatusOk; StatusBadCompression;
  // StatusBadZip; StatusOutOfMemory (scratch memory refused).
  StatusCode read(int64_t from, int64_t count, uint8_t* out);

  // The whole stream handed to take a piece at a time (count bytes at offset
  // of the stream; pieces come in order, once each, the missing tail
  // included), for a caller that keeps no plane: piece is pieceBytes of the
  // caller's (a multiple of rowBytes is best: ZIP pieces are whole
  // prediction rows). consumed is how far into the data the decode has come.
  using PieceTaker = std::function<void(const uint8_t* bytes, int64_t count, int64_t offset, int64_t consumed)>;
  StatusCode inPieces(uint8_t* piece, int64_t pieceBytes, const PieceTaker& take);

  // PackBits: rows [row, row + rows) whose packed bytes start at data offset
  // `at`, each into its own rowBytes of out. The even case only: false (out
  // then undefined) when a row does not take exactly its count or give
  // exactly rowBytes; where every row is even this is what read gives, so a
  // caller that knows where a band's rows start may decode bands apart.
  // room is the bytes out holds: rowBytes x rows, and 16 more for speed (runs
  // are copied 16 at a time where there is room).
  // *at moves past the rows' bytes when they were even.
  bool evenRows(int64_t row, int64_t rows, int64_t* at, uint8_t* out, int64_t room) const;
  // The byte count of PackBits row `row` (0 past the table or the data).
  int64_t rowCount(int64_t row) const;
  // Where the packed rows start: after the table, or the data's end when the
  // table is longer than the data.
  int64_t rowsStart() const;
  // Where the data declares its end: the table and its counts (as far as it
  // is present); for other codes the stream's size.
  int64_t declaredLength() const;

  // A decoder kept between calls that each open the file again.
  void setFile(FILE* file) { input_.file = file; }

  // True once a PackBits row was met that was not even (above).
  bool uneven() const { return uneven_; }

 private:
  // Input read from a file: the bytes of [start, start + length) of the data.
  struct Window {
    uint8_t* bytes = nullptr;
    int64_t capacity = 0;
    int64_t start = 0;
    int64_t length = 0;
  };
  StatusCode readRaw(int64_t from, int64_t count, uint8_t* out);
  StatusCode readPackBits(int64_t from, int64_t count, uint8_t* out);
  StatusCode readZip(int64_t from, int64_t count, uint8_t* out);
  StatusCode nextZipPiece();
  void fillMissing(int64_t written, int64_t from, int64_t to, uint8_t* out) const;
  const uint8_t* view(Window& w, int64_t offset, int64_t want, int64_t* got);

  ChannelInput input_;
  ChannelShape shape_;
  Document* budget_;
  Window data_, table_;
  bool uneven_ = false;
  bool refused_ = false;  // scratch memory was refused
  // PackBits: the next row of the table, where its packed bytes start, and
  // where its output starts (at most the end of the last span read).
  bool packStarted_ = false;
  int64_t packRow_ = 0, packIn_ = 0, packOut_ = 0;
  // ZIP: the stream, the input taken, the piece last inflated (prediction
  // undone) and whether the stream has given all it will.
  std::unique_ptr<InflateStream> zip_;
  bool zipStarted_ = false, zipEnded_ = false;
  int64_t zipIn_ = 0;
  uint8_t* piece_ = nullptr;
  int64_t pieceCapacity_ = 0, pieceStart_ = 0, pieceLength_ = 0;
};

}  // namespace radadi

#endif
