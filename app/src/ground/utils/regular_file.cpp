/*
 * Opens a path as a bare descriptor, checks what that descriptor refers to, and only then reads
 * from it, so the path is not looked up again between check and read. One reader goes through
 * QFile and refuses a file over its limit with a sentence; the other uses plain reads and hands
 * back one byte too many, leaving the verdict to its caller.
 */
#include "ground/utils/regular_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>

#include "common/number_text.hpp"

namespace carvolane::app {
namespace {

// A descriptor open for reading on a regular file, or -1 with the reason.
int openRegularDescriptor(const char* path, std::string& reason) {
  // O_CLOEXEC keeps the descriptor from leaking into programs this process starts.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    reason = std::strerror(errno);
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    reason = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(info.st_mode)) {
    reason = kNotARegularFile;
    ::close(fd);
    return -1;
  }
  // Non-blocking mode served only the open, so it is taken off again; if the flags cannot be read
  // the descriptor is used as it is.
  if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace

Status openRegularFile(QFile& file, const QString& path) {
  std::string reason;
  const int fd = openRegularDescriptor(QFile::encodeName(path).constData(), reason);
  if (fd < 0) return fail(reason);
  // From a successful open on, `file` owns the descriptor and closes it; on failure it is still
  // this function's to close.
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return fail(file.errorString().toStdString());
  }
  return ok_status();
}

namespace {

std::string mebibytes(qint64 bytes, int decimals) {
  return text::fixed(static_cast<double>(bytes) / (1024.0 * 1024.0), decimals);
}

// How much a file is over its limit, in the unit that shows it: a file one
// byte over reads "64.0 MiB" when only its size is given.
std::string excess(qint64 bytes) {
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  if (bytes < qint64{1024} * 1024) return text::fixed(static_cast<double>(bytes) / 1024.0, 1) + " KiB";
  return mebibytes(bytes, 1) + " MiB";
}

}  // namespace

Result<QByteArray> readOpenedFile(const QString& path, qint64 maxBytes) {
  QFile file;
  if (Status opened = openRegularFile(file, path); !opened) {
    return fail("Cannot open " + QFileInfo(path).fileName().toStdString() + ": " + opened.error());
  }
  const qint64 size = file.size();
  const std::string limit = mebibytes(maxBytes, 0) + " MiB";
  // With a 64 MiB limit, a file of 67108865 bytes is reported as 64.0 MiB, 1 byte over.
  if (size > maxBytes) {
    return fail("The file is " + mebibytes(size, 1) + " MiB, " + excess(size - maxBytes) +
                " over the limit; files up to " + limit + " can be opened.");
  }
  // One byte more than allowed tells a file that grew since it was measured.
  QByteArray bytes = file.read(maxBytes + 1);
  if (file.error() != QFileDevice::NoError) {
    return fail("Cannot read " + QFileInfo(path).fileName().toStdString() + ": " + file.errorString().toStdString());
  }
  if (bytes.size() > maxBytes)
    return fail("The file is larger than " + limit + "; files up to " + limit + " can be opened.");
  return bytes;
}

Result<std::string> readRegularFile(const std::string& path, std::size_t maxBytes) {
  std::string reason;
  const int fd = openRegularDescriptor(path.c_str(), reason);
  if (fd < 0) return fail("Cannot read " + path + ": " + reason);
  std::string bytes;
  char buffer[1 << 16];
  while (bytes.size() <= maxBytes) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A signal interrupted the read before any data came, so it is simply tried again.
      if (errno == EINTR) continue;
      // Saved first, since close may overwrite errno.
      const int error = errno;
      ::close(fd);
      return fail("Cannot read " + path + ": " + std::strerror(error));
    }
    if (n == 0) break;
    // Cuts the last chunk so the result stops at maxBytes + 1. For a limit of 100000, a full first
    // read gives 65536 bytes and the second adds at most 34465, which ends the loop at 100001.
    bytes.append(buffer, std::min(static_cast<std::size_t>(n), maxBytes + 1 - bytes.size()));
  }
  ::close(fd);
  return bytes;
}

}  // namespace carvolane::app
