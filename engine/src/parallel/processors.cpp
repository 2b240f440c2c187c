#include "parallel/processors.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace carvolane {
namespace processors_detail {
namespace {

// /proc/self/cgroup lists one line per hierarchy; a few kilobytes hold any
// real one. cpu.max is two numbers.
constexpr std::size_t kMaxCgroupListBytes = 16 * 1024;
constexpr std::size_t kMaxCpuMaxBytes = 64;
constexpr std::size_t kMaxCgroupPathBytes = 4096;

// The file's text, or nothing when it cannot be read or is longer than
// `limit` bytes (then it is not the file it should be).
std::optional<std::string> read_small_file(const std::filesystem::path& file, std::size_t limit) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(limit + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  const auto got = static_cast<std::size_t>(in.gcount());
  if (in.bad() || got > limit) return std::nullopt;
  text.resize(got);
  return text;
}

std::optional<std::uint64_t> whole_number(std::string_view text) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::size_t> processors_in_cpu_max(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view quota_text = text.substr(0, space);
  const std::optional<std::uint64_t> period = whole_number(text.substr(space + 1));
  if (!period || *period == 0) return std::nullopt;
  if (quota_text == "max") return std::nullopt;
  const std::optional<std::uint64_t> quota = whole_number(quota_text);
  if (!quota || *quota == 0) return std::nullopt;
  // A share of a processor still needs a thread of its own to use it.
  const std::uint64_t whole = *quota / *period + (*quota % *period != 0 ? 1 : 0);
  return static_cast<std::size_t>(std::min<std::uint64_t>(whole, SIZE_MAX));
}

std::optional<std::string> unified_cgroup_path(std::string_view proc_self_cgroup) {
  std::string_view rest = proc_self_cgroup;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line.substr(0, 3) != "0::") continue;
    const std::string_view path = line.substr(3);
    if (path.empty() || path.front() != '/' || path.size() > kMaxCgroupPathBytes) return std::nullopt;
    if (path.find('\0') != std::string_view::npos) return std::nullopt;
    // A process outside its cgroup namespace's root sees "/../..": that
    // cgroup is not under the root this process can read.
    for (std::size_t at = 0; at < path.size();) {
      const std::size_t next = std::min(path.find('/', at + 1), path.size());
      const std::string_view part = path.substr(at + 1, next - at - 1);
      if (part == ".." || part == ".") return std::nullopt;
      at = next;
    }
    return std::string(path);
  }
  return std::nullopt;
}

std::optional<std::size_t> quota_processors_under(const std::filesystem::path& root, std::string_view path) {
  if (path.empty() || path.front() != '/' || path.size() > kMaxCgroupPathBytes) return std::nullopt;
  std::optional<std::size_t> lowest;
  std::string_view at = path;
  // Each step drops a component, so the walk ends at the root.
  while (true) {
    while (at.size() > 1 && at.back() == '/') at.remove_suffix(1);
    const std::filesystem::path dir = at == "/" ? root : root / std::filesystem::path(std::string(at.substr(1)));
    if (const auto text = read_small_file(dir / "cpu.max", kMaxCpuMaxBytes)) {
      if (const auto allowed = processors_in_cpu_max(*text)) lowest = std::min(lowest.value_or(SIZE_MAX), *allowed);
    }
    if (at == "/") break;
    at = at.substr(0, std::max<std::size_t>(at.rfind('/'), 1));
  }
  return lowest;
}

std::optional<std::size_t> processors_in_affinity() {
#if defined(__linux__)
  // A fixed cpu_set_t holds 1024 processors; a larger machine's mask needs a
  // larger set, and the call says so by refusing the smaller one.
  for (int processors = CPU_SETSIZE; processors <= 64 * 1024; processors *= 2) {
    const std::size_t bytes = CPU_ALLOC_SIZE(processors);
    std::vector<cpu_set_t> set((bytes + sizeof(cpu_set_t) - 1) / sizeof(cpu_set_t));
    if (sched_getaffinity(0, bytes, set.data()) == 0) {
      const int count = CPU_COUNT_S(bytes, set.data());
      if (count > 0) return static_cast<std::size_t>(count);
      return std::nullopt;
    }
    if (errno != EINVAL) return std::nullopt;
  }
#endif
  return std::nullopt;
}

}  // namespace processors_detail

namespace {

// A cgroup's quota is set by whoever starts the process and rarely changes
// while it runs; it is read once, as the affinity mask is not (a thread may
// be pinned at any time, and asking costs one system call).
std::optional<std::size_t> cgroup_quota_processors() {
#if defined(__linux__)
  static const std::optional<std::size_t> quota = []() -> std::optional<std::size_t> {
    try {
      const auto list = processors_detail::read_small_file("/proc/self/cgroup", processors_detail::kMaxCgroupListBytes);
      if (!list) return std::nullopt;
      const auto path = processors_detail::unified_cgroup_path(*list);
      if (!path) return std::nullopt;
      return processors_detail::quota_processors_under("/sys/fs/cgroup", *path);
    } catch (...) {
      // Only a guess at a speed-up: without it the affinity mask decides.
      return std::nullopt;
    }
  }();
  return quota;
#else
  return std::nullopt;
#endif
}

}  // namespace

std::size_t available_parallelism() {
  std::size_t processors = 0;
  if (const auto mask = processors_detail::processors_in_affinity()) {
    processors = *mask;
  } else {
    processors = std::thread::hardware_concurrency();
  }
  if (const auto quota = cgroup_quota_processors()) processors = std::min(processors, *quota);
  return std::max<std::size_t>(processors, 1);
}

}  // namespace carvolane
