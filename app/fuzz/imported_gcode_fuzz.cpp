// Feeds arbitrary bytes as the opened-program record of a project file
// ("imported_gcode_json"): the JSON, then the record's reader. What it
// accepts must write and read back. A refusal is an answer; only a crash, a
// leak, undefined behaviour, a hang or a record that does not read back is a
// finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "domain/models/imported_gcode_json.hpp"
#include "ground/utils/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace carvolane::app;
  const auto parsed = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  const auto read = importedGcodeFromJson(parsed->view());
  if (!read) return 0;
  const json::Json written = importedGcodeToJson(*read);
  if (!importedGcodeFromJson(written.view())) std::abort();
  return 0;
}
