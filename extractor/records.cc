#include "extractor/records.h"

#include <cstring>

#include "common/byte_search.h"

namespace {

/// Where the first byte of `text` that is not a space stands, or npos: for the runs of
/// megabytes of spaces that a list may hold.
std::size_t skip_spaces(std::string_view text) {
  const char* const end = text.data() + text.size();
  const char* const at = skip_byte(text.data(), end, ' ');
  return at == end ? std::string_view::npos : static_cast<std::size_t>(at - text.data());
}

/// Where the last space of `text` stands, or npos.
std::size_t last_space(std::string_view text) {
  const char* const at = find_last(text.data(), text.data() + text.size(), ' ');
  return at == nullptr ? std::string_view::npos : static_cast<std::size_t>(at - text.data());
}

/// True when `bytes` begins a tag that the next bytes may complete.
bool may_begin_tag(std::string_view bytes) {
  for (const Tag& tag : kTags)
    if (bytes.size() < tag.spelling.size() && tag.spelling.starts_with(bytes)) return true;
  return false;
}

}  // namespace

void NameSink::add_short(const std::uint64_t* words, std::size_t count) {
  char bytes[kShortName];
  for (std::size_t i = 0; i < count; ++i) add(short_name(words[i], bytes));
}

std::string_view right_justify(std::string_view name, char (&field)[kNameWidth]) {
  if (name.size() >= kNameWidth) return name;
  const std::size_t pad = kNameWidth - name.size();
  std::memset(field, ' ', pad);
  if (!name.empty()) std::memcpy(field + pad, name.data(), name.size());
  return std::string_view(field, kNameWidth);
}

void ListWords::add(std::string_view bytes, NameSink& sink) {
  while (!bytes.empty()) {
    if (!in_word_) {
      const std::size_t word = skip_spaces(bytes);
      if (keep_spaces_) piece_.append(bytes.substr(0, word));
      if (word == std::string_view::npos) return;
      bytes.remove_prefix(word);
      in_word_ = true;
    }
    const std::size_t space = bytes.find(' ');
    piece_.append(bytes.substr(0, space));
    if (space == std::string_view::npos) return;
    emit(piece_, sink);
    piece_.clear();
    in_word_ = keep_spaces_ = no_word_yet_ = false;
    bytes.remove_prefix(space);
  }
}

bool ListWords::end(bool feed, NameSink& sink) {
  if (in_word_) {
    emit(piece_, sink);
    return false;
  }
  if (!no_word_yet_) return feed;  // a list that ends in a space goes on
  // No word: the list's one piece is its spaces, or, going on a record, nothing; a list
  // that opens a record with nothing before its line feed goes on.
  if (opens_ && feed && piece_.empty()) return true;
  emit(opens_ ? std::string_view(piece_) : std::string_view(), sink);
  return false;
}

void LineRules::reset(bool continuation) {
  continuation_ = continuation;
  leading_ = !continuation;
  cut_ = pin_on_ = via_on_ = false;
  list_on_ = continuation;
  found_[0] = found_[1] = found_[2] = false;
  begun_.clear();
  pin_name_.clear();
  via_name_.clear();
  list_.reset(!continuation);
}

void LineRules::add(std::string_view text, NameSink& sink) {
  if (cut_) return;
  if (leading_) {
    const std::size_t first = text.find_first_not_of('}');
    if (first == std::string_view::npos) return;
    text.remove_prefix(first);
    leading_ = false;
  }
  const std::size_t close = text.find('}');
  add_record(text.substr(0, close), sink);
  cut_ = close != std::string_view::npos;
}

void LineRules::add_record(std::string_view text, NameSink& sink) {
  if (continuation_) return feed_names(text, sink);
  std::size_t fed = 0;  // the text before this has gone to the names
  // A tag begun at the end of the last text, ended in this one.
  for (std::size_t at = 0; !begun_.empty() && at < text.size();) {
    begun_.push_back(text[at++]);
    const Tag* tag = tag_at(begun_.data(), begun_.size());
    if (tag == nullptr && may_begin_tag(begun_)) continue;
    if (tag != nullptr && !found_[static_cast<int>(tag->record)]) {
      feed_names(text.substr(0, at), sink);
      fed = at;
      open(tag->record);
    }
    begun_ = begun_.back() == '{' ? "{" : "";
  }
  for (std::size_t at = fed; at < text.size();) {
    const std::size_t brace = text.find('{', at);
    if (brace == std::string_view::npos) break;
    const Tag* tag = tag_at(text.data() + brace, text.size() - brace);
    at = brace + 1;
    if (tag == nullptr) {
      if (may_begin_tag(text.substr(brace))) begun_ = text.substr(brace);
      continue;
    }
    if (found_[static_cast<int>(tag->record)]) continue;
    at = brace + tag->spelling.size();
    feed_names(text.substr(fed, at - fed), sink);
    fed = at;
    open(tag->record);
  }
  feed_names(text.substr(fed), sink);
}

void LineRules::open(Record record) {
  found_[static_cast<int>(record)] = true;
  switch (record) {
    case Record::kPin:
      pin_on_ = true;
      break;
    case Record::kVia:
      via_on_ = true;
      via_name_ = " ";  // the tag's own space, the last one so far
      break;
    case Record::kList:
      list_on_ = true;
      list_.reset(true);
      break;
  }
}

void LineRules::feed_names(std::string_view text, NameSink& sink) {
  if (text.empty()) return;
  if (pin_on_) pin_name_.append(text);
  if (via_on_) {
    const std::size_t space = last_space(text);
    if (space == std::string_view::npos)
      via_name_.append(text);
    else
      via_name_.assign(text.substr(space));
  }
  if (list_on_) list_.add(text, sink);
}

bool LineRules::end(bool feed, NameSink& sink) {
  if (pin_on_) emit(pin_name_, sink);
  if (via_on_) emit(via_name_, sink);
  // The records end with the line feed where no "}" cut them before it.
  return list_on_ && list_.end(feed && !cut_, sink);
}
