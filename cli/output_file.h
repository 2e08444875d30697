// Writing the tool's output so that a failed write never passes for a good one: every write to
// standard output is checked, and a file is replaced whole or not at all. A file's new contents go
// to a temporary file beside it (same directory, a name of its own, created exclusively and
// readable only by the owner while it is written), which is flushed to the disk, closed and only
// then renamed over the target. On any failure the temporary file is removed and the target keeps
// what it held.
#pragma once

#include <optional>
#include <string>

namespace htfabric::cli {

// Writes `bytes` to standard output and flushes it. On failure returns false with the reason in
// `error` and clears the stream's error flag, so that the failure is reported once.
bool write_standard_output(const std::string& bytes, std::string* error);

// Flushes standard output. When that or any unchecked write to it before has failed, says so on
// standard error, prefixed by `command` ("htfabric run"), and returns the status of a failed write
// (or `status` when that is worse); otherwise returns `status`.
int finish_standard_output(const char* command, int status);

// A new version of a file, written beside it and put in its place by commit(). Destroying it
// without a commit removes the temporary file.
class FileReplacement {
 public:
  // Creates the temporary file for `target`. nullopt with the reason in `error` when it cannot.
  static std::optional<FileReplacement> begin(const std::string& target, std::string* error);

  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&&) = delete;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  ~FileReplacement();

  // The temporary file, for a program that writes it by name (it may truncate and rewrite it).
  const std::string& temporary_path() const { return temporary_; }
  // Appends `bytes` to the temporary file.
  bool write(const std::string& bytes, std::string* error);
  // Flushes the temporary file to the disk, closes it, gives it the target's permissions (those of
  // the file it replaces, or of a new file) and renames it over the target.
  bool commit(std::string* error);

 private:
  FileReplacement() = default;
  void discard();

  std::string target_;     // the file to replace; a symbolic link is followed to its file
  std::string shown_;      // the target as the user named it, for messages
  std::string temporary_;  // "" once committed or discarded
  int fd_ = -1;
  bool in_place_ = false;  // the target is not a regular file (a FIFO, a device): written directly
};

// Replaces the file `path` with `bytes`, as above. On failure returns false with the reason in
// `error`; the file is then as it was.
bool replace_file(const std::string& path, const std::string& bytes, std::string* error);

}  // namespace htfabric::cli
