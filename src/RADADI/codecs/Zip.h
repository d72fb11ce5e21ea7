// ZIP (zlib) channel data, plain and with prediction.
#ifndef RADADI_CODECS_ZIP_H
#define RADADI_CODECS_ZIP_H

#include <cstdint>
#include <functional>

#include "reader/Status.h"

namespace radadi {

struct Inflaters;

// The inflaters of the calling thread, for as long as the scope lasts:
// a load and each thread the library starts open one, so that no thread
// ends with decoder state to destroy (MinGW's runtime has been seen to run
// such destructors after freeing their storage). Outside a scope a thread
// keeps a thread-local set.
class InflaterScope {
 public:
  InflaterScope();
  ~InflaterScope();
  InflaterScope(const InflaterScope&) = delete;
  InflaterScope& operator=(const InflaterScope&) = delete;

 private:
  Inflaters* state_;
  Inflaters* previous_;
};

// The inflaters beside zlib the library was built with, with their versions
// ("libdeflate 1.14, ISA-L 2.30.0"); "" for none.
const char* fastInflaterVersions();

// Inflates source into destination, writing at most destinationLimit bytes.
// A stream with more to give than the limit is cut there without error; one
// that ends before it leaves the rest of the destination undefined (a
// whole-buffer decode may have used it as room; the callers fill it). When
// given, *produced receives the bytes of the output (also on failure).
StatusCode inflateChannel(const uint8_t* source, int64_t sourceLength, uint8_t* destination,
                          int64_t destinationLimit, int64_t* produced = nullptr);
// Inflates by zlib's rules above (output cut at destinationLimit, an early
// end kept, anything else a failure) for a caller that cannot hold the whole
// output: it goes through `piece` (pieceBytes long), and `take` gets each
// piece with where it starts in the output and the input bytes consumed so
// far. Output may be handed more than once: a stream that the fast inflater
// does not decode cleanly to its end is decoded again from the start by
// zlib. *produced as above.
using PieceTaker = std::function<void(const uint8_t* bytes, int64_t count, int64_t offset, int64_t consumed)>;
StatusCode inflateInPieces(const uint8_t* source, int64_t sourceLength, int64_t destinationLimit, uint8_t* piece,
                           int64_t pieceBytes, const PieceTaker& take, int64_t* produced = nullptr);
// Inflates, then undoes the per-row delta prediction over the bytes the
// stream produced (a stream that ends early leaves bytes it never wrote
// untouched, so they are no part of any sum).
StatusCode inflatePredictedChannel(const uint8_t* source, int64_t sourceLength,
                                   uint8_t* destination, int64_t destinationLimit,
                                   int32_t rowWidth, int16_t depth, int64_t* produced = nullptr);
// A zlib stream inflated a piece at a time, resumable between calls, for a
// reader that decodes a channel's rows in bands and cannot hold its input:
// zlib's rules (as inflateChannel falls back to) decide what it produces.
// Its memory comes from `allocate`/`release` (the caller's budget) when given.
class InflateStream {
 public:
  using Allocate = void* (*)(void* opaque, uint64_t bytes);
  using Release = void (*)(void* opaque, void* block);
  InflateStream(Allocate allocate, Release release, void* opaque);
  ~InflateStream();
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;

  // Back to the stream's start; false when zlib cannot be set up.
  bool restart();
  // Inflates into out (at most room bytes) from input (inputLength bytes
  // that follow what was handed before; *used receives how many of them
  // were taken). *wrote receives the bytes produced. Result: Continue (more
  // input or room wanted), End (the stream is complete), or Failed.
  enum class Step { Continue, End, Failed };
  Step inflateSome(const uint8_t* input, int64_t inputLength, int64_t* used, uint8_t* out, int64_t room,
                   int64_t* wrote);

  struct State;

 private:
  State* state_;
};

// Undoes the prediction in place over the first length bytes: rows of
// rowWidth samples (16-bit big-endian when depth is 16, bytes otherwise),
// each sample after a row's first gets its left neighbour added. A trailing
// partial row is undone as far as it goes; an odd byte at depth 16 and a
// row width of 0 or less are left as they are. Depth 32: each whole row's
// bytes are summed bytewise, then its four byte planes interleaved into
// big-endian floats; false when the row buffer for that cannot be had.
bool undoPrediction(uint8_t* destination, int64_t length, int32_t rowWidth, int16_t depth);

}  // namespace radadi

#endif
