#include "common/text_io.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/byte_search.h"
#include "common/crew.h"

namespace {

constexpr std::size_t kWriteBufferSize = 1 << 16;

const char* find_byte(const char* begin, const char* end, char c) {
  // An empty view may have no address at all, which memchr must not be given.
  if (begin == end) return nullptr;
  return static_cast<const char*>(std::memchr(begin, c, static_cast<std::size_t>(end - begin)));
}

/// The size of `text` in the file's form: a byte more for each line feed.
std::size_t encoded_size(std::string_view text) {
  return text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

/// Writes `text` in the file's form at `to`, encoded_size(text) bytes; returns their end.
char* encode_text_at(std::string_view text, char* to) {
  for (;;) {
    const std::size_t feed = text.find('\n');
    if (feed == std::string_view::npos) break;
    to = encode_line_at(text.substr(0, feed), to);
    text.remove_prefix(feed + 1);
  }
  return std::copy(text.begin(), text.end(), to);
}

}  // namespace

std::size_t text_size(const char* data, std::size_t size, bool& ended) {
  const char* mark = find_byte(data, data + size, kEndOfFileMark);
  if (mark == nullptr) return size;
  ended = true;
  return static_cast<std::size_t>(mark - data);
}

std::size_t drop_carriage_returns(char* data, std::size_t size) {
  char* const end = data + size;
  char* out = const_cast<char*>(find_byte(data, end, '\r'));
  if (out == nullptr) return size;
  // From the first carriage return on, every byte is moved down over those dropped so far:
  // 32 bytes with none among them in one move, the others one by one without a branch.
  const char* in = out;
  for (; end - in >= 32; in += 32) {
    if (Window32(in).where('\r') == 0) {
      std::memmove(out, in, 32);
      out += 32;
      continue;
    }
    for (int i = 0; i < 32; ++i) {
      *out = in[i];
      out += in[i] != '\r';
    }
  }
  for (; in < end; ++in) {
    *out = *in;
    out += *in != '\r';
  }
  return static_cast<std::size_t>(out - data);
}

std::size_t decode_text(char* data, std::size_t size, bool& ended) {
  // Most text holds neither a carriage return nor a Ctrl-Z: one pass tells.
  const char* first = find_either(data, data + size, '\r', kEndOfFileMark);
  if (first == nullptr) return size;
  const auto before = static_cast<std::size_t>(first - data);
  const std::size_t text = before + text_size(data + before, size - before, ended);
  return before + drop_carriage_returns(data + before, text - before);
}

void encode_text(std::string_view text, std::string& out) {
  const std::size_t at = out.size();
  out.resize(at + encoded_size(text));
  encode_text_at(text, out.data() + at);
}

std::string_view take_line(std::string_view& text) {
  const char* nl = find_byte(text.data(), text.data() + text.size(), '\n');
  std::size_t length = nl ? static_cast<std::size_t>(nl - text.data()) + 1 : text.size();
  std::string_view line = text.substr(0, length);
  text.remove_prefix(length);
  return line;
}

bool WholeBytes::read(ByteSource& source, int& error) {
  // Room for one byte more than the size expected, so that the end is met without a growth.
  // Where the size is not known (a pipe) the room doubles whenever it is full: each byte
  // is then copied once more at most. The room is neither zeroed nor touched before it is
  // read into, and is in large pages where it can be: a pipe of 50 MB read into small
  // pages takes more time in page faults than in the reading.
  auto make_room = [&](std::size_t room) {
    LargeBytes grown(room);
    if (size_ != 0) std::memcpy(grown.data(), data_.data(), size_);
    data_ = std::move(grown);
  };
  size_ = 0;
  make_room(std::max<std::size_t>(source.size_hint() + 1, 1 << 16));
  for (;;) {
    if (size_ == data_.size()) make_room(data_.size() * 2);
    std::size_t got = 0;
    if (!source.read(data_.data() + size_, data_.size() - size_, got, error)) return false;
    if (got == 0) return true;
    size_ += got;
  }
}

TextReader::TextReader(ByteSource& source, std::size_t longest_part, std::size_t chunk_size,
                       Form form, std::size_t line_start)
    : source_(source),
      chunk_size_(std::max<std::size_t>(chunk_size, 1)),
      longest_part_(std::max<std::size_t>(longest_part, 1)),
      form_(form),
      line_start_(line_start) {}

LineRange::LineRange(const PlacedSource& file, std::uint64_t from, std::uint64_t to)
    : file_(file),
      at_(from == 0 ? 0 : from - 1),
      to_(to),
      passing_over_(from != 0),
      done_(to <= from) {}

LineRange::LineRange(const PlacedSource& file, MovingCuts& cuts, std::size_t part)
    : LineRange(file, cuts.from(part), cuts.to(part, 0)) {
  cuts_ = &cuts;
  part_ = part;
}

bool LineRange::read(char* buffer, std::size_t size, std::size_t& got, int& error) {
  got = 0;
  while (!done_) {
    if (cuts_ != nullptr) to_ = cuts_->to(part_, at_ + size);
    if (!file_.read_at(at_, buffer, size, got, error)) return false;
    if (got == 0) return true;
    std::uint64_t start = at_;  // where buffer[0] stands in the file
    std::size_t held = got;
    got = 0;
    at_ += held;
    if (passing_over_) {
      // The first line starts after the first line feed from `from` - 1 on.
      const char* feed = static_cast<const char*>(std::memchr(buffer, '\n', held));
      if (feed == nullptr) {
        // A line feed still to come would start a line at `to` or after: none is ours,
        // and the rest of a long line is left to the part it starts in. Read on to the
        // feed, on 15 processors Quarnel took 7 to 12% longer on a design file of one
        // 200 MB line, which each part read to its end.
        if (to_ != kToTheEnd && at_ + 1 >= to_) {
          done_ = true;
          return true;
        }
        continue;
      }
      const std::size_t skip = static_cast<std::size_t>(feed - buffer) + 1;
      if (to_ != kToTheEnd && start + skip >= to_) {
        done_ = true;  // the first line starts at `to` or after: none is ours
        return true;
      }
      passing_over_ = false;
      std::memmove(buffer, buffer + skip, held - skip);
      held -= skip;
      start += skip;
    }
    // The last line ends at the first line feed from `to` - 1 on.
    if (to_ != kToTheEnd && start + held >= to_) {
      const std::size_t from_here = to_ - 1 > start ? static_cast<std::size_t>(to_ - 1 - start) : 0;
      const void* feed = std::memchr(buffer + from_here, '\n', held - from_here);
      if (feed != nullptr) {
        held = static_cast<std::size_t>(static_cast<const char*>(feed) - buffer) + 1;
        done_ = true;
      }
    }
    if (held > 0) {
      got = held;
      return true;
    }
  }
  return true;
}

MovingCuts::MovingCuts(std::uint64_t size, std::size_t parts, std::uint64_t least, std::size_t most)
    : size_(size), least_(std::max<std::uint64_t>(least, 1)), most_(most) {
  parts = std::max<std::size_t>(parts, 1);
  for (std::size_t k = 0; k < parts; ++k) {
    const std::uint64_t from = part_start(size, parts, k);
    ranges_.push_back(
        Range{from, k + 1 == parts ? LineRange::kToTheEnd : part_start(size, parts, k + 1), from});
  }
}

std::size_t MovingCuts::cut_off() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ranges_.size() >= most_) return kNone;
  std::size_t most = kNone;
  std::uint64_t most_left = 0;
  for (std::size_t k = 0; k < ranges_.size(); ++k) {
    const Range& range = ranges_[k];
    const std::uint64_t end = range.to == LineRange::kToTheEnd ? size_ : range.to;
    const std::uint64_t left = end > range.asked ? end - range.asked : 0;
    if (left > most_left) {
      most = k;
      most_left = left;
    }
  }
  if (most == kNone || most_left / 2 < least_) return kNone;
  const std::uint64_t cut = ranges_[most].asked + most_left / 2;  // past what was asked for
  ranges_.push_back(Range{cut, ranges_[most].to, cut});
  ranges_[most].to = cut;
  return ranges_.size() - 1;
}

