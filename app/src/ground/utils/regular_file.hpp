#pragma once

// Opening files named by the user or a request for reading, only when they
// are regular files. A FIFO opened for reading waits for a writer for ever
// and a device may never end, so the open does not block and the kind of
// file is asked of the open descriptor, which is then what is read.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstddef>
#include <string>

#include "common/result.hpp"

namespace carvolane::app {

// The reason used when the path names no regular file.
inline constexpr const char* kNotARegularFile = "is not a regular file";

// Opens `path` into `file` (read-only). On failure returns the reason
// without the path: the system's description of the open error, or
// kNotARegularFile.
Status openRegularFile(QFile& file, const QString& path);

// The whole regular file at `path`, but no more than `maxBytes` + 1 bytes,
// so that a caller can tell a file over its limit. Failures read
// "Cannot read <path>: <reason>".
Result<std::string> readRegularFile(const std::string& path, std::size_t maxBytes);

// Files people open or import (drawings, programs) larger than this are
// refused before a byte is read.
inline constexpr qint64 kMaxOpenedFileBytes = 64LL * 1024 * 1024;

// The whole regular file at `path` when it holds at most `maxBytes`; else the
// sentence that names its size and the limit.
Result<QByteArray> readOpenedFile(const QString& path, qint64 maxBytes = kMaxOpenedFileBytes);

}  // namespace carvolane::app
