// The temporary file of one part, claimed by this run: created new at its name, never through
// a link, and locked for as long as the run holds it, so that a second split of the same stem
// in the same folder finds the name taken. Writing, closing and renaming are done elsewhere.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/file.h"
#include "base/result.h"

namespace splitter {

// The reason in a creation failure when another split holds a temporary of the same name.
inline constexpr std::string_view kHeldByAnotherSplit =
    "另一个分割任务正在同一文件夹中写入这些文件";

class TemporaryPart {
 public:
  // Claims `path` for this run. What stands at the name is removed first when it is a stale
  // temporary (a file that no split holds, left by a run that ended without cleaning up) or
  // anything else but a file (a link is removed itself, its target untouched); a file that
  // another split holds fails with kHeldByAnotherSplit and is left as it is. Then the file is
  // created new and locked. The error is that reason or the system's error text; on failure
  // nothing of this run is left at the name.
  [[nodiscard]] static base::Result<TemporaryPart> create(std::filesystem::path path);

  // A handle for writing into the part. Closing it keeps the part's lock.
  [[nodiscard]] base::Result<base::File> open_writer() const { return held_.duplicate(); }

  // Deletes the file at path() if that name still names the file this run created; anything
  // else standing there is left alone. Failures are ignored.
  void remove() const;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  TemporaryPart(std::filesystem::path path, base::File held)
      : path_(std::move(path)), held_(std::move(held)) {}

  std::filesystem::path path_;
  base::File held_;  // open for the part's life: it holds the lock and tells the file apart
};

}  // namespace splitter
