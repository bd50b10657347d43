// Quarnel: writes the sorted, duplicate-free list of the pin types that a board design
// file uses.
#include <string>
#include <vector>

#include "common/path.h"
#include "common/pin_type_file.h"
#include "common/platform_console.h"
#include "common/platform_files.h"
#include "common/platform_output.h"
#include "common/text_io.h"
#include "common/tool_frame.h"
#include "extractor/design_scan.h"
#include "extractor/pin_type_set.h"
#include "tool_versions.h"

namespace {

constexpr std::string_view kBanner = " Quarnel " QUARNEL_VERSION " - " QUARNEL_DESCRIPTION " \n";
constexpr std::string_view kUsage = " Usage : Quarnel FileName[.pdf] <output.pty>\n";
// The two-argument rule and statuses 0 to 2 described here are carried out in run(), so a change
// there has to be made in this text too.
constexpr std::string_view kHelp =
    "\n"
    "Reads a board design file and writes the sorted list of the pin types used in its\n"
    "{Pt }, {V } and {IPT } records, each name once, to a pin-type file.\n"
    "\n"
    "  FileName[.pdf]  the design file, opened by exactly the name given\n"
    "  output.pty      the pin-type file to write; used only as the second of exactly two\n"
    "                  arguments. Otherwise the output is the design file's name with\n"
    "                  .pty, in the current directory.\n"
    "\n"
    "Exit status: 0 done; 1 the design file cannot be opened or read;\n"
    "             2 the pin-type file cannot be created or written; 3 out of memory;\n"
    "             4 PINFLOW_SIMD names an instruction set this build or processor lacks.\n";

// Works in a fixed order: open the design, create the output, collect every name, then write. Each
// failure returns at once with its own status, so a design that cannot be opened leaves no output
// created.
int run(const std::vector<std::string>& args) {
  if (answered_by_banner(ToolText{kBanner, kUsage, kHelp, 1}, args)) return kSuccess;

  platform::File design_file;
  int error = 0;
  if (!open_input_argument(args, 0, design_file, error))
    return fatal(kInputError, kCantOpenInput, error);
  // With three arguments args[1] is ignored and the name is derived from args[0], just as with
  // one.
  const std::string out_name = args.size() == 2 ? args[1] : output_name(args[0], ".pty");
  platform::Output pin_type_file;
  std::string reason;
  if (!create_output(out_name, {{&design_file, "design file"}}, pin_type_file, reason))
    return fatal(kOutputError, kCantOpenOutput, reason);

  PinTypeSet pin_types;
  // The whole design is read before the first name is written, since the last name found may sort
  // first.
  if (!scan_design(design_file, pin_types, error)) return fatal(kInputError, kCantReadInput, error);

  TextWriter out(pin_type_file);
  out.write(kPinTypeHeader);
  // Sorting happens inside this call, so no name may be added to the set after it. A design
  // without names yields the header alone.
  pin_types.for_each_sorted([&out](std::string_view name) { out.write(pin_type_line(name)); });
  // The closing line is printed only once this has succeeded.
  if (!put_in_place(out, pin_type_file, error)) return fatal(kOutputError, kCantWriteOutput, error);

  platform::write_stdout(closing_line(out_name));
  return kSuccess;
}

}  // namespace

int main(int argc, char** argv) { return run_main(argc, argv, run); }
