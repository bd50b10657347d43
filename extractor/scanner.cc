#include "extractor/scanner.h"

#include <cstring>

namespace {

constexpr std::string_view kPinTag = "{Pt ";
constexpr std::string_view kViaTag = "{V ";
constexpr std::string_view kListTag = "{IPT ";

/// The name in `text`, which ends at the line break: a name never holds one.
std::string_view without_line_break(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

void emit(std::string_view name, NameSink& sink) {
  char field[kNameWidth];
  sink.add(right_justify(without_line_break(name), field));
}

/// The end of the piece that starts at `from`: the next space, or the end of `text`.
std::size_t piece_end(std::string_view text, std::size_t from) {
  std::size_t space = text.find(' ', from);
  return space == std::string_view::npos ? text.size() : space;
}

/// Splits the rest of an "{IPT " list at spaces from `from` on and hands out its pieces.
/// A piece that is the line break alone means the list goes on in the next line: returns
/// true then.
bool split_rest(std::string_view list, std::size_t from, NameSink& sink) {
  for (;;) {
    from = list.find_first_not_of(' ', from);
    if (from == std::string_view::npos) return false;
    std::size_t end = piece_end(list, from);
    std::string_view piece = list.substr(from, end - from);
    if (piece == "\n") return true;
    emit(piece, sink);
    from = end;
  }
}

bool starts_with_tag(std::string_view text) {
  return text.starts_with(kPinTag) || text.starts_with(kViaTag) || text.starts_with(kListTag);
}

}  // namespace

std::string_view cut_at_closing_brace(std::string_view line) {
  std::size_t first = line.find_first_not_of('}');
  if (first == std::string_view::npos) return line;
  std::size_t brace = line.find('}', first);
  return brace == std::string_view::npos ? line : line.substr(0, brace);
}

std::string_view right_justify(std::string_view name, char (&field)[kNameWidth]) {
  if (name.size() >= kNameWidth) return name;
  std::size_t pad = kNameWidth - name.size();
  std::memset(field, ' ', pad);
  std::memcpy(field + pad, name.data(), name.size());
  return std::string_view(field, kNameWidth);
}

bool DesignScanner::scan_line(std::string_view line, NameSink& sink) {
  // Every record on a line ends at the line's first closing brace; a tag behind it is cut
  // off with the rest and yields nothing.
  const std::string_view cut = cut_at_closing_brace(line);

  if (std::size_t at = cut.find(kPinTag); at != std::string_view::npos)
    emit(cut.substr(at + kPinTag.size()), sink);

  if (cut.find(kViaTag) != std::string_view::npos) emit(cut.substr(cut.rfind(' ')), sink);

  std::size_t at = cut.find(kListTag);
  if (at == std::string_view::npos) return false;
  // The first piece keeps the spaces that directly follow the tag.
  const std::string_view list = cut.substr(at + kListTag.size());
  std::size_t first_end = piece_end(list, std::min(list.find_first_not_of(' '), list.size()));
  std::string_view first = list.substr(0, first_end);
  if (first == "\n") return true;
  emit(first, sink);
  return split_rest(list, first_end, sink);
}

bool DesignScanner::scan_continuation(std::string_view line, NameSink& sink) {
  // A continuation line ends at its first closing brace, even one that stands first.
  const std::string_view list = line.substr(0, line.find('}'));
  std::size_t from = std::min(list.find_first_not_of(' '), list.size());
  std::size_t end = piece_end(list, from);
  emit(list.substr(from, end - from), sink);
  return split_rest(list, end, sink);
}

void DesignScanner::scan(std::string_view block, NameSink& sink) {
  const char* const begin = block.data();
  const char* const end = begin + block.size();
  const char* p = begin;  // start of the text not yet looked at
  const char* line_floor = begin;  // no line of interest starts before this

  auto line_end = [end](const char* from) {
    const char* nl = static_cast<const char*>(std::memchr(from, '\n', end - from));
    return nl ? nl + 1 : end;
  };

  // Only a line that holds a tag can yield a name: look for the tags, and take the line
  // around each one found.
  while (p < end) {
    if (in_record_) {
      const char* next = line_end(p);
      in_record_ = scan_continuation(std::string_view(p, next - p), sink);
      p = line_floor = next;
      continue;
    }
    const char* brace = static_cast<const char*>(std::memchr(p, '{', end - p));
    if (brace == nullptr) return;
    if (!starts_with_tag(std::string_view(brace, end - brace))) {
      p = brace + 1;
      continue;
    }
    const char* start = brace;
    while (start > line_floor && start[-1] != '\n') --start;
    const char* next = line_end(brace);
    in_record_ = scan_line(std::string_view(start, next - start), sink);
    p = line_floor = next;
  }
}
