// How a group's columns and rows are put in order before it is written:
// the standard dictionary's heading order, and, with row order "key", the
// DATA rows by their KEY values (natural text order, exact decimals).
#pragma once

#include <borelith/emit/emit.h>
#include <borelith/reference/dict_view.h>
#include <borelith/reference/file_dict_overlay.h>

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace borelith {

struct EmitState;

// Columns in the heading order the view's standard dictionary gives the
// group, headings it does not list after them in input order. A group the
// dictionary does not know, a ragged group (a row whose length differs from
// the headings) and a group already in order come back untouched.
GroupMatrix order_group_columns(GroupMatrix group, const DictView& view);

// That order as a permutation: position j takes column perm[j]. The
// identity for a group the dictionary does not know.
std::vector<std::size_t> column_order(std::string_view code, std::span<const std::string> headings,
                                      const DictView& view);
bool is_identity(std::span<const std::size_t> perm);

// Headings, units and TYPEs of a group (its rows untouched) in that order.
void order_header(GroupMatrix& header, const std::vector<std::size_t>& perm);

// Runs of ASCII digits compare by value, other runs by their full Unicode
// lower-case forms; texts equal so far compare by their bytes, so the order
// is total. Allocates nothing.
std::strong_ordering natural_text_compare(std::string_view a, std::string_view b);

// Appends a form of `text` whose byte order (unsigned, a form that is the
// start of another first) is natural_text_compare's order; equal forms only
// for equal texts. No form is the start of another.
void append_natural_sort_key(std::string& out, std::string_view text);

// True for a trimmed TYPE of "U" or ASCII digits followed by "DP", "SF" or
// "SCI" (case-sensitive).
bool is_numeric_key_type(std::string_view type);

// The exact value of a numeric KEY cell: 0.d1d2...dk x 10^exponent.
struct KeyDecimal {
  bool number = false;   // false: the cell holds no number
  bool negative = false;  // never for zero
  std::string digits;    // '1'..'9' at both ends; empty for zero
  std::int64_t exponent = 0;

  bool operator==(const KeyDecimal&) const = default;
};

// Never fails: a cell that is not a plain decimal number (optional sign,
// digits with at most one point, optional exponent in the signed 64-bit
// range) gives no number.
KeyDecimal parse_key_decimal(std::string_view cell);

// Both must be numbers.
std::strong_ordering compare_key_decimals(const KeyDecimal& a, const KeyDecimal& b);

// Appends a form of the number 0.digits x 10^exponent (digits '1'..'9' at
// both ends, none for zero; the shape of a KeyDecimal or an ExactDecimal
// whose exponent counts from its first digit) whose byte order is the
// numbers' order, as compare_key_decimals orders KeyDecimals; equal forms
// for equal values. No form is the start of another.
void append_decimal_sort_key(std::string& out, bool negative, std::string_view digits, std::int64_t exponent);

// One DATA row of a caller's DICT group: DICT_TYPE, DICT_GRP, DICT_HDNG,
// DICT_STAT, DICT_DTYP, DICT_UNIT, DICT_PGRP, DICT_DESC, each trimmed.
using UserDictRow = std::array<std::string, 8>;

// Appends one UserDictRow per DATA row; returns the new count.
std::size_t read_dict_rows(std::vector<UserDictRow>& captured, std::span<const std::string> headings,
                           std::span<const std::vector<std::string>> rows);

// The KEY headings of a code: the registry's KEY segments, or, for a code
// the registry does not know, the overlay's heading rows whose status holds
// "KEY" (ASCII case ignored).
std::vector<std::string> resolve_key_headings(const FileDictOverlay& overlay, std::string_view code);

// Appends the sort key of one KEY cell in a column whose TYPE is numeric or
// not: its byte order is the KEY order of cells (filled before blank; in a
// numeric column numbers by value before other texts; texts in natural
// order), equal keys for cells that order as equal. No key is the start of
// another, so a row's keys laid end to end compare as its cells do one
// column after the other.
void append_key_cell_sort_key(std::string& out, std::string_view cell, bool numeric);

// How the KEY order reads a group's key cells.
struct KeyCells {
  // Cell `key` (a key column's place in the key) of row `row`; the view may
  // change with the next call.
  std::function<std::string_view(std::size_t row, std::size_t key)> cell;
  // Optional, for rows read out of their order: starts fetching what row
  // `row`'s cells are read from, from afar (`near` false: where they lie)
  // or from close by (the cells themselves).
  std::function<void(std::size_t row, bool near)> prefetch = nullptr;
};

// The stable KEY order of `count` rows whose key columns are numeric or
// not as `numeric` says: position i takes row order[i], rows whose key
// cells order as equal keep their order. Each cell is read once where the
// rows are in order, at most twice where they are not.
std::vector<std::size_t> key_permutation(std::size_t count, const std::vector<bool>& numeric, const KeyCells& cells);

// The KEY order of `count` rows, every one as wide as the header's
// headings, whose cells `cells` reads by row and column: position i takes
// row order[i]. None when the rows stay as they are (too few of them, a
// group never sorted, no KEY heading among its columns, or already in
// order).
std::optional<std::vector<std::size_t>> key_order(EmitState& state, const GroupMatrix& header, std::size_t count,
                                                  const KeyCells& cells);

// The KEY order of a merged group's rows, as key_order: `columns` maps
// each written column to its column in the merged rows.
std::optional<std::vector<std::size_t>> merged_key_order(EmitState& state, const GroupMatrix& header,
                                                         const MergedRows& rows, std::span<const std::size_t> columns);

// Puts the group in column order and, with row order "key", in KEY order;
// holds a DICT group back under dict_rows "prune"; hands the group to
// add_group.
Expected<void, EmitError> apply_row_order(EmitState& state, GroupMatrix group);

// Whether apply_row_order needs the group's rows in memory: rows in KEY
// order (unless the caller puts them in that order where they lie:
// `sorts_in_place`), or a DICT group held back for pruning. Every other
// group may be written as its rows come (column order, note_written_group,
// add_group).
bool held_whole(const EmitState& state, std::string_view code, bool sorts_in_place = false);

// What pruning needs to know of a group that goes to the writer.
void note_written_group(EmitState& state, const GroupMatrix& group);

}  // namespace borelith
