#pragma once

#include <cstddef>

/// A PutText format cut at its one placeholder: what is sent is `head`, then
/// `value`, then `tail`. Formats are the module's own literals; a caller's
/// text only ever arrives as the value, so nothing in it is interpreted.
struct FormatPieces {
  const char* head;
  std::size_t headLength;
  const char* value;
  std::size_t valueLength;
  const char* tail;
};

/// Splits `format` at its first "%s" (replaced by all of `value`) or "%c"
/// (replaced by the first character of `value`); a null `value` reads as empty.
FormatPieces SplitFormat(const char* format, const char* value);
