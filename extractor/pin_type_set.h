// The pin-type set: every distinct name the scanner finds.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/name_table.h"
#include "extractor/records.h"

/// A set of names of one to seven bytes, while they are few, each held as one word: its
/// bytes and its length. Its slots are a word each, at most one in two of them used, so
/// that a lookup is one multiply and two word reads and comparisons, nearly always at the
/// first slot or the one after it, in slots that stay in the processor's cache.
class ShortNameSet {
 public:
  static constexpr std::size_t kLongest = kShortName;
  /// The most names held: past them the set is full.
  static constexpr std::size_t kMost = std::size_t{1} << 13;

  /// `name`, of one to kLongest bytes, as the word that holds it, its short_word(); the
  /// name comes back from it by short_name().
  static std::uint64_t pack(std::string_view name);

  /// Adds the name held in `word` where it is new. False, with nothing added, when the set
  /// holds kMost names and this one is not among them. Most words are there already, at
  /// their first slot or the next: both are tested here, with no branch between them, as
  /// a set a third full has a fifth of its names one slot on.
  bool insert(std::uint64_t word) {
    const std::size_t at = first_slot(word);
    const int found =
        static_cast<int>(slots_[at] == word) + static_cast<int>(slots_[at + 1] == word);
    return found != 0 || insert_at(word);
  }
  /// Calls take(word) for each name held, in no order.
  template <class Take>
  void for_each(const Take& take) const {
    for (std::uint64_t word : slots_)
      if (word != 0) take(word);
  }
  /// Holds no names any more, and gives its memory back.
  void give_back();

 private:
  /// The slot that holds `word`, or the empty one where it belongs.
  std::size_t slot_of(std::uint64_t word) const;
  /// insert() where `word` is not at its first two slots.
  bool insert_at(std::uint64_t word);
  /// The slots names are held in: the one after the last is always empty.
  std::size_t slot_count() const { return slots_.size() - 1; }
  /// The slot where the search for `word` begins.
  std::size_t first_slot(std::uint64_t word) const {
    // The top bits of the word times a secret odd number: for names chosen without the
    // key, two share a slot no more often than by chance. One multiply, where the other
    // tables take name_table_detail::hash_of_head(): each name found is looked up here,
    // and the folded product's extra steps show on a design of short lines.
    return static_cast<std::size_t>(((word ^ hash_key_.head) * (hash_key_.size | 1)) >> shift_);
  }
  /// Spreads the names over `slots` slots, a power of two.
  void grow(std::size_t slots);

  HashKey hash_key_ = run_hash_key();
  // 0: empty. The slot after the last is always empty: the slot after a first one.
  std::vector<std::uint64_t> slots_ = std::vector<std::uint64_t>(1024 + 1);
  unsigned shift_ = 64 - 10;  // a hash's top bits pick the slot
  std::size_t size_ = 0;
};

/// Collects names, each kept once however often it is found, so that memory grows with
/// the distinct names and not with the design file. The sets of several threads join into
/// one without their names being looked up again: each set's names are sorted on their
/// own, and the sorted tables are merged as the names go out.
class PinTypeSet : public NameSink {
 public:
  void add(std::string_view name) override;
  void add_all(const std::string_view* names, std::size_t count) override;
  void add_short(const std::uint64_t* words, std::size_t count) override;
  /// Takes in the names of `other`, which is left empty; both are sorted (see sort()).
  void absorb(PinTypeSet&& other);
  /// Sorts the names of each table (its own, and those of the sets absorbed) on their own:
  /// several sets may be sorted side by side. No name may be added afterwards.
  void sort();
  /// Hands each distinct name to `take` once, in ascending byte order (bytes compared as
  /// unsigned values, a prefix before the longer name). Sorts first where that is not done.
  template <class Take>
  void for_each_sorted(const Take& take);
  /// The distinct names in ascending byte order, as for_each_sorted() hands them out.
  std::vector<std::string_view> sorted();

 private:
  /// Adds the names held back to the table.
  void add_held();
  /// Adds the short names to the table, which holds every name from then on; only to be
  /// sorted where `to_sort`.
  void add_short(bool to_sort);

  // Names of up to ShortNameSet::kLongest bytes while there are few (short_open_); all
  // others, and then all, in the table.
  ShortNameSet short_;
  bool short_open_ = true;
  std::vector<NameTable> tables_ =
      std::vector<NameTable>(1);                         // its own names, then each absorbed set's
  std::vector<LargeVector<NameTable::Ordered>> orders_;  // each table's, once sorted
  // Names held back, with their keys, while their slots in a large table are fetched.
  struct Held {
    std::size_t at;  // in held_bytes_
    std::size_t size;
    NameTable::Key key;
  };
  std::vector<Held> held_;
  std::string held_bytes_;
};

template <class Take>
void PinTypeSet::for_each_sorted(const Take& take) {
  sort();
  // The names are kept in the order found, and read here in sorted order: each is asked
  // for a few names ahead, so that the wait for it overlaps the work on those before.
  constexpr std::size_t kAhead = 16;
  auto ask_ahead = [](const NameTable::Ordered* at, const NameTable::Ordered* end) {
    if (end - at > static_cast<std::ptrdiff_t>(kAhead)) NameTable::prefetch_kept(at[kAhead]);
  };
  if (orders_.size() == 1) {
    const NameTable::Ordered* const end = orders_[0].data() + orders_[0].size();
    for (const NameTable::Ordered* at = orders_[0].data(); at != end; ++at) {
      ask_ahead(at, end);
      take(at->name());
    }
    return;
  }
  // The next name of each table, the least first; a name in several goes out once.
  struct Next {
    const NameTable::Ordered* at;
    const NameTable::Ordered* end;
  };
  auto later = [](const Next& a, const Next& b) { return *b.at < *a.at; };
  std::vector<Next> heap;
  for (const auto& order : orders_)
    if (!order.empty()) heap.push_back(Next{order.data(), order.data() + order.size()});
  std::make_heap(heap.begin(), heap.end(), later);
  const NameTable::Ordered* last = nullptr;
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    Next& next = heap.back();
    ask_ahead(next.at, next.end);
    if (last == nullptr || !(*last == *next.at)) take(next.at->name());
    last = next.at++;
    if (next.at == next.end)
      heap.pop_back();
    else
      std::push_heap(heap.begin(), heap.end(), later);
  }
}
