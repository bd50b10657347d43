// Makes large synthetic inputs for the benchmark, the same bytes on every run:
//
//   generate design MEGABYTES PIN_TYPES FILE    a design file of lines of many shapes
//   generate short-lines MEGABYTES PIN_TYPES FILE
//                                               a design file of short lines, one record each
//   generate global ENTRIES PIN_TYPES FILE      a global special symbol file
//   generate pintypes COUNT PIN_TYPES FILE      a pin-type file, one name in ten missing
//   generate names COUNT DESIGN NAMES           a design file of COUNT distinct pin types in
//                                               a random order, one "{Pt N0000000}" a line,
//                                               and a file of the bare names
//   generate crafted COUNT DESIGN PINTYPES      the same of COUNT names of eight bytes that
//                                               share one slot under a fixed hash (see
//                                               crafted()), and a pin-type file of them
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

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

/// `count` spaces, or other filler of that length when `text` is set.
std::string filler(unsigned count, bool text, Random& random) {
  static const std::string kWords = "Layer TOP Width 10 Style SOLID Rot 90 Mirror NO Keep YES ";
  if (!text) return std::string(count, ' ');
  std::string out;
  while (out.size() < count) out += kWords.substr(random.next(kWords.size()), 12);
  out.resize(count);
  for (char& c : out)
    if (c == '{' || c == '}') c = '.';
  return out;
}

/// Writes a design file of about `megabytes` MB: a header, the lines `next_line` makes,
/// and the closing brace.
template <class NextLine>
void design_file(long megabytes, std::ofstream& out, const NextLine& next_line) {
  const long long size = megabytes * 1000000LL;
  long long written = 0;
  out << "{Board BENCH\n {Units MIL}\n";
  while (written < size) {
    const std::string line = next_line();
    out << line;
    written += static_cast<long long>(line.size());
  }
  out << "}\n";
}

/// A design file of many shapes, as exports of real boards are: records at the start of a
/// line and after other text; tagged lines from under 32 bytes to a few hundred; "{IPT "
/// lists of one to a dozen names, about four in ten of them 33 to 53 bytes long, some
/// going on in the next line; and lines with no record.
void design(long megabytes, unsigned pin_types, std::ofstream& out) {
  Random random;
  design_file(megabytes, out, [&] {
    const unsigned kind = random.next(20);
    const std::string x = std::to_string(random.next(100000));
    const std::string y = std::to_string(random.next(100000));
    const std::string name = pin_type(random.next(pin_types));
    if (kind < 2) return "{Pt " + name + "}\n";  // at the start of a short line
    if (kind < 4)
      return "  {Pad U" + x + "." + y + " {Pt " + name + "} {At " + x + " " + y + "}}\n";
    if (kind == 4) {
      // A long line: the record after a few hundred bytes of other text, or before them.
      const std::string text = " {Attr " + filler(60 + random.next(300), true, random) + "}";
      return random.next(2) ? "  {Pad U" + x + text + " {Pt " + name + "}}\n"
                            : "  {Pad U" + x + " {Pt " + name + "}" + text + "}\n";
    }
    if (kind == 5)
      return "  {Via N" + x + " {V " + std::to_string(random.next(pin_types) % 200) + "} {At " + x +
             " " + y + "}}\n";
    if (kind < 8) {
      // A list of one to a dozen names, at the start of the line or after other text.
      std::string line = random.next(3) ? "  {IPT " : "  {Net N" + x + "} {IPT ";
      const unsigned names = random.next(2) ? 4 + random.next(3) : 1 + random.next(12);
      for (unsigned i = 0; i < names; ++i) line += pin_type(random.next(pin_types)) + " ";
      if (random.next(4) == 0) line += "\n     " + pin_type(random.next(pin_types)) + " ";
      line.back() = '}';
      return line + "\n";
    }
    if (kind < 14)
      return "  {Net N" + x + " {Layer " + std::to_string(kind) + "} {Width 10} {Path " + x + " " +
             y + " " + y + " " + x + "}}\n";
    if (kind < 16) return "  {Text " + filler(10 + random.next(200), true, random) + "}\n";
    return "  {Trace T" + x + " {From " + x + " " + y + "} {To " + y + " " + x +
           "} {Style SOLID}}\n";
  });
}

