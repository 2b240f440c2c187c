#pragma once

// Test support: plants copies of the fake engine library in temporary
// folders and drives the copy that a test's bindings opened.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "fake_engine_control.h"
#include "ground/bindings/engine_lib.hpp"

namespace carvolane::app::testing {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "carvolane-bindings-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A copy of the fake library planted as libcarvolane_engine.so in `dir`.
inline std::string plantFake(const fs::path& dir) {
  fs::create_directories(dir);
  const fs::path target = dir / kEngineLibraryName;
  fs::copy_file(CARVOLANE_FAKE_ENGINE_PATH, target, fs::copy_options::overwrite_existing);
  return target.string();
}

inline bool wasLoaded(const std::string& libraryPath) { return fs::exists(libraryPath + ".loaded"); }

// The controls of one loaded copy; opening the same path again as the
// bindings do gives the same module, so settings made here apply to them.
class FakeEngine {
 public:
  explicit FakeEngine(const std::string& path) : path_(path) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      ADD_FAILURE() << dlerror();
      return;
    }
    resolve(setHash_, "fake_set_hash");
    resolve(setReplyCode_, "fake_set_reply_code");
    resolve(hold_, "fake_hold_replies");
    resolve(waitForPosts_, "fake_wait_for_posts");
    resolve(setProgressReports_, "fake_set_progress_reports");
    resolve(waitForReports_, "fake_wait_for_reports");
    resolve(counters_, "fake_counters");
    resolve(events_, "fake_events");
    resolve(lastCall_, "fake_last_call");
    resolve(setSyncProbe_, "fake_set_sync_probe");
  }
  const std::string& path() const { return path_; }

  void setHash(std::int32_t hash) { setHash_(hash); }
  void setReplyCode(int code) { setReplyCode_(code); }
  void holdReplies(bool hold) { hold_(hold); }
  void waitForPosts() { waitForPosts_(); }
  void setProgressReports(int count) { setProgressReports_(count); }
  void waitForReports() { waitForReports_(); }
  FakeCounters counters() { return counters_(); }
  void setSyncProbe(void (*probe)(void)) { setSyncProbe_(probe); }
  std::string events() {
    std::string out(4096, '\0');
    out.resize(static_cast<std::size_t>(events_(out.data(), static_cast<std::int32_t>(out.size()))));
    return out;
  }
  // The id of the last call and its argument bytes.
  std::pair<std::int32_t, std::vector<std::uint8_t>> lastCall() {
    std::vector<std::uint8_t> bytes(1 << 16);
    const std::int32_t id = lastCall_(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return {id, bytes};
  }

 private:
  template <class F>
  void resolve(F& slot, const char* name) {
    slot = reinterpret_cast<F>(dlsym(handle_, name));
    if (slot == nullptr) ADD_FAILURE() << "no " << name;
  }

  std::string path_;
  void* handle_ = nullptr;
  decltype(&fake_set_hash) setHash_ = nullptr;
  decltype(&fake_set_reply_code) setReplyCode_ = nullptr;
  decltype(&fake_hold_replies) hold_ = nullptr;
  decltype(&fake_wait_for_posts) waitForPosts_ = nullptr;
  decltype(&fake_set_progress_reports) setProgressReports_ = nullptr;
  decltype(&fake_wait_for_reports) waitForReports_ = nullptr;
  decltype(&fake_counters) counters_ = nullptr;
  decltype(&fake_events) events_ = nullptr;
  decltype(&fake_last_call) lastCall_ = nullptr;
  decltype(&fake_set_sync_probe) setSyncProbe_ = nullptr;
};

// The bindings of this (the test's main) thread try only `candidates`.
inline void useLocations(std::vector<std::string> candidates) {
  EngineLib::setLocations(EngineLibraryLocations{std::move(candidates)});
}

// A test against a fake library planted afresh and opened before it runs.
class FakeEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = plantFake(tmp_.path());
    fake_.emplace(path_);
    useLocations({path_});
    const EngineStatus ready = QCoro::waitFor(EngineLib::instance().init());
    ASSERT_TRUE(ready.ok()) << ready.text();
  }
  FakeEngine& fake() { return *fake_; }

 private:
  TempDir tmp_;
  std::string path_;
  std::optional<FakeEngine> fake_;
};

}  // namespace carvolane::app::testing
