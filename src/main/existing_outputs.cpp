#include "main/existing_outputs.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "base/utf8.h"
#include "main/command_args.h"
#include "shell/json_text.h"

namespace app {
namespace {

constexpr std::string_view kOutputSuffix = ".xml";

// The components of path that name something: empty elements (from trailing separators)
// and "." after the first component are dropped, as they do not change what path names.
std::vector<std::filesystem::path> named_components(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> parts;
  for (const auto& part : path) {
    if (part.empty()) continue;
    if (part == "." && !parts.empty()) continue;
    parts.push_back(part);
  }
  return parts;
}

bool is_root(const std::filesystem::path& part) {
  return part.has_root_directory() && !part.has_relative_path();
}

// The value of an unsigned 32-bit decimal: one optional leading "+", then one or more
// ASCII digits, leading zeros allowed.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<std::string> path_file_name(const std::filesystem::path& path) {
  auto parts = named_components(path);
  if (parts.empty()) return std::nullopt;
  const auto& last = parts.back();
  if (is_root(last) || last == "." || last == "..") return std::nullopt;
  return last.native();
}

std::optional<std::filesystem::path> path_parent(const std::filesystem::path& path) {
  auto parts = named_components(path);
  if (parts.empty() || is_root(parts.back())) return std::nullopt;
  std::filesystem::path parent;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) parent /= parts[i];
  return parent;
}

std::string file_stem(std::string_view file_name) {
  if (file_name == "..") return std::string(file_name);
  auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(file_name);
  return std::string(file_name.substr(0, dot));
}

std::optional<std::uint32_t> output_number(std::string_view name, std::string_view stem) {
  // The prefix is the stem and "_"; at least the suffix's 4 bytes must follow it.
  if (name.size() < stem.size() + 1 + kOutputSuffix.size()) return std::nullopt;
  if (!name.starts_with(stem) || name[stem.size()] != '_') return std::nullopt;
  if (!name.ends_with(kOutputSuffix)) return std::nullopt;
  std::string_view number = name.substr(stem.size() + 1);
  number.remove_suffix(kOutputSuffix.size());
  return parse_u32(number);
}

std::vector<std::string> list_outputs(const std::filesystem::path& folder, std::string_view stem) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return {};
  std::vector<std::pair<std::uint32_t, std::string>> found;
  // An entry that cannot be read ends the walk: the iterator cannot move past it.
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::string name = base::to_utf8_lossy(it->path().filename().native());
    if (auto n = output_number(name, stem)) found.emplace_back(*n, std::move(name));
  }
  std::ranges::stable_sort(found, {}, &std::pair<std::uint32_t, std::string>::first);
  std::vector<std::string> names;
  names.reserve(found.size());
  for (auto& [n, name] : found) names.push_back(std::move(name));
  return names;
}

std::optional<std::string> stale_output_filter(std::string_view name, std::string_view stem,
                                               std::uint32_t part_count) {
  auto n = output_number(name, stem);
  if (!n || *n <= part_count) return std::nullopt;
  return std::string(name);
}

std::vector<std::string> collect_stale_outputs(std::span<const std::string> existing_outputs,
                                               std::string_view stem, std::uint32_t part_count) {
  std::vector<std::string> stale;
  for (const std::string& name : existing_outputs) {
    if (auto kept = stale_output_filter(name, stem, part_count)) stale.push_back(*kept);
  }
  return stale;
}

void check_outputs(shell::Invocation& invocation) {
  auto file_path = read_file_path(invocation);
  if (!file_path) {
    invocation.responder.reject(file_path.error());
    return;
  }
  nlohmann::ordered_json names = nlohmann::ordered_json::array();
  // A text that names no path names a folder that cannot be listed.
  const std::filesystem::path path =
      path_from_page_text(*file_path).value_or(std::filesystem::path());
  auto name = path_file_name(path);
  auto parent = path_parent(path);
  if (name && parent) {
    std::string stem = file_stem(*name);
    if (base::check_utf8(stem) == base::Utf8Status::kValid) {
      for (std::string& output : list_outputs(*parent, stem)) names.push_back(std::move(output));
    }
  }
  invocation.responder.resolve(shell::to_json_text(names));
}

}  // namespace app