/// Pin types from 0 to `count` - 1 are in the library; those of the pin-type files that
/// are not get names from `count` on. Short lines, one record each.
void short_lines(long megabytes, unsigned pin_types, std::ofstream& out) {
  Random random;
  design_file(megabytes, out, [&] {
    unsigned kind = random.next(20);
    std::string x = std::to_string(random.next(100000)), y = std::to_string(random.next(100000));
    if (kind < 3)
      return "  {Pad U" + x + "." + y + " {Pt " + pin_type(random.next(pin_types)) + "} {At " + x +
             " " + y + "}}\n";
    if (kind == 3)
      return "  {Via N" + x + " {V " + std::to_string(random.next(pin_types) % 200) + "} {At " + x +
             " " + y + "}}\n";
    if (kind == 4)
      return "  {IPT " + pin_type(random.next(pin_types)) + " " + pin_type(random.next(pin_types)) +
             " \n     " + pin_type(random.next(pin_types)) + "}\n";
    if (kind < 12)
      return "  {Net N" + x + " {Layer " + std::to_string(kind) + "} {Width 10} {Path " + x + " " +
             y + " " + y + " " + x + "}}\n";
    return "  {Trace T" + x + " {From " + x + " " + y + "} {To " + y + " " + x +
           "} {Style SOLID}}\n";
  });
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

/// `count` distinct names in a random order: as records of a design, and bare.
void names(unsigned count, std::ofstream& design_out, std::ofstream& names_out) {
  std::vector<unsigned> order(count);
  for (unsigned i = 0; i < count; ++i) order[i] = i;
  Random random;
  for (unsigned i = count; i > 1; --i) std::swap(order[i - 1], order[random.next(i)]);
  char name[16];
  for (unsigned i : order) {
    std::snprintf(name, sizeof name, "N%07u", i);
    design_out << "{Pt " << name << "}\n";
    names_out << name << "\n";
  }
}

/// The inverse of the odd number `x` modulo 2^64.
unsigned long long inverse(unsigned long long x) {
  unsigned long long y = x;
  for (int i = 0; i < 6; ++i) y *= 2 - x * y;
  return y;
}

/// `count` names of eight bytes that share their slot, in any table of up to 2^24 slots,
/// under the fixed hash that the name table used before its hash was keyed: made by
/// running that hash backwards from hashes whose low 24 bits are zero, keeping the names
/// whose bytes a record can hold. As records of a design, and as a pin-type file.
void crafted(unsigned count, std::ofstream& design_out, std::ofstream& pin_types_out) {
  constexpr unsigned long long kStart = 0x9e3779b97f4a7c15ULL, kStep = 0xff51afd7ed558ccdULL,
                               kLast = 0xc4ceb9fe1a85ec53ULL;
  pin_types_out << "%  PIN TYPE  \r\n";
  unsigned made = 0;
  for (unsigned long long target = 1; made < count; ++target) {
    unsigned long long h = target << 24;
    h ^= (h >> 29) ^ (h >> 58);  // the hash ended with h ^= h >> 29
    h *= inverse(kLast);
    h ^= h >> 32;  // ... after h ^= h >> 32
    h *= inverse(kStep);
    const unsigned long long head = h ^ kStart ^ 8;  // ... and began with (kStart ^ 8 ^ head)
    std::string name(8, ' ');
    bool fits = true;
    for (int i = 0; i < 8; ++i) {
      const char byte = static_cast<char>(head >> (8 * i));
      fits = fits && byte != ' ' && byte != '{' && byte != '}' && byte != '\n' && byte != '\r' &&
             byte != '\x1a' && byte != '\0';
      name[static_cast<std::size_t>(i)] = byte;
    }
    if (!fits) continue;
    design_out << "{Pt " << name << "}\n";
    pin_types_out << "  " << name << " \r\n";
    ++made;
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
    std::fprintf(stderr,
                 "usage: generate design|short-lines|global|pintypes SIZE PIN_TYPES FILE\n"
                 "       generate names|crafted COUNT DESIGN NAMES\n");
    return 2;
  }
  std::string what = argv[1];
  unsigned long size = std::strtoul(argv[2], nullptr, 10);
  if (what == "names" || what == "crafted") {
    std::ofstream design_out(argv[3], std::ios::binary), names_out(argv[4], std::ios::binary);
    if (what == "names")
      names(static_cast<unsigned>(size), design_out, names_out);
    else
      crafted(static_cast<unsigned>(size), design_out, names_out);
    design_out.close();
    names_out.close();
    return design_out && names_out ? 0 : 1;
  }
  unsigned pin_types = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
  std::ofstream out(argv[4], std::ios::binary);
  if (what == "design")
    design(static_cast<long>(size), pin_types, out);
  else if (what == "short-lines")
    short_lines(static_cast<long>(size), pin_types, out);
  else if (what == "global")
    global(static_cast<unsigned>(size), pin_types, out);
  else if (what == "pintypes")
    pin_type_file(static_cast<unsigned>(size), pin_types, out);
  else
    return 2;
  out.close();
  return out ? 0 : 1;
}
