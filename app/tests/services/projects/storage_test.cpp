// Project files on the disk: the atomic replacement, reading with its size
// bound, and the storage service with the dialogs answered by the test.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "services/projects/project_storage.hpp"
#include "support/project_fixtures.hpp"
#include "support/qcoro_wait.hpp"

namespace carvolane::app {
namespace {

namespace fs = std::filesystem;
using testing::wait;

// A file that cannot be opened reads as an empty string, with no error raised, so comparing
// against non-empty text also proves that the file exists. Links are followed, as with any
// ordinary open.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates the file or empties an existing one, but does not make missing folders and reports no
// failure. The stream closes on return, so the bytes are written out before the next step looks at
// them.
void spit(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// GoogleTest builds a new fixture object for each test, so every test starts with an empty folder
// of its own, and QTemporaryDir deletes it with its contents when the object is destroyed.
class StorageTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a folder
  // that was not created.
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  // An empty name gives the test folder itself, with a trailing slash. Names must be relative,
  // because joining an absolute path with / would drop the folder.
  fs::path at(const std::string& name) const { return fs::path(dir.path().toStdString()) / name; }
  QTemporaryDir dir;
};

TEST_F(StorageTest, AtomicWriteReplacesAndKeepsPermissionBits) {
  const fs::path target = at("sign.carvolane");
  spit(target, "old");
  // The mode is set explicitly so that the umask plays no part. With the common umask 022 a new
  // file would get 0644, so finding 0640 later shows that the bits were carried over from the
  // replaced file.
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_TRUE(NativeFileIoProvider::writeAtomicNow(target.string(), "new text").ok());
  EXPECT_EQ(slurp(target), "new text");
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // st_mode also holds the file type: a regular file with these bits reads 0100640, and the mask
  // 07777 leaves 0640.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_FALSE(fs::exists(target.string() + ".carvolane.tmp"));
}

// The hook passed as third argument sends SIGKILL, which cannot be caught, so no cleanup runs in
// the child. If the hook were not called, the child would reach _Exit(0) and the KilledBySignal
// check would fail.
TEST_F(StorageTest, KilledBetweenWriteAndRenameLeavesTheOldFile) {
  // The child re-runs this test from the start in a new process, with a new
  // temporary folder of its own: the path travels in the environment.
  const char* kPathVariable = "CARVOLANE_KILLED_WRITE_TARGET";
  // The parent sets the variable and the child inherits it. Finding it already set, the child
  // writes to the parent's target and not into its own folder, where the checks below would not
  // see it.
  if (!std::getenv(kPathVariable)) ::setenv(kPathVariable, at("sign.carvolane").c_str(), 1);
  const fs::path target = std::getenv(kPathVariable);
  // The two texts differ in letter and length, so the 100,000 old bytes cannot be mistaken for the
  // 200,000 new ones. The child runs these setup lines too and restores the same starting state.
  const std::string old(100'000, 'o');
  spit(target, old);
  fs::remove(target.string() + ".carvolane.tmp");
  // This style starts the test binary again for the child, while the "fast" style only forks the
  // running process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child writes and flushes the whole new text, then dies by SIGKILL
  // before it can rename: a power cut at the worst moment.
  EXPECT_EXIT(
      {
        (void)NativeFileIoProvider::writeAtomicNow(target.string(), std::string(200'000, 'n'),
                                                   [] { ::kill(::getpid(), SIGKILL); });
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  // Reached in the parent alone, since the child ends inside EXPECT_EXIT.
  EXPECT_EQ(slurp(target), old);
  // The next save clears what the dead one left behind.
  EXPECT_EQ(fs::file_size(target.string() + ".carvolane.tmp"), 200'000u);
  ASSERT_TRUE(NativeFileIoProvider::writeAtomicNow(target.string(), "after").ok());
  EXPECT_EQ(slurp(target), "after");
  EXPECT_FALSE(fs::exists(target.string() + ".carvolane.tmp"));
  ::unsetenv(kPathVariable);
}

// The link sits where the temporary file belongs. A write that opened it as it stands would
// overwrite victim.txt.
TEST_F(StorageTest, SymlinkAtTheTemporaryPathIsRemovedNotFollowed) {
  const fs::path target = at("sign.carvolane");
  const fs::path victim = at("victim.txt");
  spit(victim, "precious");
  fs::create_symlink(victim, target.string() + ".carvolane.tmp");
  ASSERT_TRUE(NativeFileIoProvider::writeAtomicNow(target.string(), "project").ok());
  EXPECT_EQ(slurp(victim), "precious");
  EXPECT_EQ(slurp(target), "project");
  // Renaming the link itself into place would leave the target pointing at victim.txt. Since slurp
  // follows links, the link status is checked separately.
  EXPECT_FALSE(fs::is_symlink(target));
}

// Saving through a link (absolute, relative, a chain of them, or one whose
// file does not exist yet) replaces the file it names and keeps the link.
TEST_F(StorageTest, SavingThroughASymlinkReplacesTheLinkedFile) {
  // All paths here are relative to the test folder.
  struct LinkCase {
    const char* name;
    // A leading @ marks a target to be made absolute; the others are stored as written.
    std::vector<std::pair<std::string, std::string>> links;  // link -> target, made in order
    const char* saved;                                       // the path saved to
    const char* file;                                        // the file that must hold the text
  };
  const std::vector<LinkCase> cases = {
      {"absolute", {{"a.carvolane", "@real/a.carvolane"}}, "a.carvolane", "real/a.carvolane"},
      {"relative", {{"b.carvolane", "real/b.carvolane"}}, "b.carvolane", "real/b.carvolane"},
      {"chain",
       {{"c2.carvolane", "real/c.carvolane"}, {"c1.carvolane", "c2.carvolane"}},
       "c1.carvolane",
       "real/c.carvolane"},
      {"dangling", {{"d.carvolane", "real/new.carvolane"}}, "d.carvolane", "real/new.carvolane"},
  };
  fs::create_directories(at("real"));
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The dangling case gets no old file, so the save has to create real/new.carvolane itself.
    if (std::string(c.name) != "dangling") spit(at(c.file), "old");
    for (const auto& [link, target] : c.links) {
      // "@real/a.carvolane" loses its @ and becomes a full path in the test folder.
      // "real/b.carvolane" goes into the link unchanged and is resolved from the folder holding
      // the link. The target need not exist, but must not be an empty string, because front()
      // reads its first character.
      fs::create_symlink(target.front() == '@' ? at(target.substr(1)) : fs::path(target), at(link));
    }
    ASSERT_TRUE(NativeFileIoProvider::writeAtomicNow(at(c.saved).string(), "new").ok());
    // is_symlink looks at the name itself, so it fails if the save put a regular file in place of
    // the link.
    EXPECT_TRUE(fs::is_symlink(at(c.saved)));
    EXPECT_EQ(slurp(at(c.file)), "new");
    EXPECT_EQ(slurp(at(c.saved)), "new");
    EXPECT_FALSE(fs::exists(at(c.file).string() + ".carvolane.tmp"));
  }
}

// Missing folders are made for the path the caller gives, but not for a path reached through a
// link.
TEST_F(StorageTest, SavingThroughADanglingLinkIntoAMissingFolderIsRefused) {
  fs::create_symlink(at("gone/deeper/e.carvolane"), at("e.carvolane"));
  const Status written = NativeFileIoProvider::writeAtomicNow(at("e.carvolane").string(), "new");
  ASSERT_FALSE(written.ok());
  // The message names the file the link points to, not the link that was saved to.
  EXPECT_EQ(written.error(), "Cannot create " + at("gone/deeper/e.carvolane").string() + ": No such file or directory");
  EXPECT_FALSE(fs::exists(at("gone")));
  EXPECT_TRUE(fs::is_symlink(at("e.carvolane")));
  // A folder of the path saved to, no link in between, is still made.
  ASSERT_TRUE(NativeFileIoProvider::writeAtomicNow(at("made/f.carvolane").string(), "new").ok());
  EXPECT_EQ(slurp(at("made/f.carvolane")), "new");
}

TEST_F(StorageTest, NamesUpToTheLongestFileNameSave) {
  // The suffix ".carvolane.tmp" has 14 characters and Linux file names may have 255 bytes. A name
  // of 241 still fits with the suffix (241 + 14 = 255), while 242 would give 256, so the longer
  // names need another temporary name.
  for (std::size_t length : {241u, 242u, 250u, 255u}) {
    SCOPED_TRACE(length);
    // ".carvolane" takes 10 characters, so length 241 means 231 letters n.
    const fs::path target = at(std::string(length - 10, 'n') + ".carvolane");
    ASSERT_EQ(target.filename().string().size(), length);
    ASSERT_TRUE(NativeFileIoProvider::writeAtomicNow(target.string(), "first").ok());
    // The first save creates the file and the second replaces it, so both paths are tried at each
    // length.
    ASSERT_TRUE(NativeFileIoProvider::writeAtomicNow(target.string(), "second").ok());
    EXPECT_EQ(slurp(target), "second");
    // Nothing but the project is left in the folder.
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(at(""))) entries += entry.path() == target ? 0 : 1;
    EXPECT_EQ(entries, 0u);
    // Without this the file of the previous length would be counted as a leftover in the next
    // round.
    fs::remove(target);
  }
}

TEST_F(StorageTest, SavingThroughALinkLoopFails) {
  // The links point at each other, so resolving them has to give up at some point and report an
  // error.
  fs::create_symlink(at("loop2"), at("loop1"));
  fs::create_symlink(at("loop1"), at("loop2"));
  Status written = NativeFileIoProvider::writeAtomicNow(at("loop1").string(), "new");
  ASSERT_FALSE(written.ok());
  EXPECT_TRUE(fs::is_symlink(at("loop1")));
}

// A FIFO (or any file that is not a regular one) is refused at once: opening
// one for reading would wait for a writer for ever.
TEST_F(StorageTest, ReadingAFifoReturnsAtOnceWithASentence) {
  const fs::path fifo = at("pipe.carvolane");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Three kinds of non-regular file: a pipe without a writer, a device whose data has no end, and
  // a folder.
  for (const fs::path& path : {fifo, fs::path("/dev/zero"), at("")}) {
    SCOPED_TRACE(path.string());
    const auto start = std::chrono::steady_clock::now();
    ProjectResult<std::string> read = NativeFileIoProvider::readFileNow(path.string());
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message, "Cannot read " + path.string() + ": not a regular file");
  }
}

TEST_F(StorageTest, RenameThatCannotReplaceFailsNamingThePathAndLeavesNoTemporaryFile) {
  // A folder with content at the path cannot be replaced by a file; this
  // holds for root too, unlike a read-only file.
  const fs::path target = at("busy.carvolane");
  // The nested folder keeps the target from being empty, so a plain remove could not clear the way
  // for the file either.
  fs::create_directories(target / "inside");
  Status written = NativeFileIoProvider::writeAtomicNow(target.string(), "project");
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error().find(target.string()), std::string::npos) << written.error();
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  EXPECT_FALSE(fs::exists(target.string() + ".carvolane.tmp"));
}

TEST_F(StorageTest, RemovedFolderIsRecreated) {
  const fs::path target = at("gone/deeper/sign.carvolane");
  // Runs the coroutine form of the write, and two missing folder levels have to be made. The
  // temporary provider lives until the end of the full expression, so it outlasts the wait.
  ASSERT_TRUE(wait(NativeFileIoProvider{}.writeAtomic(target.string(), "project")).ok());
  EXPECT_EQ(slurp(target), "project");
}

TEST_F(StorageTest, FileOverTheBoundIsRefusedBeforeReading) {
  const fs::path big = at("big.carvolane");
  {
    std::ofstream out(big, std::ios::binary);
    // Seeking to the bound and writing one byte gives a size of exactly kMaxProjectFileBytes + 1,
    // the smallest refused size, without writing the bytes before it. The enclosing block closes
    // the stream before the read.
    out.seekp(static_cast<std::streamoff>(kMaxProjectFileBytes));
    out.put('x');
  }
  ProjectResult<std::string> read = wait(NativeFileIoProvider{}.readFile(big.string()));
  ASSERT_FALSE(read.ok());
  EXPECT_TRUE(read.error().isCodecError());
  EXPECT_EQ(read.error().message, "Document exceeds maximum allowed size (50 MB).");
  fs::remove(big);
}

// Answers the dialogs from its fields and records what was asked.
class ScriptedChooser final : public ProjectFileChooser {
 public:
  QCoro::Task<std::optional<std::string>> chooseOpenPath(QWidget*, std::vector<std::string> extensions) override {
    // Overwritten by each call, whereas the save requests are appended, so their number tells how
    // often the save dialog was asked.
    openExtensions = extensions;
    co_return std::optional<std::string>(openPath);
  }
  QCoro::Task<std::optional<std::string>> chooseSavePath(QWidget*, std::string suggestedName,
                                                         std::string extension) override {
    suggested.push_back(suggestedName + "|" + extension);
    co_return std::optional<std::string>(savePath);
  }
  // An empty optional plays the part of a cancelled dialog.
  std::optional<std::string> openPath;
  std::optional<std::string> savePath;
  std::vector<std::string> openExtensions;
  std::vector<std::string> suggested;
};

TEST_F(StorageTest, ServiceWritesThroughTheDialogOrToTheKnownPath) {
  auto shared = std::make_shared<ScriptedChooser>();
  // The service shares ownership of the chooser, and this reference lets the test change the
  // answers between calls.
  ScriptedChooser& chooser = *shared;
  LocalProjectStorageService storage(shared);
  const ProjectDocument d = testing::fixedDefaultDocument();

  // No path (or an empty one): the dialog is asked, with the offered name.
  LocalFileStorageTarget fresh{std::string(), "Shop sign.carvolane", std::nullopt};
  EXPECT_FALSE(fresh.isDirectlyWritable());
  ProjectResult<ProjectSaveResult> cancelled = wait(storage.write(d, fresh, nullptr));
  // Cancelling is not an error: the result is ok, with success false and the target handed back
  // unchanged.
  ASSERT_TRUE(cancelled.ok());
  EXPECT_FALSE(cancelled->success);
  EXPECT_EQ(cancelled->message, "Save cancelled.");
  EXPECT_EQ(cancelled->target, fresh);
  EXPECT_EQ(chooser.suggested, std::vector<std::string>{"Shop sign.carvolane|carvolane"});

  // The folder "chosen" does not exist yet, so this save also has to make it.
  chooser.savePath = at("chosen/here.carvolane").string();
  ProjectResult<ProjectSaveResult> saved = wait(storage.write(d, fresh, nullptr));
  ASSERT_TRUE(saved.ok());
  EXPECT_TRUE(saved->success);
  EXPECT_EQ(saved->message, "Project saved: here.carvolane");
  // The new target takes its name from the chosen path, not from the suggested "Shop
  // sign.carvolane".
  EXPECT_EQ(saved->target, (LocalFileStorageTarget{*chooser.savePath, "here.carvolane", std::nullopt}));
  EXPECT_EQ(slurp(*chooser.savePath), ProjectCodec::encode(d).value());

  // Known path: written in place, no dialog, the message names the target.
  LocalFileStorageTarget known{at("known.carvolane").string(), "known.carvolane", std::nullopt};
  ProjectResult<ProjectSaveResult> again = wait(storage.write(d, known, nullptr));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->message, "Project saved: known.carvolane");
  // Still the two requests from the cancelled and the chosen save; the known path added none.
  EXPECT_EQ(chooser.suggested.size(), 2u);
  ProjectResult<ProjectDocument> back = wait(storage.read(LocalFileStorageTarget{known.path, "", std::nullopt}));
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(*back, d);
}

TEST_F(StorageTest, ServiceRefusesEncodeFailuresAndBadReads) {
  auto shared = std::make_shared<ScriptedChooser>();
  LocalProjectStorageService storage(shared);
  ProjectDocument d = testing::fixedDefaultDocument();
  // A zero thickness makes the encoding fail. The old text surviving below shows that this happens
  // before the file is replaced.
  d.machining.field(StockToolField::stockThickness) = StockToolValue{0};
  const fs::path target = at("keep.carvolane");
  spit(target, "old");
  ProjectResult<ProjectSaveResult> refused =
      wait(storage.write(d, LocalFileStorageTarget{target.string(), "keep.carvolane", std::nullopt}, nullptr));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "Material thickness must be positive.");
  EXPECT_EQ(slurp(target), "old");

