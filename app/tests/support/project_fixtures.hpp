#pragma once

// Project documents and texts shared by the project tests.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>

#include "domain/projects/project_codec.hpp"

namespace carvolane::app::testing {

inline std::string readProjectData(const std::string& name) {
  std::ifstream in(std::string(CARVOLANE_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The written text equals the committed file byte for byte; a different text
// is left beside the test's temporary files for a reviewer to compare, or to
// commit after a deliberate change.
inline void expectCommittedText(const std::string& written, const std::string& name) {
  const std::string committed = readProjectData(name);
  EXPECT_EQ(written, committed);
  if (written != committed) {
    const std::string actual = ::testing::TempDir() + name + ".actual";
    std::ofstream(actual, std::ios::binary) << written;
    ADD_FAILURE() << "the written text is in " << actual;
  }
}

// The default document with a fixed identity, so its text never changes.
inline ProjectDocument fixedDefaultDocument() {
  ProjectDocument d = ProjectDocument::createDefault();
  d.identity.id = "3f2b8c1e-9a4d-4c6b-8e2f-1a7d5c9b0e34";
  d.identity.createdAt = *parseIsoTime("2026-03-01T09:30:00.125Z");
  d.identity.updatedAt = *parseIsoTime("2026-03-02T10:15:30.125250Z");
  return d;
}

// The encoded default document as an editable tree.
inline nlohmann::ordered_json defaultTree() {
  return nlohmann::ordered_json::parse(ProjectCodec::encode(fixedDefaultDocument()).value());
}

}  // namespace carvolane::app::testing