std::uint64_t MovingCuts::from(std::size_t part) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ranges_[part].from;
}

std::uint64_t MovingCuts::to(std::size_t part, std::uint64_t asked) {
  std::lock_guard<std::mutex> lock(mutex_);
  Range& range = ranges_[part];
  range.asked = std::max(range.asked, asked);
  return range.to;
}

std::vector<std::size_t> MovingCuts::in_order() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::size_t> order(ranges_.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return ranges_[a].from < ranges_[b].from; });
  return order;
}

PartPieces::PartPieces(std::string_view text, MovingCuts& cuts, std::size_t part)
    : text_(text), cuts_(cuts), part_(part) {
  // The part's first line is the first that starts in it.
  const auto from = static_cast<std::size_t>(cuts.from(part));
  const std::size_t feed = from == 0 ? std::string_view::npos : text.find('\n', from - 1);
  at_ = from == 0 ? 0 : feed == std::string_view::npos ? text.size() : feed + 1;
}

bool PartPieces::next(std::size_t size, std::string_view& piece) {
  if (done_) return false;
  size = std::max<std::size_t>(size, 1);
  const std::size_t asked = at_ + std::min(size, text_.size() - at_);
  std::size_t end =
      static_cast<std::size_t>(std::min<std::uint64_t>(cuts_.to(part_, asked), text_.size()));
  if (at_ >= end) {
    done_ = true;
    return false;
  }
  // The piece ends with the line on which its last byte falls.
  std::size_t last = std::min(asked, end) - 1;
  std::size_t feed = text_.substr(0, last + 1 + size).find('\n', last);
  if (feed == std::string_view::npos) {
    // All that is left: no part is cut off it any more.
    end = static_cast<std::size_t>(
        std::min<std::uint64_t>(cuts_.to(part_, text_.size()), text_.size()));
    last = std::max(end, at_ + 1) - 1;
    feed = text_.find('\n', last);
  }
  const std::size_t piece_end = feed == std::string_view::npos ? text_.size() : feed + 1;
  piece = text_.substr(at_, piece_end - at_);
  at_ = piece_end;
  return true;
}

