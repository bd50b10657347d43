// The padstack lookup done the simple way, as the reference for the benchmark: the
// global file is read again from its start for every pin type.
//
//   reread_lookup FileName.pty Global.ssf local.ssf
#include <cstdio>
#include <fstream>
#include <string>

namespace {

/// `line` without the carriage returns that a text-mode read drops.
std::string text_line(std::string line) {
  std::string out;
  for (char c : line)
    if (c != '\r') out += c;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: reread_lookup FileName.pty Global.ssf local.ssf\n");
    return 2;
  }
  std::ifstream pin_types(argv[1], std::ios::binary);
  std::ifstream global(argv[2], std::ios::binary);
  std::ofstream local(argv[3], std::ios::binary);
  if (!pin_types || !global || !local) return 2;
  local << "% Local special symbol file\r\n% pin   \r\n"
           "% type  connect  filename       remarks          \r\n"
           "%------------------------------------------------\r\n";
  std::string line;
  bool header_seen = false;
  int status = 0;
  while (std::getline(pin_types, line)) {
    line = text_line(line);
    if (!header_seen) {
      header_seen = line.compare(0, 12, "%  PIN TYPE ") == 0;
      continue;
    }
    std::size_t from = line.find_first_not_of(' ');
    if (from == std::string::npos) continue;
    std::string key = line.substr(from, line.find(' ', from) - from) + " ";
    bool found = false;
    global.clear();
    global.seekg(0);
    std::string entry;
    while (std::getline(global, entry)) {
      entry = text_line(entry);
      if (entry.empty() || entry[0] == '%') continue;
      std::size_t start = entry.find_first_not_of(' ');
      if (start == std::string::npos || entry.compare(start, key.size(), key) != 0) continue;
      local << entry.substr(start) << "\r\n";
      found = true;
    }
    if (!found) {
      local << "% missing padstack for pintype " << key << " \r\n";
      std::printf("\n missing padstack for pintype %s ! \n\a", key.c_str());
      status = 1;
    }
  }
  return status;
}
