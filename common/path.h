// Path names split by the Windows rules, on every system, and the default output name.
#pragma once

#include <string>
#include <string_view>

/// The four parts of a path name; joined in order they give the path back.
struct PathParts {
  std::string_view drive;      ///< a letter and a colon, or empty
  std::string_view directory;  ///< up to and including the last "\" or "/", or empty
  std::string_view file_name;  ///< the last component without its extension
  std::string_view extension;  ///< from the last "." of the last component on, or empty
};

/// Splits `path`: both "\" and "/" separate directories; a colon counts only as the second
/// character, after a drive letter.
PathParts split_path(std::string_view path);

/// The default output name for `input`: its file name with `extension` (".pty", ".ssf"),
/// with no drive or directory, so that the output lands in the current directory.
std::string output_name(std::string_view input, std::string_view extension);

/// The longest full path that Windows opens in its plain form: MAX_PATH (260) less the
/// terminating null, in UTF-16 units.
inline constexpr std::size_t kLongestPlainPath = 259;

/// `full_path`, a full Windows path, in the "\\?\" form that Windows opens up to 32767
/// characters long: "C:\x" as "\\?\C:\x", a share's "\\server\x" as
/// "\\?\UNC\server\x". A path in that form already, or a device's ("\\.\"), as it is.
std::wstring long_path_form(std::wstring_view full_path);
