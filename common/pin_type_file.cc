/*
 * Frames a name as given, its own leading spaces kept.
 */
#include "common/pin_type_file.h"

std::string pin_type_line(std::string_view name) {
  std::string line("  ");
  line.append(name);
  line.append(" \n");
  return line;
}
