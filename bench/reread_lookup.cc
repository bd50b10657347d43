// The padstack lookup done the plain way, as the reference for the benchmark: every line
// of the global file is tested again for every pin type.
//
//   reread_lookup FileName.pty Global.ssf local.ssf
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "builder/plain_lookup.h"

namespace {

bool read_file(const char* name, std::string& bytes) {
  std::ifstream in(name, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad() && in.is_open();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: reread_lookup FileName.pty Global.ssf local.ssf\n");
    return 2;
  }
  std::string pin_types, global;
  if (!read_file(argv[1], pin_types)) return 2;
  if (!read_file(argv[2], global)) return 2;
  const plain_lookup::Lookup found = plain_lookup::lookup(pin_types, global);
  std::string local;
  encode_text(
      "% Local special symbol file\n% pin   \n"
      "% type  connect  filename       remarks          \n"
      "%------------------------------------------------\n" +
          found.local,
      local);
  std::ofstream out(argv[3], std::ios::binary);
  out << local;
  for (const std::string& name : found.missing)
    std::printf("\n missing padstack for pintype %s  ! \n\a", name.c_str());
  return out ? (found.missing.empty() ? 0 : 1) : 2;
}
