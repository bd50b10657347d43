// Vetrik: writes the local special symbol file of a board, the global entries of every
// pin type in its pin-type file, and names each pin type that has none.
#include <string>
#include <string_view>
#include <vector>

#include "builder/library.h"
#include "builder/pin_types.h"
#include "builder/symbol_file.h"
#include "common/path.h"
#include "common/platform_console.h"
#include "common/platform_files.h"
#include "common/platform_output.h"
#include "common/text_io.h"
#include "common/tool_frame.h"
#include "tool_versions.h"

namespace {

// Takes the pin types first and the global file second: both inputs are opened, the output is
// created, each name read is handed to the library, and one pass over the global file then picks
// up what was asked for. Text is written only after both reads have succeeded. A failed step
// returns at once through fatal(), so nothing after it runs.
constexpr std::string_view kBanner = " Vetrik ver " VETRIK_VERSION " - " VETRIK_DESCRIPTION " \n";
constexpr std::string_view kUsage = " Usage : Vetrik FileName.pty Global.ssf <local.ssf>\n";
constexpr std::string_view kHelp =
    "\n"
    "Reads a pin-type file and the global special symbol file and writes a local special\n"
    "symbol file with every global entry of each pin type, in the order of the pin-type\n"
    "file. A pin type without entry gets a comment line there and a warning here.\n"
    "\n"
    "  FileName.pty  the pin-type file, opened by exactly the name given\n"
    "  Global.ssf    the global special symbol file, opened by exactly the name given\n"
    "  local.ssf     the file to write; used only as the third of exactly three\n"
    "                arguments. Otherwise the output is the pin-type file's name with\n"
    "                .ssf, in the current directory.\n"
    "\n"
    "Exit status: 0 every pin type found; 1 a pin type is missing, or an input cannot be\n"
    "             opened or read; 2 the output cannot be created or written;\n"
    "             3 out of memory; 4 PINFLOW_SIMD names an instruction set this\n"
    "             build or processor lacks.\n";

/// Exit status of a run that wrote the local file but found no entry for a pin type.
constexpr int kMissingPadstacks = 1;

int run(const std::vector<std::string>& args) {
  if (answered_by_banner(ToolText{kBanner, kUsage, kHelp, 2}, args)) return kSuccess;

  platform::File pin_type_file, global_file;
  int error = 0;
  if (!open_input_argument(args, 0, pin_type_file, error))
    return fatal(kInputError, kCantOpenInput, error);
  if (!open_input_argument(args, 1, global_file, error))
    return fatal(kInputError, kCantOpenInput, error);
  // With `a.pty g.ssf out.ssf` this gives out.ssf; with two arguments, or with four, the name is
  // made from a.pty instead and args[2] is not looked at.
  const std::string out_name = args.size() == 3 ? args[2] : output_name(args[0], ".ssf");
  platform::Output local_file;
  std::string reason;
  // Comes after both inputs are open, so that a mistyped input name ends the run before any output
  // is created.
  if (!create_output(out_name,
                     {{&pin_type_file, "pin-type file"}, {&global_file, "global symbol file"}},
                     local_file, reason))
    return fatal(kOutputError, kCantOpenOutput, reason);

  // The pin types first; then one pass over the library keeps their entries.
  Library library(global_file, pin_type_file.size_hint());
  // The view is valid during the call only. A name listed twice is asked for twice.
  auto want = [&library](std::string_view name) { library.want(name); };
  // False means a read error only: a file without the header line gives no names and the run goes
  // on.
  if (!read_pin_types(pin_type_file, want, error)) return fatal(kInputError, kCantReadInput, error);
  if (!library.read(error)) return fatal(kInputError, kCantReadInput, error);

  TextWriter out(local_file);
  out.write(kLocalHeader);
  library.write_local(out);
  bool any_missing = false;
  // Runs before the output is put in place, so the warnings appear even when that step then fails.
  library.for_each_missing([&any_missing](std::string_view name) {
    any_missing = true;
    platform::write_stdout_bytes(missing_warning(name));
  });
  // The writes above are not checked one by one; this is the only test of the output's result.
  if (!put_in_place(out, local_file, error)) return fatal(kOutputError, kCantWriteOutput, error);

  platform::write_stdout(closing_line(out_name));
  return any_missing ? kMissingPadstacks : kSuccess;
}

}  // namespace

int main(int argc, char** argv) { return run_main(argc, argv, run); }
