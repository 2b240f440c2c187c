// Feeds arbitrary bytes to the readers of what the studio keeps between
// runs: the workspace (its frame and every draft), one draft on its own, and
// the text and sketch sheets' states. Whatever a reader accepts must write
// again and read back. A refusal is an answer; only a crash, a leak,
// undefined behaviour, a hang or a state that does not read back is a
// finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "domain/models/studio_cache_models.hpp"
#include "domain/studio/studio_draft.hpp"
#include "domain/studio/studio_workspace.hpp"
#include "ground/utils/json.hpp"

namespace {

using namespace carvolane::app;

template <class State>
void roundTrip(const json::Value& value) {
  const auto read = State::fromJson(value);
  if (!read) return;
  const json::Json written = read->toJson();
  if (!State::fromJson(written.view())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto read = StudioWorkspace::fromText(text)) {
    const std::string written = read->workspace.text();
    if (!StudioWorkspace::fromText(written)) std::abort();
  }
  if (auto draft = StudioDraft::fromText(text)) {
    if (!StudioDraft::fromText(draft->text())) std::abort();
  }
  const auto parsed = json::parse(text);
  if (!parsed) return 0;
  roundTrip<TextStudioState>(parsed->view());
  roundTrip<SketchStudioState>(parsed->view());
  return 0;
}
