/*
 * Carries a tool from start to exit status: run_main() sets up the process and hands the arguments
 * to the tool's run function, whose status it returns. Failures become text in error_report(),
 * which fatal() writes to standard error before handing back the status it was given. It does not
 * exit itself, so the caller must return that status.
 */
#include "common/tool_frame.h"

#include <cstdlib>
#include <new>

#include "common/platform_console.h"
#include "common/platform_process.h"
#include "common/simd.h"

std::string error_report(std::string_view message, std::string_view error_text) {
  std::string report(message);
  report.append(": ");
  report.append(error_text);
  // The k... messages already end in a line break, so the error text lands on a second line that
  // starts with ": ".
  report.push_back('\n');
  return report;
}

int fatal(int status, std::string_view message, int error) {
  return fatal(status, message, platform::error_text(error));
}

int fatal(int status, std::string_view message, std::string_view reason) {
  platform::write_stderr(error_report(message, reason));
  return status;
}

bool open_input_argument(const std::vector<std::string>& args, std::size_t index,
                         platform::File& input, int& error) {
  if (index < args.size()) return platform::open_input(args[index], input, error);
  error = platform::no_such_file_error();
  return false;
}

bool create_output(const std::string& name, const std::vector<NamedInput>& inputs,
                   platform::Output& output, std::string& reason) {
  std::vector<const platform::File*> files;
  // Same order as `inputs`, so that an index into one serves for the other below.
  for (const NamedInput& input : inputs) files.push_back(input.file);
  platform::OutputRefusal refusal;
  if (platform::open_output(name, files, output, refusal)) return true;
  // An index past the inputs means that the system refused: with two inputs, same_as 1 names the
  // second, while 2 or more gives the error text.
  reason = refusal.same_as < inputs.size()
               ? "Output file is the " + std::string(inputs[refusal.same_as].what)
               : platform::error_text(refusal.error);
  return false;
}

bool put_in_place(TextWriter& out, platform::Output& output, int& error) {
  // A failed flush returns before commit(), so an incomplete output is never committed.
  if (!out.flush(error)) return false;
  platform::flush_stdout();
  return output.commit(error);
}

std::string closing_line(std::string_view output_name) {
  std::string line("\nDone .. Outfile: ");
  line.append(output_name);
  line.append(" \n");
  return line;
}

namespace {

/// What the options alone on a command line ask for.
enum class Option { kNone, kHelp, kVersion };

/// "--help", "-h" or "/?" as the only argument ask for help, "--version" for the version.
Option option_of(const std::vector<std::string>& args) {
  // Beside another argument, "--help" counts as an ordinary argument.
  if (args.size() != 1) return Option::kNone;
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "/?") return Option::kHelp;
  if (args[0] == "--version") return Option::kVersion;
  return Option::kNone;
}

}  // namespace

bool answered_by_banner(const ToolText& tool, const std::vector<std::string>& args) {
  platform::write_stdout(tool.banner);
  switch (option_of(args)) {
    case Option::kHelp:
      platform::write_stdout(std::string(tool.usage) + std::string(tool.help));
      return true;
    case Option::kVersion:
      return true;
    case Option::kNone:
      break;
  }
  // Too few arguments still give false: the caller goes on and must deal with the missing ones
  // itself.
  if (args.size() < tool.needed_args) platform::write_stdout(tool.usage);
  return false;
}

int run_main(int argc, char** argv, int (*run)(const std::vector<std::string>& args)) {
  // No file may be opened, and so none touched, where a standard stream is closed and
  // cannot be given a stand-in.
  if (int error = 0; !platform::prepare_process(error))
    return fatal(kOutputError, kCantOpenOutput, error);
  // The instruction set of the kernels, chosen before any file is opened.
  if (std::string reason; !choose_simd(std::getenv("PINFLOW_SIMD"), reason))
    return fatal(kRefusedSetting, kCantUseSimd, reason);
  try {
    // The report is built here, ahead of any loss, and inside the try because building it
    // allocates.
    platform::set_lost_bytes_exit(
        error_report(kCantReadInput, platform::error_text(platform::read_fault_error())),
        kInputError);
    return run(platform::arguments(argc, argv));
  } catch (const std::bad_alloc&) {
    platform::write_stderr("Out of memory\n");
    return kOutOfMemory;
  }
}
