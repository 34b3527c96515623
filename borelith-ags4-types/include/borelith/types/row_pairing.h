// The one pairing of rows by key, shared by the merge (each input's rows
// onto the rows merged so far) and the revision diff (b's rows onto a's).
//
// Held rows (the merged rows, or a's rows) are numbered in the order they
// were made, and each holds a key: a list of texts, which its owner reads
// out (`Held`) and may rewrite between rounds. In a round the rows of one
// later side (an input, or b) are paired with held rows, each with at most
// one, and each held row with at most one of them:
//   1. the first held row, not yet taken in the round, that holds the very
//      texts of the row's key now;
//   2. once every row of the round that has such a twin has taken it: the
//      first held row not yet taken whose key equals the row's in value
//      (each text read in its column's KeyForm), and whether another one
//      was open to it;
//   3. else none: the merge makes a new held row of it, the diff calls it
//      added.
// The caller runs the two passes (it decides what waits, and when); this
// class answers each question without walking the held rows.
//
// Held rows whose keys are equal in value form a class, in the order they
// were made, and the table of classes holds each class's first row. A class
// of one row needs nothing more. A class of several ("crowded": keys that
// differ in text but not in value, or identical keys that a side keeps
// apart) also lists its rows by the key texts they hold now, found through
// a table of texts, so that a twin is found without a walk through the
// class. A walk for an open row resumes where the round's last walk of the
// same list stopped (a row taken in a round stays taken in it), so a round
// passes each row of a list once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <borelith/types/exact_value.h>
#include <borelith/types/row_key_index.h>

namespace borelith {

// Of the KEY headings each side declares (one list per side, in its own
// order), those that every side declares, in the first side's order.
std::vector<std::string> key_headings_in_common(std::span<const std::vector<std::string>> declared);

// `Held` tells the key texts a held row holds now:
//   std::uint32_t key_size(std::uint32_t id) const;
//   std::string_view key(std::uint32_t id, std::uint32_t i) const;
// The texts must stay valid as long as the pairing lives.
template <class Held>
class RowPairing {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  using Key = std::span<const std::string_view>;

  // `forms`: one per key text, in which keys compare in value; empty:
  // keys of any length, compared text by text. `capacity`: at least the
  // held rows that will be added plus the times retext will move a row.
  RowPairing(const Held& held, std::vector<KeyForm> forms, std::size_t capacity, KeyHashSeed seed)
      : held_(held), forms_(std::move(forms)), hasher_(seed), capacity_(capacity), values_(capacity),
        round_of_(capacity, kNone) {}

  // Starts a round; `round` must differ from the last one and from kNone.
  // Every held row is open to it.
  void begin_round(std::uint32_t round) {
    round_ = round;
    expected_ = 0;
  }
  // The round that made held row `id` or took it last.
  std::uint32_t round_of(std::uint32_t id) const { return round_of_[id]; }
  bool open(std::uint32_t id) const { return round_of_[id] != round_; }

  // The held row after the one made or taken last (the first, at the start
  // of a round), when it is open, holds the very texts of `key` and no
  // other row equals it in value: then it is the twin of `key`, found
  // without a lookup, as sides mostly keep the order of their rows. kNone
  // otherwise.
  std::uint32_t expected_twin(Key key) const {
    const std::uint32_t e = expected_;
    if (e >= count_ || !open(e) || (crowds_ && crowds_->list_of[e] != kNone)) return kNone;
    return same_texts(e, key) ? e : kNone;
  }

  // The first row of the class of held rows equal to `key` in value; none.
  std::optional<std::uint32_t> find(Key key) {
    return values_.find(value_hash(key), [&](std::uint32_t id) { return same_value(id, key); });
  }
  // The same; when there is none, `id` (numbered after every held row; the
  // caller adds that row before it asks anything more) starts a class of
  // its own, made by this round.
  std::optional<std::uint32_t> find_or_add(Key key, std::uint32_t id) {
    const auto first = values_.find_or_insert(
        value_hash(key), [&](std::uint32_t other) { return same_value(other, key); }, id);
    if (!first) made(id);
    return first;
  }
  // `id` (a row the caller has just added, numbered after every held row)
  // joins the class from `first` at its end, made by this round.
  void add_to(std::uint32_t first, std::uint32_t id) {
    if (!crowds_) crowds_ = std::make_unique<Crowds>(capacity_);
    Chain& chain = crowds_->classes[first];
    if (chain.last == kNone) {
      chain.last = first;
      list_texts(first);
    }
    crowds_->next_in_class[chain.last] = id;
    chain.last = id;
    made(id);
    list_texts(id);
  }

  // Whether the class from `first` holds more than one row.
  bool crowded(std::uint32_t first) const { return crowds_ && crowds_->next_in_class[first] != kNone; }
  // Whether a row of this round may already have reached the class from
  // `first` (made or taken a row of it).
  bool reached(std::uint32_t first) const { return crowded(first) || !open(first); }

