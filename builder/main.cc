// Vetrik: writes the local special symbol file of a board, the global entries of every
// pin type in its pin-type file, and names each pin type that has none.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builder/padstack.h"
#include "common/console.h"
#include "common/crew.h"
#include "common/path.h"
#include "common/platform.h"
#include "common/text_io.h"

namespace {

constexpr std::string_view kBanner = " Vetrik ver 1.6 - special symbol file builder \n";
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
    "             3 out of memory.\n";

/// The least of the global file that is worth a thread of its own.
constexpr std::size_t kBytesPerThread = 1 << 20;

int run(const std::vector<std::string>& args) {
  if (start_run(ToolText{kBanner, kUsage, kHelp, 2}, args)) return 0;

  platform::File pin_type_file;
  if (int status = open_input_argument(args, 0, pin_type_file)) return status;
  platform::File global_file;
  if (int status = open_input_argument(args, 1, global_file)) return status;

  std::string out_name = args.size() == 3 ? args[2] : output_name(args[0], ".ssf");
  platform::Output local_file;
  if (int status = create_output(
          out_name, {{&pin_type_file, "pin-type file"}, {&global_file, "global symbol file"}},
          local_file))
    return status;

  TextWriter out(local_file);
  out.write(kLocalHeader);

  // The global file's bytes straight from the system's file cache where it can be mapped;
  // read whole where not. They outlive the crew, which may be the one to give them back.
  platform::MappedBytes mapped;
  WholeBytes bytes;

  // A large global file is read by several threads at once, a megabyte or more each.
  // They start now, to be running by the time the pin types are read.
  const std::size_t threads = threads_for(global_file.size_hint(), kBytesPerThread);
  std::optional<Crew> crew;
  if (threads > 1) crew.emplace(threads - 1);

  // The pin types first; then one pass over the global file keeps their entries.
  GlobalIndex index;
  TextReader pin_type_reader(pin_type_file);
  if (!read_pin_types(pin_type_reader, [&](std::string_view name) { index.want(name); }))
    return fatal(1, kCantReadInput, pin_type_reader.error());
  std::string_view global;
  if (platform::map_whole(
          global_file, mapped,
          error_report(kCantReadInput, platform::error_text(platform::read_fault_error())), 1)) {
    global = std::string_view(mapped.data(), mapped.size());
  } else {
    int error = 0;
    if (!bytes.read(global_file, error)) return fatal(1, kCantReadInput, error);
    global = bytes.view();
    // A pipe tells its size only once read.
    const std::size_t read_threads = threads_for(global.size(), kBytesPerThread);
    if (!crew && read_threads > 1) crew.emplace(read_threads - 1);
  }
  index.index(global, crew ? &*crew : nullptr);

  // The global file's bytes are given back, and the helpers end, while the local file is
  // written.
  auto give_back = [&] {
    mapped.release();
    bytes.release();
  };
  if (crew) {
    crew->dismiss(give_back);
  } else {
    give_back();
  }

  out.write_encoded(index.local());
  const std::vector<std::size_t> missing = index.missing();
  for (std::size_t i : missing) platform::write_stdout(missing_warning(index.asked_name(i)));
  int error = 0;
  if (!out.flush(error) || !local_file.commit(error)) return fatal(2, kCantWriteOutput, error);

  platform::write_stdout(closing_line(out_name));
  return missing.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return run_main(argc, argv, run); }
