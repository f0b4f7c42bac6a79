// The numbered outputs of an input that already exist in its folder ("{stem}_{N}.xml"), the
// stale ones after a commit, the path rules for an input's stem and folder, and the page's
// command check_outputs. Nothing here creates, renames or deletes a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/invocation.h"

namespace app {

// The last component of path, ignoring trailing separators and inner "." components; none
// for an empty path, a root, or a path that ends in "." or "..".
[[nodiscard]] std::optional<std::string> path_file_name(const std::filesystem::path& path);

// The path without its last component; none for an empty path or a root. A bare file name
// has the empty path as its parent.
[[nodiscard]] std::optional<std::filesystem::path> path_parent(const std::filesystem::path& path);

// The stem of a file name: the text before its last "."; a name without ".", whose only "."
// is its first character, or "..", is taken whole.
[[nodiscard]] std::string file_stem(std::string_view file_name);

// The number N of name when it is "{stem}_{N}.xml" with N an optional "+" and ASCII digits
// of value at most 4,294,967,295; compared byte for byte, so case-sensitive.
[[nodiscard]] std::optional<std::uint32_t> output_number(std::string_view name,
                                                         std::string_view stem);

// The bare names of folder's entries (files, folders and links alike) that are numbered
// outputs of stem, ascending by number; equal numbers keep the listing's order. A folder
// that cannot be listed (the empty path included) gives the empty list.
[[nodiscard]] std::vector<std::string> list_outputs(const std::filesystem::path& folder,
                                                    std::string_view stem);

// A copy of name when it is a numbered output of stem whose number exceeds part_count.
[[nodiscard]] std::optional<std::string> stale_output_filter(std::string_view name,
                                                             std::string_view stem,
                                                             std::uint32_t part_count);

// The names of existing_outputs that stale_output_filter passes, in their order.
[[nodiscard]] std::vector<std::string> collect_stale_outputs(
    std::span<const std::string> existing_outputs, std::string_view stem, std::uint32_t part_count);

// The page's command: answers the numbered outputs beside "filePath" as a JSON array of
// names; rejects only for argument errors. The input itself is not looked at.
void check_outputs(shell::Invocation& invocation);

}  // namespace app
