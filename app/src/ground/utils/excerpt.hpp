#pragma once

// How the application quotes a value taken from a file, a peer or a tool in
// a message or a notice: never whole, so that a hostile value of megabytes
// cannot freeze the window that lays it out.

#include <QString>
#include <cstddef>
#include <string>
#include <string_view>

namespace carvolane::app {

// The most characters (Unicode scalar values) of an input value a message shows.
inline constexpr std::size_t kExcerptCharacters = 120;
// The most characters a notice shows: its own sentence around a few excerpts.
inline constexpr int kNoticeCharacters = 600;

// `value` up to `maxCharacters` characters, followed by "…" when it was cut;
// bytes that are not UTF-8 read as U+FFFD, so the result is UTF-8.
std::string excerpt(std::string_view value, std::size_t maxCharacters = kExcerptCharacters);

// A name from a file, a peer or the user (a layer, a design, a project) as a
// list, a title or a toast shows it: its first kExcerptCharacters characters
// and "…" when it is longer. Records keep the whole name; only what is laid
// out is cut, since laying out megabytes freezes the window.
QString displayName(std::string_view name);
QString displayName(const QString& name);

// A notice's text cut to kNoticeCharacters with "…", never inside a
// surrogate pair.
QString noticeText(const QString& text);

}  // namespace carvolane::app