  // A default target has neither a path nor bytes.
  ProjectResult<ProjectDocument> nothing = wait(storage.read(LocalFileStorageTarget{}));
  ASSERT_FALSE(nothing.ok());
  EXPECT_EQ(nothing.error().kind, ProjectErrorKind::codec);
  EXPECT_EQ(nothing.error().text(), "ProjectCodecException: No path or data available to read.");

  // The byte C3 opens a two-byte UTF-8 sequence, but 28 is an ordinary "(" and not a continuation
  // byte (80 to BF), so the text is invalid.
  ProjectResult<ProjectDocument> badUtf8 =
      wait(storage.read(LocalFileStorageTarget{std::nullopt, "x.carvolane", std::string("{\"a\": \"\xC3\x28\"}")}));
  ASSERT_FALSE(badUtf8.ok());
  EXPECT_EQ(badUtf8.error().kind, ProjectErrorKind::plain);
  EXPECT_NE(badUtf8.error().message.find("UTF-8"), std::string::npos);

  // Bytes the open dialog already read meet the same bound as a file.
  ProjectResult<ProjectDocument> huge = wait(
      storage.read(LocalFileStorageTarget{std::nullopt, "huge.carvolane", std::string(kMaxProjectFileBytes + 1, ' ')}));
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().kind, ProjectErrorKind::corrupted);
  EXPECT_EQ(huge.error().message, "Document exceeds maximum allowed size (50 MB).");

