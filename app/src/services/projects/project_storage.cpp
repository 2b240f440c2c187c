#include "services/projects/project_storage.hpp"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qcoro/qcorofuture.h>

#include "common/unicode.hpp"

namespace carvolane::app {

namespace {

constexpr const char* kTemporarySuffix = ".carvolane.tmp";

std::string errnoText(int error) { return std::strerror(error); }

// The temporary file a save writes before it renames: the target's name with
// the suffix, or, when that would be longer than a file name may be, a short
// name made from the target's, so that a name near the limit still saves and
// a leftover of a killed save is still the one the next save clears.
std::string temporaryPathFor(const std::filesystem::path& target, const std::filesystem::path& folder) {
  constexpr std::size_t kMaxNameBytes = 255;
  const std::string name = target.filename().string();
  if (name.size() + std::strlen(kTemporarySuffix) <= kMaxNameBytes) return target.string() + kTemporarySuffix;
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a: stable across runs and builds
  for (const unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return (folder / ("." + std::string(hex) + kTemporarySuffix)).string();
}

Failure fileFailure(const std::string& what, const std::string& path, int error) {
  return fail(what + " " + path + ": " + errnoText(error));
}

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  if (suffix.size() > text.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    const auto a = static_cast<unsigned char>(tail[i]);
    const auto b = static_cast<unsigned char>(suffix[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

Status writeAll(int fd, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errnoText(errno));
    }
    written += static_cast<std::size_t>(n);
  }
  return ok_status();
}

}  // namespace

// ---- File names ----

std::string fileNameOf(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string fileNameWithExtension(std::string_view name, std::string_view extension) {
  const std::string suffix = "." + std::string(extension);
  std::string_view base = name;
  while (endsWithIgnoringCase(base, suffix)) base.remove_suffix(suffix.size());
  return std::string(base) + suffix;
}

std::string projectFileName(std::string_view projectName) {
  std::string name(unicode::trim_white_space(projectName));
  for (char& c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || std::strchr("/\\:*?\"<>|", c) != nullptr) c = '_';
  }
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  if (name.empty()) name = "Project";
  return fileNameWithExtension(name, kProjectExtension);
}

std::string projectNameForTarget(const LocalFileStorageTarget& target, const std::string& fallback) {
  std::string_view rest = target.fileName;
  for (std::string_view suffix : {".carvolane", ".cvproj", ".json"}) {
    if (endsWithIgnoringCase(rest, suffix)) {
      rest.remove_suffix(suffix.size());
      break;
    }
  }
  return unicode::trim_white_space(rest).empty() ? fallback : std::string(rest);
}

// ---- File access ----

Result<std::string> resolveSymlinks(const std::string& path) {
  namespace fs = std::filesystem;
  // As many links as the kernel follows in one path lookup.
  constexpr int kMaxLinks = 40;
  fs::path current(path);
  for (int followed = 0;; ++followed) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current.string();
    if (followed == kMaxLinks) return fileFailure("Cannot resolve", path, ELOOP);
    std::error_code ec;
    const fs::path link = fs::read_symlink(current, ec);
    if (ec) return fail("Cannot resolve " + path + ": " + ec.message());
    current = link.is_absolute() ? link : current.parent_path() / link;
  }
}

ProjectResult<std::string> NativeFileIoProvider::readFileNow(const std::string& path) {
  // Opened without blocking: opening a FIFO for reading waits for a writer
  // for ever. Whether it is a regular file is then asked of the descriptor,
  // so the answer holds for what is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return plainProjectError(fileFailure("Cannot open", path, errno).message);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return plainProjectError(fileFailure("Cannot read", path, errno).message);
  if (!S_ISREG(info.st_mode)) return plainProjectError("Cannot read " + path + ": not a regular file");
  if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (static_cast<std::uint64_t>(info.st_size) > kMaxProjectFileBytes) {
    return ProjectError{ProjectErrorKind::corrupted, kProjectTooLarge};
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return plainProjectError(fileFailure("Cannot read", path, errno).message);
    }
    if (n == 0) break;
    // The file may grow while it is read; the bound holds regardless.
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxProjectFileBytes) {
      return ProjectError{ProjectErrorKind::corrupted, kProjectTooLarge};
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

Status NativeFileIoProvider::writeAtomicNow(const std::string& chosenPath, const std::string& bytes,
                                            const BeforeRename& beforeRename) {
  namespace fs = std::filesystem;
  // Saving through a symbolic link replaces the file it names, not the link.
  Result<std::string> resolved = resolveSymlinks(chosenPath);
  if (!resolved) return resolved.failure();
  const std::string& path = *resolved;
  const fs::path target(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  if (path == chosenPath) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail("Cannot create the folder " + folder.string() + ": " + ec.message());
  } else if (struct stat info{}; ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    // A link names a file another program or a removed folder left behind:
    // its folders are not made up, the save is refused.
    return fileFailure("Cannot create", path, ENOENT);
  }

  const std::string temporary = temporaryPathFor(target, folder);
  // unlink() removes a symlink itself, so a link planted at the temporary
  // path cannot redirect the write; O_EXCL|O_NOFOLLOW below refuses one
  // that appears in between.
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) {
    return fileFailure("Cannot remove the old temporary file", temporary, errno);
  }
  mode_t mode = 0666;
  bool keepMode = false;
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    mode = existing.st_mode & 07777;
    keepMode = true;
  }
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return fileFailure("Cannot create", temporary, errno);
  auto abandon = [&](Failure failure) {
    ::unlink(temporary.c_str());
    return failure;
  };
  Status written = writeAll(fd, bytes);
  if (written && keepMode && ::fchmod(fd, mode) != 0) written = fail(errnoText(errno));
  if (written && ::fsync(fd) != 0) written = fail(errnoText(errno));
  if (::close(fd) != 0 && written) written = fail(errnoText(errno));
  if (!written) return abandon(fail("Cannot write " + temporary + ": " + written.error()));
  if (beforeRename) beforeRename();
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    return abandon(fileFailure("Cannot replace", path, error));
  }
  // The rename is durable only once the folder's entry is on the disk.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return ok_status();
}