void PartPieces::stop() {
  (void)cuts_.to(part_, text_.size());
  done_ = true;
}

bool TextReader::fill() {
  if (ended_ || failed_) return false;
  // The text held goes to the front, so placed that the new bytes are read to a 64-byte
  // boundary: the kernel copies into such a place several times faster. On one processor
  // that saves 10% of Quarnel's time on the benchmark's design file, 20% on one of short
  // lines.
  constexpr std::size_t kAlignment = 64;
  const std::size_t held = end_ - start_;
  // The room for a line's start is held once, not doubled with the rest as a long line
  // grows the buffer.
  if (buffer_.size() < held + kAlignment + chunk_size_)
    buffer_.resize(
        std::max({(buffer_.size() - std::min(buffer_.size(), line_start_)) * 2,
                  held + kAlignment + chunk_size_, line_start_ + kAlignment + chunk_size_}));
  const auto base = reinterpret_cast<std::uintptr_t>(buffer_.data());
  const std::size_t front = (kAlignment - (base + held) % kAlignment) % kAlignment;
  if (start_ != front) std::memmove(buffer_.data() + front, buffer_.data() + start_, held);
  start_ = front;
  end_ = front + held;
  // Reads of one chunk: a small buffer that stays in the processor's cache is refilled
  // faster than a large one.
  std::size_t got = 0;
  if (!source_.read(buffer_.data() + end_, chunk_size_, got, error_)) {
    failed_ = true;
    return false;
  }
  if (got == 0) {
    ended_ = true;
    return false;
  }
  end_ += form_ == kDecoded ? decode_text(buffer_.data() + end_, got, ended_)
                            : text_size(buffer_.data() + end_, got, ended_);
  marked_ = ended_;
  return true;
}

bool TextReader::next_block(std::string_view& block) {
  std::size_t searched = start_;  // no line feed in buffer_[start_, searched)
  for (;;) {
    // The last line feed, found 16 bytes at a time from the end: a long line is searched
    // once, not a byte at a time. On one processor Quarnel takes 62% less time so on a
    // design file of one 200 MB line; nothing measurable on the benchmark's two design
    // files, whose chunks end a line or so after their last line feed.
    const char* const base = buffer_.data();
    const char* const feed = find_last(base + searched, base + end_, '\n');
    if (feed != nullptr) {
      const auto after = static_cast<std::size_t>(feed - base) + 1;
      block = std::string_view(base + start_, after - start_);
      start_ = after;
      line_goes_on_ = false;
      return true;
    }
    // A line longer than may be held goes out in parts.
    line_goes_on_ = end_ - start_ >= longest_part_;
    searched = end_ - start_;
    // The bytes held go out as they are when the line is too long or nothing more comes.
    bool filled = false;
    if (!line_goes_on_) filled = fill();
    if (!filled) {
      if (failed_ || end_ == start_) return false;
      block = std::string_view(buffer_.data() + start_, end_ - start_);
      start_ = end_;
      return true;
    }
    searched += start_;  // fill() moved the held text to the front
  }
}

void TextWriter::write(std::string_view text) {
  // A slice at a time, so that a long text takes no more room than a short one.
  while (!failed_ && !text.empty()) {
    const std::string_view slice = text.substr(0, kWriteBufferSize);
    text.remove_prefix(slice.size());
    encode_text(slice, buffer_);
    if (buffer_.size() >= kWriteBufferSize) flush(error_);
  }
}

void TextWriter::write_encoded(std::string_view bytes) {
  if (failed_) return;
  if (bytes.size() >= kWriteBufferSize) {
    // Large runs go out from where they are, with no copy into the buffer.
    if (flush(error_)) failed_ = !sink_.write(bytes.data(), bytes.size(), error_);
    return;
  }
  buffer_.append(bytes);
  if (buffer_.size() >= kWriteBufferSize) flush(error_);
}

void TextWriter::write_encoded_pieces(const std::string_view* pieces, std::size_t count) {
  if (flush(error_)) failed_ = !sink_.write_pieces(pieces, count, error_);
}

bool TextWriter::flush(int& error) {
  if (!failed_ && !buffer_.empty()) {
    failed_ = !sink_.write(buffer_.data(), buffer_.size(), error_);
    buffer_.clear();
  }
  if (failed_) error = error_;
  return !failed_;
}
