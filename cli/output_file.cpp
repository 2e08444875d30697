#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "cli/exit_codes.h"

namespace htfabric::cli {
namespace {

// Permission bits of a new file: what the umask leaves of read and write for everyone.
constexpr mode_t NEW_FILE_MODE = 0666;
constexpr mode_t PERMISSION_BITS = 0777;

std::string reason(int error_number) {
  return std::strerror(error_number);
}

// The directory a path names its file in, and the file's own name.
std::pair<std::string, std::string> split_path(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The file a path writes to: a symbolic link is followed, so that the link stays and the file it
// points to gets the new contents, as a plain write through the link would.
std::string resolved_target(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(path, ec)) return path;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : resolved.string();
}

mode_t current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool write_standard_output(const std::string& bytes, std::string* error) {
  errno = 0;
  const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  if (written == bytes.size() && std::fflush(stdout) == 0) return true;
  *error = "cannot write standard output: " + reason(errno != 0 ? errno : EIO);
  std::clearerr(stdout);
  return false;
}

int finish_standard_output(const char* command, int status) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && !std::ferror(stdout)) return status;
  std::fprintf(stderr, "%s: cannot write standard output: %s\n", command,
               reason(errno != 0 ? errno : EIO).c_str());
  std::clearerr(stdout);
  return worse_status(status, EXIT_WRITE_FAILED);
}

std::optional<FileReplacement> FileReplacement::begin(const std::string& target,
                                                      std::string* error) {
  FileReplacement r;
  r.shown_ = target;
  r.target_ = resolved_target(target);
  struct stat existing {};
  if (::stat(r.target_.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    if (S_ISDIR(existing.st_mode)) {
      *error = "cannot write " + target + ": it is a directory";
      return std::nullopt;
    }
    // A FIFO or a device cannot be replaced; it takes the output as it comes.
    r.fd_ = ::open(r.target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (r.fd_ < 0) {
      *error = "cannot write " + target + ": " + reason(errno);
      return std::nullopt;
    }
    r.in_place_ = true;
    r.temporary_ = r.target_;
    return r;
  }
  const auto [directory, name] = split_path(r.target_);
  // mkstemp creates the file exclusively (never an existing file or link) with mode 0600.
  std::string temporary = directory + "/." + name + ".XXXXXX";
  r.fd_ = ::mkstemp(temporary.data());
  if (r.fd_ < 0) {
    *error = "cannot write " + target + ": cannot create a temporary file in " + directory + ": " +
             reason(errno);
    return std::nullopt;
  }
  r.temporary_ = temporary;
  return r;
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : target_(std::move(other.target_)),
      shown_(std::move(other.shown_)),
      temporary_(std::move(other.temporary_)),
      fd_(other.fd_),
      in_place_(other.in_place_) {
  other.temporary_.clear();
  other.fd_ = -1;
}

FileReplacement::~FileReplacement() {
  discard();
}

void FileReplacement::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty() && !in_place_) ::unlink(temporary_.c_str());
  temporary_.clear();
}

bool FileReplacement::write(const std::string& bytes, std::string* error) {
  if (write_all(fd_, bytes)) return true;
  *error = "cannot write " + shown_ + ": " + reason(errno);
  discard();
  return false;
}

bool FileReplacement::commit(std::string* error) {
  if (in_place_) {
    const int fd = fd_;
    fd_ = -1;
    temporary_.clear();
    if (::close(fd) == 0) return true;
    *error = "cannot write " + shown_ + ": " + reason(errno);
    return false;
  }
  auto fail = [&](const char* step) {
    *error = "cannot write " + shown_ + ": " + step + reason(errno);
    discard();
    return false;
  };
  // The permissions the file had, or those a new file gets.
  struct stat existing {};
  const mode_t mode = ::stat(target_.c_str(), &existing) == 0 ? existing.st_mode & PERMISSION_BITS
                                                              : NEW_FILE_MODE & ~current_umask();
  if (::fchmod(fd_, mode) != 0) return fail("cannot set its permissions: ");
  if (::fsync(fd_) != 0) return fail("");
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return fail("");
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) return fail("");
  temporary_.clear();
  return true;
}

bool replace_file(const std::string& path, const std::string& bytes, std::string* error) {
  auto replacement = FileReplacement::begin(path, error);
  return replacement && replacement->write(bytes, error) && replacement->commit(error);
}

}  // namespace htfabric::cli
