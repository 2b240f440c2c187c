#pragma once

// Every studio draft the user has, with the selected draft of each output,
// as stored between runs (format version 2).

#include <map>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "domain/studio/studio_draft.hpp"

namespace carvolane::app {

class StudioWorkspace {
 public:
  StudioWorkspace() = default;
  StudioWorkspace(std::map<StudioOutput, std::string> selectedIds, std::map<std::string, StudioDraft> drafts)
      : selectedIds_(std::move(selectedIds)), drafts_(std::move(drafts)) {}

  const std::map<StudioOutput, std::string>& selectedIds() const { return selectedIds_; }
  const std::map<std::string, StudioDraft>& drafts() const { return drafts_; }

  // What a read kept, and the drafts it had to leave out: a draft that does
  // not read costs only itself, never its neighbours.
  struct Read;
  // Fails as a whole only when the frame is broken: not an object, another
  // version ("Unsupported workspace version"), or selections or drafts that
  // are not objects.
  static Result<Read> fromJson(const json::Value& value);
  static Result<Read> fromText(std::string_view text);
  json::Json toJson() const;
  std::string text() const;

  bool operator==(const StudioWorkspace&) const = default;

 private:
  std::map<StudioOutput, std::string> selectedIds_;
  std::map<std::string, StudioDraft> drafts_;
};

struct StudioWorkspace::Read {
  StudioWorkspace workspace;
  // "relief_waves: Relief depth must be a finite number", in stored order.
  std::vector<std::string> skipped;
};

}  // namespace carvolane::app
