// Reads any bytes as a pin-type file and a global symbol file, and checks that Vetrik's
// one-pass lookup writes what the plain lookup writes. Its walk of the library runs the
// instruction set that PINFLOW_SIMD names, as the tool's does.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "builder/local_file.h"
#include "builder/pin_types.h"
#include "builder/plain_lookup.h"
#include "common/simd.h"
#include "common/string_streams.h"
#include "common/text_io.h"

namespace {

/// The lookup as the tool does it, as the local file's bytes after its header, laid out
/// whole up to `largest_whole` bytes; where `crew` is null, from the global file read as
/// a pipe gives it, `most` bytes at a time.
std::string one_pass_lookup(std::string_view pin_types, std::string_view stored_global, Crew* crew,
                            std::size_t largest_whole, std::size_t most = 0) {
  StringSource pin_type_source(pin_types);
  LocalFile local_file;
  int error = 0;
  if (!read_pin_types(
          pin_type_source, [&](std::string_view name) { local_file.want(name); }, error))
    std::abort();
  if (crew != nullptr) {
    local_file.collect(stored_global, *crew, largest_whole);
  } else {
    StringSource pipe(stored_global, most);
    if (!local_file.collect_stream(pipe, error)) std::abort();
  }
  StringSink local;
  TextWriter out(local);
  local_file.write(out);
  if (!out.flush(error)) std::abort();
  return local.bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string reason;
  if (!choose_simd(std::getenv("PINFLOW_SIMD"), reason)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first NUL byte parts the pin-type file from the global file.
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t split = input.find('\0');
  if (split == std::string::npos) split = input.size();
  const std::string pin_types = "%  PIN TYPE  \n" + input.substr(0, split);
  const std::string global = split < input.size() ? input.substr(split + 1) : std::string();
  std::string expected;
  encode_text(plain_lookup::lookup(pin_types, global).local, expected);
  // Read in one part, and in three parts of whole lines at the same time; laid out whole,
  // and as runs; and as from a pipe, a byte or a few at a time.
  static Crew none(0), two(2);
  for (std::size_t largest_whole : {kLargestWholeLocalFile, std::size_t{0}}) {
    if (one_pass_lookup(pin_types, global, &none, largest_whole) != expected) std::abort();
    if (one_pass_lookup(pin_types, global, &two, largest_whole) != expected) std::abort();
  }
  for (std::size_t most : {std::size_t{1}, std::size_t{5}, std::size_t{1} << 16})
    if (one_pass_lookup(pin_types, global, nullptr, 0, most) != expected) std::abort();
  return 0;
}
