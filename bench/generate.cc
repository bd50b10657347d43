// Makes large synthetic inputs for the benchmark, the same bytes on every run:
//
//   generate design MEGABYTES PIN_TYPES FILE    a brace-structured design file
//   generate global ENTRIES PIN_TYPES FILE      a global special symbol file
//   generate pintypes COUNT PIN_TYPES FILE      a pin-type file, one name in ten missing
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

/// A small fixed-seed generator, so that every run writes the same files.
struct Random {
  unsigned long long state = 88172645463325252ULL;
  unsigned next(unsigned bound) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<unsigned>(state % bound);
  }
};

std::string pin_type(unsigned i) {
  char name[16];
  std::snprintf(name, sizeof name, "P%05u", i);
  return name;
}

/// Pin types from 0 to `count` - 1 are in the library; those of the pin-type files that
/// are not get names from `count` on.
void design(long megabytes, unsigned pin_types, std::ofstream& out) {
  Random random;
  const long long size = megabytes * 1000000LL;
  long long written = 0;
  std::string line;
  out << "{Board BENCH\n {Units MIL}\n";
  while (written < size) {
    line.clear();
    unsigned kind = random.next(20);
    std::string x = std::to_string(random.next(100000)), y = std::to_string(random.next(100000));
    if (kind < 3) {
      line = "  {Pad U" + x + "." + y + " {Pt " + pin_type(random.next(pin_types)) + "} {At " + x +
             " " + y + "}}\n";
    } else if (kind == 3) {
      line = "  {Via N" + x + " {V " + std::to_string(random.next(pin_types) % 200) + "} {At " + x +
             " " + y + "}}\n";
    } else if (kind == 4) {
      line = "  {IPT " + pin_type(random.next(pin_types)) + " " + pin_type(random.next(pin_types)) +
             " \n     " + pin_type(random.next(pin_types)) + "}\n";
    } else if (kind < 12) {
      line = "  {Net N" + x + " {Layer " + std::to_string(kind) + "} {Width 10} {Path " + x + " " +
             y + " " + y + " " + x + "}}\n";
    } else {
      line = "  {Trace T" + x + " {From " + x + " " + y + "} {To " + y + " " + x +
             "} {Style SOLID}}\n";
    }
    out << line;
    written += static_cast<long long>(line.size());
  }
  out << "}\n";
}

void global(unsigned entries, unsigned pin_types, std::ofstream& out) {
  Random random;
  out << "% Global special symbol file, generated\n% pin  connect  filename  remarks\n";
  for (unsigned i = 0; i < entries; ++i) {
    if (i % 1000 == 0) out << "\n% group " << i / 1000 << "\n";
    unsigned type = random.next(pin_types);
    if (i < pin_types) type = i;  // every pin type has at least one entry
    out << (i % 7 == 0 ? "   " : "") << pin_type(type) << "  " << random.next(3) << "  "
        << pin_type(type) << "_" << i << ".sym  generated entry " << i << "\n";
  }
}

void pin_type_file(unsigned count, unsigned pin_types, std::ofstream& out) {
  Random random;
  out << "%  PIN TYPE  \r\n";
  for (unsigned i = 0; i < count; ++i) {
    unsigned type = i % 10 == 9 ? pin_types + i : random.next(pin_types);
    out << "  " << pin_type(type) << " \r\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: generate design|global|pintypes SIZE PIN_TYPES FILE\n");
    return 2;
  }
  std::string what = argv[1];
  unsigned long size = std::strtoul(argv[2], nullptr, 10);
  unsigned pin_types = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
  std::ofstream out(argv[4], std::ios::binary);
  if (what == "design")
    design(static_cast<long>(size), pin_types, out);
  else if (what == "global")
    global(static_cast<unsigned>(size), pin_types, out);
  else if (what == "pintypes")
    pin_type_file(static_cast<unsigned>(size), pin_types, out);
  else
    return 2;
  out.close();
  return out ? 0 : 1;
}
