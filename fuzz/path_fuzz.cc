// Splits any bytes as a path and checks the parts and the output name formed from them.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view path(reinterpret_cast<const char*>(data), size);
  PathParts parts = split_path(path);
  // The parts, joined in order, are the path again.
  std::string joined;
  joined.append(parts.drive)
      .append(parts.directory)
      .append(parts.file_name)
      .append(parts.extension);
  if (joined != path) std::abort();
  if (!parts.drive.empty() && (parts.drive.size() != 2 || parts.drive[1] != ':')) std::abort();
  if (!parts.directory.empty() && parts.directory.find_last_of("\\/") != parts.directory.size() - 1)
    std::abort();
  if (parts.file_name.find_first_of("\\/") != std::string_view::npos) std::abort();
  if (!parts.extension.empty() && (parts.extension[0] != '.' ||
                                   parts.extension.find_first_of("\\/") != std::string_view::npos ||
                                   parts.extension.find('.', 1) != std::string_view::npos))
    std::abort();
  // The output name lies in the current directory and ends in the new extension.
  std::string name = output_name(path, ".pty");
  if (name != std::string(parts.file_name) + ".pty") std::abort();
  if (name.find_first_of("\\/") != std::string::npos) std::abort();
  return 0;
}
