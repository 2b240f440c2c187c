#include "domain/studio/studio_workspace.hpp"

#include "ground/utils/json.hpp"

namespace carvolane::app {

Result<StudioWorkspace::Read> StudioWorkspace::fromJson(const json::Value& value) {
  auto object = value.asObject();
  if (!object) return object.failure();
  auto version = object->find("version");
  if (!version || !version->isNumber() || *version->asReal() != 2) return fail("Unsupported workspace version");
  auto selected = object->object("selectedIds");
  if (!selected) return selected.failure();
  auto drafts = object->object("drafts");
  if (!drafts) return drafts.failure();

  Read out;
  std::map<StudioOutput, std::string> selectedIds;
  for (const auto& [key, member] : selected->members()) {
    const auto output = studioOutputFromName(key);
    auto id = member.asString();
    // A selection is only a convenience; one that does not read leaves the
    // output's first draft selected.
    if (!output || !id) continue;
    selectedIds[*output] = std::move(id).value();
  }
  std::map<std::string, StudioDraft> read;
  for (const auto& [id, member] : drafts->members()) {
    auto draft = StudioDraft::fromJson(member);
    if (!draft) {
      out.skipped.push_back(id + ": " + draft.error());
      continue;
    }
    read.emplace(id, std::move(draft).value());
  }
  out.workspace = StudioWorkspace(std::move(selectedIds), std::move(read));
  return out;
}

Result<StudioWorkspace::Read> StudioWorkspace::fromText(std::string_view text) {
  // A draft is a few hundred values and its texts (an image, a sketch of at
  // most ten thousand points); a text of millions of tiny values is no draft.
  auto parsed = json::parseInProportion(text, json::kMaxTextBytes);
  if (!parsed) return parsed.failure();
  return fromJson(parsed->view());
}

json::Json StudioWorkspace::toJson() const {
  json::Json selected = json::Json::object();
  for (const auto& [output, id] : selectedIds_) selected.set(name(output), id);
  json::Json drafts = json::Json::object();
  for (const auto& [id, draft] : drafts_) drafts.set(id, draft.toJson());
  json::Json out = json::Json::object();
  out.set("version", 2).set("selectedIds", std::move(selected)).set("drafts", std::move(drafts));
  return out;
}

// Assembled from each draft's text, which puts a height map in without
// escaping it; the same text as toJson().dump().
std::string StudioWorkspace::text() const {
  json::Json selected = json::Json::object();
  for (const auto& [output, id] : selectedIds_) selected.set(name(output), id);
  std::string out = R"({"version":2,"selectedIds":)" + selected.dump() + R"(,"drafts":{)";
  std::size_t size = out.size() + 2;
  for (const auto& [id, draft] : drafts_) size += id.size() + 4 + draft.textSize();
  out.reserve(size);
  bool first = true;
  for (const auto& [id, draft] : drafts_) {
    if (!first) out += ',';
    first = false;
    out += json::Json(id).dump();
    out += ':';
    draft.appendText(out);
  }
  out += "}}";
  return out;
}

}  // namespace carvolane::app
