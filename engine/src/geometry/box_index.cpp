/*
 * Builds a binary tree over the boxes once, in the constructor, and answers point queries by
 * skipping subtrees whose enclosing box misses the point. The boxes themselves stay in place:
 * build permutes order_, and each node covers a contiguous range of it.
 */
#include "geometry/box_index.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "geometry/total_order.hpp"

namespace carvolane {
namespace {

constexpr std::uint32_t kLeafSize = 8;

}  // namespace

BoxIndex::BoxIndex(std::vector<Bounds> boxes) : boxes_(std::move(boxes)) {
  // Node ranges and order_ hold 32-bit numbers, so the count must fit.
  CARVOLANE_INVARIANT(boxes_.size() < std::numeric_limits<std::uint32_t>::max());
  order_.resize(boxes_.size());
  std::iota(order_.begin(), order_.end(), 0u);
  if (!order_.empty()) {
    nodes_.reserve(2 * boxes_.size() / kLeafSize + 2);
    build(0, static_cast<std::uint32_t>(order_.size()));
  }
}

std::int32_t BoxIndex::build(std::uint32_t begin, std::uint32_t end) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  Bounds box{inf, inf, -inf, -inf};
  for (std::uint32_t i = begin; i < end; ++i) {
    const Bounds& b = boxes_[order_[i]];
    // fmin and fmax ignore a single NaN, so one bad coordinate does not spoil the enclosing box.
    box.min_x = std::fmin(box.min_x, b.min_x);
    box.min_y = std::fmin(box.min_y, b.min_y);
    box.max_x = std::fmax(box.max_x, b.max_x);
    box.max_y = std::fmax(box.max_y, b.max_y);
  }
  const auto id = static_cast<std::int32_t>(nodes_.size());
  // Added before its children, which makes the root node 0, where queries start. Children of -1
  // mark a leaf.
  nodes_.push_back(Node{box, begin, end, -1, -1});
  if (end - begin <= kLeafSize) return id;
  const bool by_x = box.max_x - box.min_x > box.max_y - box.min_y;
  const std::uint32_t mid = begin + (end - begin) / 2;
  // Splits at the median centre along the longer side: 20 boxes become 10 and 10, then leaves of
  // 5. The sums are twice the centres, which sort alike, and the total order keeps the comparison
  // consistent for NaN.
  std::nth_element(order_.begin() + begin, order_.begin() + mid, order_.begin() + end,
                   [&](std::uint32_t a, std::uint32_t b) {
                     const Bounds& p = boxes_[a];
                     const Bounds& q = boxes_[b];
                     return by_x ? total_order_less(p.min_x + p.max_x, q.min_x + q.max_x)
                                 : total_order_less(p.min_y + p.max_y, q.min_y + q.max_y);
                   });
  const std::int32_t left = build(begin, mid);
  const std::int32_t right = build(mid, end);
  // Reached by index because the recursive calls may have reallocated nodes_.
  nodes_[id].left = left;
  nodes_[id].right = right;
  return id;
}

void BoxIndex::containing(const Point2D& p, std::vector<std::uint32_t>& out) const {
  out.clear();
  if (nodes_.empty()) return;
  std::vector<std::int32_t> stack{0};
  while (!stack.empty()) {
    const Node& node = nodes_[stack.back()];
    stack.pop_back();
    if (!bounds_contain(node.box, p)) continue;
    if (node.left < 0) {
      for (std::uint32_t i = node.begin; i < node.end; ++i) {
        if (bounds_contain(boxes_[order_[i]], p)) out.push_back(order_[i]);
      }
    } else {
      stack.push_back(node.left);
      stack.push_back(node.right);
    }
  }
  // The splits shuffled order_, so ascending order has to be restored.
  std::sort(out.begin(), out.end());
}

}  // namespace carvolane
