#pragma once

/// A set of the wall's rows, numbered as the sysop's commands number them:
/// 1 (the oldest, at the top) to kRows.
class RowSet {
 public:
  static constexpr int kRows = 12;

  /// No row.
  constexpr RowSet() = default;

  /// Adds row `n`, 1 to kRows.
  constexpr void Add(int n) { bits_ |= 1u << (n - 1); }

  /// True when row `n` is in the set.
  constexpr bool Has(int n) const { return ((bits_ >> (n - 1)) & 1u) != 0; }

  /// True when no row is.
  constexpr bool empty() const { return bits_ == 0; }

  /// Calls `visit(n)` for each row in the set, from the top down.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (int n = 1; n <= kRows; ++n) {
      if (Has(n)) visit(n);
    }
  }

  /// True when both hold the same rows.
  constexpr bool operator==(const RowSet&) const = default;

 private:
  unsigned bits_ = 0;
};

/// How many hex digits a line's id has, as --list shows it.
inline constexpr int kLineIdDigits = 6;
/// The bits a line's id keeps.
inline constexpr unsigned kLineIdMask = (1u << (4 * kLineIdDigits)) - 1;

/// Lines a sysop names by the ids --list showed for them.
struct LineIds {
  unsigned ids[RowSet::kRows] = {};
  int count = 0;
};