  ProjectResult<ProjectDocument> missing =
      wait(storage.read(LocalFileStorageTarget{at("absent.carvolane").string(), "absent.carvolane", std::nullopt}));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ProjectErrorKind::plain);
  EXPECT_NE(missing.error().message.find("absent.carvolane"), std::string::npos);
}

TEST_F(StorageTest, PickerReadsTheChosenFile) {
  auto shared = std::make_shared<ScriptedChooser>();
  ScriptedChooser& chooser = *shared;
  DefaultProjectFilePickerService picker(shared);
  ProjectResult<std::optional<LocalFileStorageTarget>> none = wait(picker.pickOpenTarget(nullptr));
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(chooser.openExtensions, (std::vector<std::string>{"carvolane", "cvproj", "json"}));

  // The upper-case extension must come back unchanged in the name, and the content "{}" as raw
  // bytes, since picking does not decode the project.
  spit(at("Shop sign.CVPROJ"), "{}");
  chooser.openPath = at("Shop sign.CVPROJ").string();
  ProjectResult<std::optional<LocalFileStorageTarget>> picked = wait(picker.pickOpenTarget(nullptr));
  ASSERT_TRUE(picked.ok());
  ASSERT_TRUE(picked->has_value());
  // The first star unwraps the result and the second the optional inside it.
  EXPECT_EQ(**picked, (LocalFileStorageTarget{*chooser.openPath, "Shop sign.CVPROJ", std::string("{}")}));
}

TEST_F(StorageTest, SaveDocumentFileGivesTheExtensionAndWrites) {
  ScriptedChooser chooser;
  chooser.savePath = at("job.nc").string();
  // The offered name ends in upper-case NC. The dialog is expected to get "job.nc", with the
  // ending normalised and not doubled to "job.NC.nc".
  Result<std::optional<std::string>> saved = wait(saveDocumentFile(chooser, nullptr, "G0 X0\n", "nc", "job.NC"));
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(*saved, chooser.savePath);
  EXPECT_EQ(chooser.suggested, std::vector<std::string>{"job.nc|nc"});
  EXPECT_EQ(slurp(at("job.nc")), "G0 X0\n");
}

}  // namespace
}  // namespace carvolane::app