QCoro::Task<ProjectResult<std::string>> NativeFileIoProvider::readFile(std::string path) const {
  // The worker leaves the bytes where the coroutine moves them out: a future
  // of the bytes would keep its own copy for as long as this frame lives,
  // which is while the file is decoded.
  auto read = std::make_shared<std::optional<ProjectResult<std::string>>>();
  QFuture<void> reading = QtConcurrent::run([path, read] { read->emplace(readFileNow(path)); });
  co_await reading;
  if (!read->has_value()) co_return plainProjectError("Cannot read " + path);
  co_return std::move(**read);
}

QCoro::Task<Status> NativeFileIoProvider::writeAtomic(std::string path, std::string bytes) const {
  QFuture<Status> writing = QtConcurrent::run([path, bytes = std::move(bytes)] { return writeAtomicNow(path, bytes); });
  Status written = co_await writing;
  co_return written;
}

// ---- Saving through a chooser ----

QCoro::Task<Result<std::optional<std::string>>> saveDocumentFile(ProjectFileChooser& chooser, QWidget* view,
                                                                 std::string bytes, std::string extension,
                                                                 std::string suggestedName) {
  QCoro::Task<std::optional<std::string>> choosing =
      chooser.chooseSavePath(view, fileNameWithExtension(suggestedName, extension), extension);
  std::optional<std::string> path = co_await std::move(choosing);
  if (!path) co_return Result<std::optional<std::string>>(std::optional<std::string>{});
  NativeFileIoProvider io;
  QCoro::Task<Status> writing = io.writeAtomic(*path, std::move(bytes));
  Status written = co_await std::move(writing);
  if (!written) co_return Result<std::optional<std::string>>(written.failure());
  co_return Result<std::optional<std::string>>(path);
}

// ---- Storage service ----

