#pragma once

// Project documents to and from the file's text. Reading refuses damaged,
// foreign, too-large and too-new files and values that cannot be machined,
// each with a fixed sentence; writing refuses the same values, so a file is
// only ever written when it will open again.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "common/result.hpp"
#include "domain/projects/project_document.hpp"

namespace carvolane::app {

// Texts longer than this many UTF-16 code units are refused unread.
inline constexpr std::size_t kMaxProjectTextUnits = 52'428'800;
// The most bytes such a text can take in UTF-8; files above it are refused
// before they are read.
inline constexpr std::size_t kMaxProjectFileBytes = 3 * kMaxProjectTextUnits;
inline constexpr const char* kProjectTooLarge = "Document exceeds maximum allowed size (50 MB).";

enum class ProjectErrorKind {
  plain,              // a section reader, the file system, the encoder
  codec,              // the codec's own sentence (no path, no data)
  corrupted,          // a malformed or invalid file
  unsupportedSchema,  // a file from a newer schema
};

struct ProjectError {
  ProjectErrorKind kind = ProjectErrorKind::plain;
  std::string message;

  bool isCodecError() const { return kind != ProjectErrorKind::plain; }
  // What a caller shows behind its prefix; a codec error reads
  // "ProjectCodecException: " and its message.
  std::string text() const;
  bool operator==(const ProjectError&) const = default;
};

ProjectError plainProjectError(std::string message);
ProjectError corruptedProject(std::string message);

template <class T>
class [[nodiscard]] ProjectResult {
 public:
  ProjectResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}             // NOLINT: implicit by design
  ProjectResult(ProjectError error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT
  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const T& operator*() const& { return value(); }
  const T* operator->() const { return &value(); }
  const ProjectError& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, ProjectError> state_;
};

// Number of UTF-16 code units of UTF-8 text (one per scalar, two above
// U+FFFF), counting only as far as `limit` + 1.
std::size_t utf16Length(std::string_view utf8, std::size_t limit);

// UTF-8 bytes as text; a malformed sequence is a plain error naming its byte.
ProjectResult<std::string> decodeProjectBytes(std::string bytes);

class ProjectCodec {
 public:
  // The file's text; fails, writing nothing, on a value decode would refuse
  // and on a non-finite real anywhere.
  static ProjectResult<std::string> encode(const ProjectDocument& document);
  static ProjectResult<ProjectDocument> decode(std::string_view text);
  // The same, freeing `*owner` (the string `text` views) as soon as the
  // tree is built: the file's text and the tree are then never held
  // together with the document's copy of the texts.
  static ProjectResult<ProjectDocument> decodeText(std::string_view text, std::string* owner);
  // The finiteness, bound and selection checks that decode ends with.
  static std::optional<std::string> validate(const ProjectDocument& document);
};

// A project file's whole content as the disk or the open dialog gave it:
// refused past kMaxProjectFileBytes, then read as UTF-8 and decoded.
ProjectResult<ProjectDocument> decodeProjectFile(std::string bytes);

}  // namespace carvolane::app
