#pragma once

// Times of project files: ISO-8601 text with microseconds, and whether the
// text named a zone. A time read without a zone is a local wall-clock time
// and is written back without one, so a file's creation time survives saves
// on other machines unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace carvolane::app {

struct ProjectTime {
  // Microseconds since 1970-01-01T00:00:00 of the wall clock: UTC when
  // `hasZone`, else the local time exactly as it was written.
  std::int64_t micros = 0;
  bool hasZone = true;

  static ProjectTime nowUtc();
  bool operator==(const ProjectTime&) const = default;
};

// "2026-03-01T09:30:00.125Z": milliseconds always, microseconds only when
// not zero; "Z" only for a time with a zone.
std::string formatIsoTime(const ProjectTime& time);

// Accepts YYYY-MM-DD, then optionally "T" or a space and HH:MM, :SS, a
// fraction of up to nine digits (kept to the microsecond), and "Z" or an
// offset ±HH, ±HHMM or ±HH:MM (converted to UTC). None for anything else,
// out-of-range fields included.
std::optional<ProjectTime> parseIsoTime(std::string_view text);

}  // namespace carvolane::app