QCoro::Task<ProjectResult<ProjectDocument>> LocalProjectStorageService::read(LocalFileStorageTarget target) const {
  std::string bytes;
  if (target.bytes) {
    bytes = std::move(*target.bytes);
  } else if (target.path) {
    NativeFileIoProvider io;
    QCoro::Task<ProjectResult<std::string>> reading = io.readFile(*target.path);
    ProjectResult<std::string> read = co_await std::move(reading);
    if (!read) co_return ProjectResult<ProjectDocument>(read.error());
    bytes = std::move(read).value();
  } else {
    co_return ProjectResult<ProjectDocument>(
        ProjectError{ProjectErrorKind::codec, "No path or data available to read."});
  }
  co_return decodeProjectFile(std::move(bytes));
}

QCoro::Task<ProjectResult<ProjectSaveResult>> LocalProjectStorageService::write(ProjectDocument document,
                                                                                LocalFileStorageTarget target,
                                                                                QWidget* view) const {
  std::shared_ptr<ProjectFileChooser> chooser = chooser_;
  // Written out on a worker: the design's text may be tens of megabytes, and
  // is then handed on, never copied, to the file.
  // Held in a variable before it is awaited, as the other workers here are:
  // this compiler destroys a temporary's captures in a co_await twice.
  QFuture<std::shared_ptr<ProjectResult<std::string>>> encoding = QtConcurrent::run([document = std::move(document)] {
    return std::make_shared<ProjectResult<std::string>>(ProjectCodec::encode(document));
  });
  std::shared_ptr<ProjectResult<std::string>> encoded = co_await encoding;
  ProjectResult<std::string>& text = *encoded;
  if (!text) co_return ProjectResult<ProjectSaveResult>(text.error());
  if (target.isDirectlyWritable()) {
    NativeFileIoProvider io;
    QCoro::Task<Status> writing = io.writeAtomic(*target.path, std::move(*text));
    Status written = co_await std::move(writing);
    if (!written) co_return ProjectResult<ProjectSaveResult>(plainProjectError(written.error()));
    co_return ProjectResult<ProjectSaveResult>(ProjectSaveResult{true, "Project saved: " + target.fileName, target});
  }
  QCoro::Task<Result<std::optional<std::string>>> saving =
      saveDocumentFile(*chooser, view, std::move(*text), kProjectExtension, target.fileName);
  Result<std::optional<std::string>> saved = co_await std::move(saving);
  if (!saved) co_return ProjectResult<ProjectSaveResult>(plainProjectError(saved.error()));
  if (!*saved) co_return ProjectResult<ProjectSaveResult>(ProjectSaveResult{false, "Save cancelled.", target});
  LocalFileStorageTarget written{**saved, fileNameOf(**saved), std::nullopt};
  co_return ProjectResult<ProjectSaveResult>(ProjectSaveResult{true, "Project saved: " + written.fileName, written});
}

// ---- Open dialog ----

QCoro::Task<ProjectResult<std::optional<LocalFileStorageTarget>>> DefaultProjectFilePickerService::pickOpenTarget(
    QWidget* view) const {
  using Picked = ProjectResult<std::optional<LocalFileStorageTarget>>;
  std::shared_ptr<ProjectFileChooser> chooser = chooser_;
  QCoro::Task<std::optional<std::string>> choosing = chooser->chooseOpenPath(view, kProjectOpenExtensions);
  std::optional<std::string> path = co_await std::move(choosing);
  if (!path) co_return Picked(std::optional<LocalFileStorageTarget>{});
  NativeFileIoProvider io;
  QCoro::Task<ProjectResult<std::string>> reading = io.readFile(*path);
  ProjectResult<std::string> bytes = co_await std::move(reading);
  if (!bytes) co_return Picked(bytes.error());
  co_return Picked(std::optional<LocalFileStorageTarget>(
      LocalFileStorageTarget{*path, fileNameOf(*path), std::move(bytes).value()}));
}

}  // namespace carvolane::app
