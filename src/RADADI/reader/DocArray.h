// An array a document owns. Its block comes from docAlloc (reader/Memory.h:
// docAllocInto), so its size was checked and counted against the memory
// budget; its elements are destroyed and the block freed when the array is
// reset, replaced or destroyed. Null and empty are one state.
#ifndef RADADI_READER_DOCARRAY_H
#define RADADI_READER_DOCARRAY_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace radadi {

template <typename T>
class DocArray {
 public:
  DocArray() = default;
  ~DocArray() { reset(); }
  DocArray(DocArray&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), count_(std::exchange(other.count_, 0)) {}
  DocArray& operator=(DocArray&& other) noexcept {
    if (this != &other) {
      reset();
      data_ = std::exchange(other.data_, nullptr);
      count_ = std::exchange(other.count_, 0);
    }
    return *this;
  }
  DocArray(const DocArray&) = delete;
  DocArray& operator=(const DocArray&) = delete;

  // Takes a zero-filled block of count elements (docAlloc's) and makes each
  // element in it.
  void adopt(void* block, uint64_t count) {
    reset();
    data_ = static_cast<T*>(block);
    count_ = block != nullptr ? count : 0;
    for (uint64_t i = 0; i < count_; ++i) new (data_ + i) T();
  }
  void reset() {
    if (data_ == nullptr) return;
    for (uint64_t i = 0; i < count_; ++i) data_[i].~T();
    std::free(data_);
    data_ = nullptr;
    count_ = 0;
  }

  T* get() const { return data_; }
  uint64_t size() const { return count_; }
  T& operator[](int64_t i) const { return data_[i]; }
  explicit operator bool() const { return data_ != nullptr; }
  friend bool operator==(const DocArray& a, std::nullptr_t) { return a.data_ == nullptr; }

 private:
  T* data_ = nullptr;
  uint64_t count_ = 0;
};

}  // namespace radadi

#endif
