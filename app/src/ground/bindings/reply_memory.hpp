#pragma once

// Large replies (a million-move toolpath decodes to some 40 MB) are kept on
// the allocator's heap instead of fresh memory maps. By default every block
// above 32 MB is mapped anew and unmapped on release, so each decode of such a
// reply faults in every page again; on a virtual machine that costs several
// times the decode itself. Once raised, blocks of that size come from the heap
// and a released one serves the next decode.

#include <cstddef>

namespace carvolane::app {

// Blocks up to this size come from the heap.
inline constexpr std::size_t kHeapBlockLimitBytes = std::size_t{256} << 20;
// Released memory at the top of the heap kept for reuse before it is returned.
inline constexpr std::size_t kKeptReleasedBytes = std::size_t{128} << 20;

// Process-wide; call once, early, from the program's entry (and from tools
// that decode as the program does). False when the allocator refused.
bool keepLargeRepliesOnTheHeap();

// Returns the freed pages of every arena to the system, and the free top of
// the calling thread's arena (which otherwise goes back only when it outgrows
// the threshold above, larger than a worker's arena can be). The heap above
// keeps what decodes reuse; once a large import has finished (or was refused)
// its text, reply and working memory are not reused soon, and would otherwise
// stay resident for as long as the program runs. Call it on the thread that
// freed them.
void releaseFreedMemory();

// While one lives, memory freed on any thread goes back to the system at
// once instead of being kept for reuse. A large import frees its copies of
// the text inside the engine call, before the points are made; kept, they
// would stand beside the points. Instances may overlap: the kept heap
// returns when the last one ends. A no-op unless the heap above is kept.
class ReleaseAsFreed {
 public:
  ReleaseAsFreed();
  ~ReleaseAsFreed();
  ReleaseAsFreed(const ReleaseAsFreed&) = delete;
  ReleaseAsFreed& operator=(const ReleaseAsFreed&) = delete;
  ReleaseAsFreed(ReleaseAsFreed&&) = delete;
  ReleaseAsFreed& operator=(ReleaseAsFreed&&) = delete;

 private:
  bool active_ = false;
};

// An import text from this size on has copies worth giving back.
inline constexpr std::size_t kLargeImportBytes = std::size_t{8} << 20;

}  // namespace carvolane::app
