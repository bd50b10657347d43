/*
 * Splits a path by cutting parts off one view: the drive first, then the directory, then the
 * extension. The parts point into the caller's text and are valid no longer than it is.
 */
#include "common/path.h"

namespace {

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

PathParts split_path(std::string_view path) {
  PathParts parts;
  if (path.size() >= 2 && path[1] == ':' && is_drive_letter(path[0])) {
    parts.drive = path.substr(0, 2);
    path.remove_prefix(2);
  }
  std::size_t last_separator = path.find_last_of("\\/");
  if (last_separator != std::string_view::npos) {
    parts.directory = path.substr(0, last_separator + 1);
    path.remove_prefix(last_separator + 1);
  }
  // Searched once the directory is cut off, so that the dot in "dir.x/board" starts no extension.
  std::size_t dot = path.rfind('.');
  if (dot != std::string_view::npos) {
    parts.extension = path.substr(dot);
    path = path.substr(0, dot);
  }
  parts.file_name = path;
  return parts;
}

std::string output_name(std::string_view input, std::string_view extension) {
  std::string name(split_path(input).file_name);
  name.append(extension);
  return name;
}

std::wstring long_path_form(std::wstring_view full_path) {
  // Tested before shares, since these prefixes begin with two backslashes too.
  if (full_path.starts_with(L"\\\\?\\") || full_path.starts_with(L"\\\\.\\"))
    return std::wstring(full_path);
  if (full_path.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + std::wstring(full_path.substr(2));
  return L"\\\\?\\" + std::wstring(full_path);
}
