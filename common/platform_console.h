// The platform layer: the command line and the console.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// The program's arguments after its name, as bytes; on Windows from the wide-character
/// command line, held as UTF-8.
std::vector<std::string> arguments(int argc, char** argv);

/// Writes the tool's own text and names from its command line (UTF-8) to standard output,
/// in one write: a console shows the names as typed, a file or pipe gets the bytes (the
/// system's line ending apart); what cannot be written is lost, as no error of the run.
void write_stdout(std::string_view text);
/// As write_stdout(), to standard error, after what standard output holds.
void write_stderr(std::string_view text);
/// As write_stdout(), for bytes of an input file (pin types): a console shows them in its
/// own code page, as it shows any bytes.
void write_stdout_bytes(std::string_view bytes);
/// Writes out what standard output holds; what cannot be written is lost.
void flush_stdout();

}  // namespace platform
