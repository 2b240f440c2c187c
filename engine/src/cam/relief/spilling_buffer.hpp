#pragma once

// A few items kept in place, more spilled to the heap: the block searches
// under a cutter gather a handful of blocks at planning spacings, and an
// allocation per query would cost more than the search.

#include <array>
#include <cstddef>
#include <vector>

namespace carvolane {

template <class T, std::size_t N>
class SpillingBuffer {
 public:
  void push(const T& item) {
    if (count_ < inline_.size()) {
      inline_[count_] = item;
    } else {
      if (spilled_.empty()) spilled_.assign(inline_.begin(), inline_.end());
      spilled_.push_back(item);
    }
    ++count_;
  }
  T* data() { return count_ <= inline_.size() ? inline_.data() : spilled_.data(); }
  std::size_t size() const { return count_; }

 private:
  std::array<T, N> inline_;
  std::vector<T> spilled_;
  std::size_t count_ = 0;
};

}  // namespace carvolane
