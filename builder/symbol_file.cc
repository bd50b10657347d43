/*
 * Holds the fixed header of a local symbol file, and builds for a pin type without entry its
 * comment line and a console warning that ends with the bell.
 */
#include "builder/symbol_file.h"

const std::string_view kLocalHeader =
    "% Local special symbol file\n"
    "% pin   \n"
    "% type  connect  filename       remarks          \n"
    "%------------------------------------------------\n";

std::string missing_comment(std::string_view name) {
  std::string line(kMissingBefore);
  line.append(name);
  line.append(kMissingAfter);
  return line;
}

std::string missing_warning(std::string_view name) {
  std::string warning = "\n missing padstack for pintype ";
  warning.append(name);
  warning.append("  ! \n\a");
  return warning;
}
