// The pin-type file: a header line, then a pin-type name on each line. Quarnel writes it
// by these; Vetrik reads it by the same header and line.
#pragma once

#include <string>
#include <string_view>

/// The first line of a pin-type file.
inline constexpr std::string_view kPinTypeHeader = "%  PIN TYPE  \n";

/// The line of the pin-type file for `name`: two spaces, the name, a space, a line break.
std::string pin_type_line(std::string_view name);
