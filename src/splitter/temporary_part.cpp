#include "splitter/temporary_part.h"

#include <string>
#include <utility>

namespace splitter {
namespace {

// The claim relies on two rules that every split keeps: a split creates a temporary only with
// exclusive creation, and it removes one that it did not create only while it holds that
// file's lock. A lock held on an open temporary therefore keeps the name for its run, and a
// file whose lock can be taken belongs to no running split.
//
// The same design on Windows: the lock is the share mode of the run's own handle, opened with
// sharing for reading and deletion but not for writing (and kept open until the commit or the
// clean-up ends). The stale check opens the existing file with write and delete access and
// FILE_FLAG_OPEN_REPARSE_POINT, so that a link is opened itself: a sharing violation means that
// another split holds it; success means it is stale, and it is deleted through that handle, so
// the file checked is the file deleted. The new file is then created with CREATE_NEW.

std::string held_by_another_split() { return std::string(kHeldByAnotherSplit); }

// Whether path names the open file (a link at path never does).
base::Result<bool> names_file(const std::filesystem::path& path, const base::File& file) {
  auto id = file.id();
  if (!id) return std::unexpected(std::move(id.error()));
  auto info = base::entry_info(path);
  if (!info) return std::unexpected(std::move(info.error()));
  return *info && (*info)->id == *id;
}

// Removes what stands at path, unless it is a file that another split holds.
base::Status remove_stale(const std::filesystem::path& path) {
  auto info = base::entry_info(path);
  if (!info) return std::unexpected(std::move(info.error()));
  if (!*info) return {};
  if ((*info)->regular_file) {
    auto file = base::File::open_entry_for_read(path);
    if (!file) return std::unexpected(std::move(file.error()));
    if (!*file) return {};
    auto locked = (*file)->try_lock();
    if (!locked) return std::unexpected(std::move(locked.error()));
    if (!*locked) return std::unexpected(held_by_another_split());
    // With the lock taken, the name must still be this file: otherwise another split has
    // replaced it by its own since the first look.
    auto names = names_file(path, **file);
    if (!names) return std::unexpected(std::move(names.error()));
    if (!*names) return std::unexpected(held_by_another_split());
  }
  return base::remove_entry(path);
}

}  // namespace

base::Result<TemporaryPart> TemporaryPart::create(std::filesystem::path path) {
  if (auto removed = remove_stale(path); !removed) {
    return std::unexpected(std::move(removed.error()));
  }
  auto file = base::File::create_new(path);
  if (!file) return std::unexpected(std::move(file.error()));
  TemporaryPart part(std::move(path), std::move(*file));
  // Between the creation and the lock, another split may have taken the new file for stale:
  // it then holds the lock, or has removed the file already, and this run must give way.
  auto locked = part.held_.try_lock();
  if (!locked) {
    part.remove();
    return std::unexpected(std::move(locked.error()));
  }
  auto names = names_file(part.path_, part.held_);
  if (!names) {
    part.remove();
    return std::unexpected(std::move(names.error()));
  }
  if (!*locked || !*names) return std::unexpected(held_by_another_split());
  return part;
}

void TemporaryPart::remove() const {
  // Checked, then removed: this platform cannot remove a name only if it still names a given
  // file. Other splits never replace a held file, and in a sticky folder no other user can.
  if (auto names = names_file(path_, held_); names && *names) (void)base::remove_entry(path_);
}

}  // namespace splitter
