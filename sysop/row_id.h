#pragma once

#include "board/row_set.h"
#include "sysop/log_match.h"

/// The short id of the line in a row, as --list shows it and --remove takes
/// it: a hash of the line's handle and text and, where the log knows them,
/// the time and board user of its "add" line, so that it names the line
/// wherever it moves. Lines alike that the log cannot tell apart share one.
unsigned RowId(const WallEntry& entry, const RowRecord& record);

/// Writes `id` as --list shows it: kLineIdDigits lowercase hex digits.
void FormatRowId(unsigned id, char (&out)[kLineIdDigits + 1]);
