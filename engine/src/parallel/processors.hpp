#pragma once

// How many processors this process may really use, for sizing worker
// threads. The system's processor count says how many the machine has; a
// process pinned to some of them (an affinity mask) or held to a share of
// them (a cgroup CPU quota) that starts one worker per processor of the
// machine only makes its workers take turns on the few it has.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace carvolane {

// The processors the calling thread may run on (its affinity mask), no more
// than its cgroup's CPU quota allows, at least 1. Only for sizing threads
// that speed work up, never for anything a result could depend on.
std::size_t available_parallelism();

namespace processors_detail {

// Processors a cgroup v2 `cpu.max` text ("<quota> <period>", quota "max"
// when unlimited) allows, rounded up; nothing for no limit or any text that
// is not exactly that form.
std::optional<std::size_t> processors_in_cpu_max(std::string_view text);

// The unified hierarchy's cgroup path ("/a/b") in a /proc/self/cgroup text;
// nothing when it has none, or one that could leave the hierarchy's root.
std::optional<std::string> unified_cgroup_path(std::string_view proc_self_cgroup);

// The lowest quota set on the cgroup at `path` under `root` or on any cgroup
// above it (each limits everything below it); nothing when none is set.
std::optional<std::size_t> quota_processors_under(const std::filesystem::path& root, std::string_view path);

// The processors the calling thread's affinity mask holds; nothing when the
// system does not tell.
std::optional<std::size_t> processors_in_affinity();

}  // namespace processors_detail
}  // namespace carvolane
