#include "common/text_io.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/byte_search.h"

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
    to = std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(feed), to);
    *to++ = '\r';
    *to++ = '\n';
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
  // Each run between carriage returns is moved down over those dropped so far.
  char* const end = data + size;
  char* out = const_cast<char*>(find_byte(data, end, '\r'));
  if (out == nullptr) return size;
  for (const char* in = out + 1; in < end;) {
    const char* ret = find_byte(in, end, '\r');
    const char* const stop = ret != nullptr ? ret : end;
    std::memmove(out, in, static_cast<std::size_t>(stop - in));
    out += stop - in;
    in = stop + 1;
  }
  return static_cast<std::size_t>(out - data);
}

std::size_t decode_text(char* data, std::size_t size, bool& ended) {
  // Most text holds neither a carriage return nor a Ctrl-Z.
  const std::size_t text = text_size(data, size, ended);
  return drop_carriage_returns(data, text);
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

TextReader::TextReader(ByteSource& source, std::size_t longest_part, std::size_t chunk_size,
                       Form form, std::size_t line_start)
    : source_(source),
      chunk_size_(std::max<std::size_t>(chunk_size, 1)),
      longest_part_(std::max<std::size_t>(longest_part, 1)),
      form_(form),
      line_start_(line_start) {}

bool TextReader::fill() {
  if (ended_ || failed_) return false;
  // The text held goes to the front, so placed that the new bytes are read to a 64-byte
  // boundary: the kernel copies into such a place several times faster.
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
    // The last line feed, found many bytes at a time from the end: a long line is searched
    // once, not a byte at a time.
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
    // Large pieces go out from where they are, with no copy into the buffer.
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
