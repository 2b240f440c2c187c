// Feeds arbitrary bytes as a project file's content to the reader that the
// open dialog's bytes go through. A refusal is an answer; only a crash, a
// leak, undefined behaviour or a hang is a finding.

#include <cstddef>
#include <cstdint>
#include <string>

#include "domain/projects/project_codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace carvolane::app;
  const ProjectResult<ProjectDocument> read = decodeProjectFile(std::string(reinterpret_cast<const char*>(data), size));
  // What was read must also write: a document the reader accepts is one the
  // codec can save again.
  if (read) (void)ProjectCodec::encode(*read);
  return 0;
}
