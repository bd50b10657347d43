/*
 * Builds and takes apart the lines of a pin-type file; a name taken out is a view into the line
 * given.
 */
#include "common/pin_type_file.h"

std::string pin_type_line(std::string_view name) {
  std::string line("  ");
  line.append(name);
  line.append(" \n");
  return line;
}

bool is_pin_type_header(std::string_view line) { return line.starts_with("%  PIN TYPE "); }

std::string_view pin_type_name(std::string_view line) {
  // A byte at a time: the names are short.
  std::size_t from = 0;
  while (from < line.size() && line[from] == ' ') ++from;
  // Only a space or a line feed ends a name: a tab stays in it.
  std::size_t end = from;
  while (end < line.size() && line[end] != ' ' && line[end] != '\n') ++end;
  return line.substr(from, end - from);
}
