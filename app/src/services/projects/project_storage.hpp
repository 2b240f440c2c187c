#pragma once

// Project documents between memory and the disk: the file system access
// (every write through a temporary file renamed over the target), the open
// and save choices behind an interface, and the file-name rules.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "common/result.hpp"
#include "domain/projects/project_codec.hpp"
#include "domain/projects/project_document.hpp"

class QWidget;

namespace carvolane::app {

inline constexpr const char* kProjectExtension = "carvolane";
inline const std::vector<std::string> kProjectOpenExtensions = {"carvolane", "cvproj", "json"};

struct LocalFileStorageTarget {
  std::optional<std::string> path;
  // The file's name, or the name to offer in the save dialog.
  std::string fileName;
  // The content, when the open dialog has read it already.
  std::optional<std::string> bytes;

  bool isDirectlyWritable() const { return path && !path->empty(); }
  bool operator==(const LocalFileStorageTarget&) const = default;
};

struct ProjectSaveResult {
  bool success = false;
  std::string message;
  LocalFileStorageTarget target;
};

// The open and save choices, asked by the window (its file dialogs,
// widgets/projects/project_file_chooser.hpp); tests answer without one.
class ProjectFileChooser {
 public:
  virtual ~ProjectFileChooser() = default;
  // A local file path, or none when cancelled.
  virtual QCoro::Task<std::optional<std::string>> chooseOpenPath(QWidget* view,
                                                                 std::vector<std::string> extensions) = 0;
  // Where to save; `suggestedName` already carries `extension`.
  virtual QCoro::Task<std::optional<std::string>> chooseSavePath(QWidget* view, std::string suggestedName,
                                                                 std::string extension) = 0;
};

class NativeFileIoProvider {
 public:
  // Called between the flushed temporary file and the rename (tests).
  using BeforeRename = std::function<void()>;

  // The whole file; a file over kMaxProjectFileBytes is refused with the
  // size sentence before a byte is read, and anything but a regular file
  // (a FIFO, a device, a folder) at once, without waiting on it.
  static ProjectResult<std::string> readFileNow(const std::string& path);
  // Writes `<path>.carvolane.tmp` (a leftover is removed first, a symlink
  // unlinked, never followed), flushes it, renames it over `path` and
  // flushes the folder. The old file keeps its permission bits; on any
  // failure it is left as it was and the temporary file is removed. A
  // `path` that is a symbolic link is resolved first: the file it names is
  // replaced, next to itself, and the link stays; a link into a folder that
  // does not exist is refused, its folders are not made. A name too long for
  // the suffix gets a short temporary name of its own in the same folder.
  static Status writeAtomicNow(const std::string& path, const std::string& bytes,
                               const BeforeRename& beforeRename = {});

  // The same, off the UI thread.
  QCoro::Task<ProjectResult<std::string>> readFile(std::string path) const;
  QCoro::Task<Status> writeAtomic(std::string path, std::string bytes) const;
};

// Shows the save dialog for `bytes` and writes them to the chosen file;
// none when cancelled. The shell's G-code export uses it with "nc".
QCoro::Task<Result<std::optional<std::string>>> saveDocumentFile(ProjectFileChooser& chooser, QWidget* view,
                                                                 std::string bytes, std::string extension,
                                                                 std::string suggestedName);

// Both services share their chooser, so a command still waiting when its
// owner goes away never reaches a destroyed one.
class LocalProjectStorageService {
 public:
  explicit LocalProjectStorageService(std::shared_ptr<ProjectFileChooser> chooser) : chooser_(std::move(chooser)) {}

  QCoro::Task<ProjectResult<ProjectDocument>> read(LocalFileStorageTarget target) const;
  // A target without a path goes through the save dialog; a cancelled
  // dialog is a result with success false, not an error.
  QCoro::Task<ProjectResult<ProjectSaveResult>> write(ProjectDocument document, LocalFileStorageTarget target,
                                                      QWidget* view) const;

 private:
  std::shared_ptr<ProjectFileChooser> chooser_;
};

class DefaultProjectFilePickerService {
 public:
  explicit DefaultProjectFilePickerService(std::shared_ptr<ProjectFileChooser> chooser)
      : chooser_(std::move(chooser)) {}
  // The chosen file, already read; none when cancelled.
  QCoro::Task<ProjectResult<std::optional<LocalFileStorageTarget>>> pickOpenTarget(QWidget* view) const;

 private:
  std::shared_ptr<ProjectFileChooser> chooser_;
};

// `path` with symbolic links at its end followed to the file they name
// (which may not exist yet); a loop fails.
Result<std::string> resolveSymlinks(const std::string& path);

// A file name made safe from a project name, with the project extension.
std::string projectFileName(std::string_view projectName);
// `name` without any trailing ".<extension>" repeats (any case), then one.
std::string fileNameWithExtension(std::string_view name, std::string_view extension);
// The target's file name without one project extension; `fallback` when
// nothing but white space is left.
std::string projectNameForTarget(const LocalFileStorageTarget& target, const std::string& fallback);
// The last path segment.
std::string fileNameOf(std::string_view path);

}  // namespace carvolane::app
