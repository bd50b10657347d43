// The frame both tools run in: their exit statuses and fatal messages, the error-report
// form, the banner, help and closing line, the opening of their files, and run_main().
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/platform_files.h"
#include "common/platform_output.h"
#include "common/text_io.h"

// Errors, one way throughout: a call that can fail returns false and sets the system's
// error number (`int& error`), or, where the reason is not the system's, the text the error
// report gives (`std::string& reason`). A reader or writer, and a part of a file read on a
// thread of its own, keeps its first error and tells it at the end. Only a tool's run()
// turns a failure into an error report and an exit status. A call whose failure changes
// nothing for the run is not checked, and its comment says why. The deliberate exceptions:
// - running out of memory, which the standard library throws: caught once, in run_main(),
//   and carried there from a crew's threads; and a thread the system will not start,
//   caught where the crew starts it, which works on with those it has;
// - the signal handlers, which can only remove the run's temporary file and, for the lost
//   bytes of a mapped file, report and exit there.

/// The run did what was asked.
inline constexpr int kSuccess = 0;
/// An input cannot be opened or read.
inline constexpr int kInputError = 1;
/// The output cannot be created or written.
inline constexpr int kOutputError = 2;
/// The run ran out of memory.
inline constexpr int kOutOfMemory = 3;
/// The environment asks for what the run cannot do: an instruction set (PINFLOW_SIMD)
/// that this build or the processor lacks.
inline constexpr int kRefusedSetting = 4;

/// The fatal messages; each ends in a space and a line break.
inline constexpr std::string_view kCantOpenInput = "Can't open input file \n";
inline constexpr std::string_view kCantOpenOutput = "Can't open output file \n";
inline constexpr std::string_view kCantReadInput = "Can't read input file \n";
inline constexpr std::string_view kCantWriteOutput = "Can't write output file \n";
inline constexpr std::string_view kCantUseSimd = "Can't use PINFLOW_SIMD \n";

/// The error-report form: the message verbatim, ": ", the error text, a line break.
std::string error_report(std::string_view message, std::string_view error_text);

/// Writes the error report for `error` to standard error and returns `status`, the exit
/// status of the run it ends.
int fatal(int status, std::string_view message, int error);

/// Writes the error report with a reason of our own in place of a system error text.
int fatal(int status, std::string_view message, std::string_view reason);

/// Opens the input file named by argument `index`. False, with the error number, when it
/// cannot be opened; a missing argument is a file that is not there.
bool open_input_argument(const std::vector<std::string>& args, std::size_t index,
                         platform::File& input, int& error);

/// An input file, and what the messages call it ("design file").
struct NamedInput {
  const platform::File* file;
  std::string_view what;
};

/// Makes the output file `name` ready to be written, unless it is one of `inputs`. False,
/// with the reason the error report gives: the system's error text, or the input it is.
bool create_output(const std::string& name, const std::vector<NamedInput>& inputs,
                   platform::Output& output, std::string& reason);

/// Writes out what `out` holds and puts `output` in place, once what the run printed is
/// out: a run stopped after its output is in place has printed all it printed before.
/// False on an error, with its number.
bool put_in_place(TextWriter& out, platform::Output& output, int& error);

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
/// the arguments asked for the help or the version alone: answered so, the run is over.
bool answered_by_banner(const ToolText& tool, const std::vector<std::string>& args);

/// Runs `run` on the program's arguments and returns its exit status; running out of
/// memory ends it with one line on standard error and kOutOfMemory, and losing the
/// bytes of a mapped input with the report of a read error and kInputError.
int run_main(int argc, char** argv, int (*run)(const std::vector<std::string>& args));