  // The first row of the class from `first` (just found for `key`) open to
  // this round that holds the very texts of `key`; kNone when there is none.
  std::uint32_t twin(std::uint32_t first, Key key) {
    if (!crowded(first)) return open(first) && same_texts(first, key) ? first : kNone;
    const auto list = crowds_->text_table.find(text_hash(key), [&](std::uint32_t l) {
      return crowds_->lists[l].texts.size() == key.size() &&
             std::equal(key.begin(), key.end(), crowds_->lists[l].texts.begin());
    });
    return list ? first_open_in(crowds_->lists[*list]) : kNone;
  }
  // The first row of the class from `first` open to this round; kNone.
  std::uint32_t first_open(std::uint32_t first) {
    if (!crowded(first)) return open(first) ? first : kNone;
    Chain& chain = crowds_->classes[first];
    if (chain.cursor_round != round_) {
      chain.cursor_round = round_;
      chain.cursor = first;
    }
    while (chain.cursor != kNone && !open(chain.cursor)) chain.cursor = crowds_->next_in_class[chain.cursor];
    return chain.cursor;
  }
  // The next row after `id` in its class open to this round; kNone.
  std::uint32_t next_open(std::uint32_t id) const {
    if (!crowds_) return kNone;
    for (id = crowds_->next_in_class[id]; id != kNone && !open(id); id = crowds_->next_in_class[id]) {
    }
    return id;
  }

  // Held row `id` is taken by this round.
  void take(std::uint32_t id) {
    round_of_[id] = round_;
    expected_ = id + 1;
  }
  // Held row `id`, taken by value, now holds other key texts (the same in
  // value): it is found under them from the next round on. Called between
  // rounds only.
  void retext(std::uint32_t id) {
    if (!crowds_ || crowds_->list_of[id] == kNone) return;
    TextList& old = crowds_->lists[crowds_->list_of[id]];
    if (same_texts(id, old.texts)) return;
    old.ids.erase(id);
    list_texts(id);
  }

 private:
  // A list of held rows in the order they were made, and how far the walk
  // for open rows got in the round that walked it last.
  struct Chain {
    std::uint32_t last = kNone;
    std::uint32_t cursor = kNone;
    std::uint32_t cursor_round = kNone;
  };
  // The rows of crowded classes that hold one list of key texts, and where
  // the walk for open rows resumes in the round that walked it last (a row,
  // not an iterator: lists move as more are made).
  struct TextList {
    std::vector<std::string_view> texts;
    std::set<std::uint32_t> ids;
    std::uint32_t cursor = 0;
    std::uint32_t cursor_round = kNone;
  };
  // Made on the first crowding.
  struct Crowds {
    std::vector<std::uint32_t> next_in_class;  // per held row
    std::vector<std::uint32_t> list_of;        // per held row: its TextList, kNone outside crowded classes
    std::unordered_map<std::uint32_t, Chain> classes;  // per first row of a crowded class
    KeyTable text_table;                       // index into lists by the texts
    std::vector<TextList> lists;
    explicit Crowds(std::size_t rows) : next_in_class(rows, kNone), list_of(rows, kNone), text_table(rows) {}
  };

  void made(std::uint32_t id) {
    round_of_[id] = round_;
    count_ = id + 1;
    expected_ = id + 1;
  }

  std::uint32_t first_open_in(TextList& list) {
    if (list.cursor_round != round_) {
      list.cursor_round = round_;
      list.cursor = 0;
    }
    auto it = list.ids.lower_bound(list.cursor);
    while (it != list.ids.end() && !open(*it)) ++it;
    list.cursor = it == list.ids.end() ? kNone : *it;
    return list.cursor;
  }

  // Held row `id` at its place in the list of the texts it holds.
  void list_texts(std::uint32_t id) {
    Crowds& c = *crowds_;
    const std::uint32_t n = held_.key_size(id);
    const std::uint64_t h = hasher_.hash(n, [&](std::uint32_t i) { return held_.key(id, i); });
    const auto next = static_cast<std::uint32_t>(c.lists.size());
    const auto found = c.text_table.find_or_insert(h, [&](std::uint32_t l) { return same_texts(id, c.lists[l].texts); },
                                                   next);
    if (!found) {
      TextList list;
      for (std::uint32_t i = 0; i < n; ++i) list.texts.push_back(held_.key(id, i));
      c.lists.push_back(std::move(list));
    }
    const std::uint32_t l = found.value_or(next);
    c.lists[l].ids.insert(id);
    c.list_of[id] = l;
  }

  bool same_texts(std::uint32_t id, Key key) const {
    const std::uint32_t n = held_.key_size(id);
    if (n != key.size()) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
      if (held_.key(id, i) != key[i]) return false;
    }
    return true;
  }
  bool same_value(std::uint32_t id, Key key) {
    const std::uint32_t n = held_.key_size(id);
    if (n != key.size()) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::string_view text = held_.key(id, i);
      if (text != key[i] && (forms_.empty() || !forms_[i].same(text, key[i]))) return false;
    }
    return true;
  }
  std::uint64_t value_hash(Key key) {
    return hasher_.hash(static_cast<std::uint32_t>(key.size()),
                        [&](std::uint32_t i) { return forms_.empty() ? key[i] : forms_[i](key[i]); });
  }
  std::uint64_t text_hash(Key key) {
    return hasher_.hash(static_cast<std::uint32_t>(key.size()), [&](std::uint32_t i) { return key[i]; });
  }

  const Held& held_;
  std::vector<KeyForm> forms_;
  KeyHasher hasher_;
  std::size_t capacity_;
  KeyTable values_;  // each class by its first row
  std::vector<std::uint32_t> round_of_;  // per held row
  std::uint32_t round_ = kNone;
  std::uint32_t count_ = 0;     // held rows
  std::uint32_t expected_ = 0;  // the row after the one made or taken last
  std::unique_ptr<Crowds> crowds_;
};

}  // namespace borelith
