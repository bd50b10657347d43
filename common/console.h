// What both tools print: the error-report form, the closing line, and the handling of
// the help and version options.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/platform.h"

// Errors, one way throughout: a call that can fail returns false and sets an error number
// (`int& error`); a reader or writer keeps its first error and tells it at the end. The
// driver turns a failure into an error report and one of these exit statuses.

/// The run did what was asked.
inline constexpr int kSuccess = 0;
/// An input cannot be opened or read.
inline constexpr int kInputError = 1;
/// The output cannot be created or written.
inline constexpr int kOutputError = 2;
/// The run ran out of memory.
inline constexpr int kOutOfMemory = 3;

/// The fatal messages; each ends in a space and a line break.
inline constexpr std::string_view kCantOpenInput = "Can't open input file \n";
inline constexpr std::string_view kCantOpenOutput = "Can't open output file \n";
inline constexpr std::string_view kCantReadInput = "Can't read input file \n";
inline constexpr std::string_view kCantWriteOutput = "Can't write output file \n";

/// The error-report form: the message verbatim, ": ", the error text, a line break.
std::string error_report(std::string_view message, std::string_view error_text);

/// Writes the error report for `error` to standard error and returns `status`, the exit
/// status of the run it ends.
int fatal(int status, std::string_view message, int error);

/// Writes the error report with a reason of our own in place of a system error text.
int fatal(int status, std::string_view message, std::string_view reason);

/// Opens the input file named by argument `index`. False after the error report; a
/// missing argument is reported as a file that is not there.
bool open_input_argument(const std::vector<std::string>& args, std::size_t index,
                         platform::File& input);

/// An input file, and what the messages call it ("design file").
struct NamedInput {
  const platform::File* file;
  std::string_view what;
};

/// Makes the output file `name` ready to be written, unless it is one of `inputs`. False
/// after the error report.
bool create_output(const std::string& name, const std::vector<NamedInput>& inputs,
                   platform::Output& output);

/// The closing line of a run that wrote `output_name`.
std::string closing_line(std::string_view output_name);

/// The texts by which a tool presents itself.
struct ToolText {
  std::string_view banner;  ///< first line of every run
  std::string_view usage;   ///< printed when arguments are missing
  std::string_view help;    ///< what follows the usage line on --help
  std::size_t needed_args;  ///< fewer than this and the usage line is printed
};

/// Prints the banner, then the help or the usage line where asked for or due. True when
/// that was the whole run (help or version asked for), which then ends with kSuccess.
bool start_run(const ToolText& tool, const std::vector<std::string>& args);

/// Runs `run` on the program's arguments and returns its exit status; running out of
/// memory ends it with one line on standard error and kOutOfMemory, and losing the
/// bytes of a mapped input with the report of a read error and kInputError.
int run_main(int argc, char** argv, int (*run)(const std::vector<std::string>& args));
