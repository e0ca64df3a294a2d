#pragma once

#include <cstddef>

/// Room for a file's name as ShowName writes it: a longer one is cut, "..."
/// after it.
inline constexpr std::size_t kShownNameSize = 2048;

/// Writes `name` into `out` as it may be printed on a sysop's terminal or
/// logged: every byte but printable ASCII as `\xNN`, a backslash as `\\`,
/// so that a name another board chose (a packet's, a list's line) can put
/// no escape sequence on the screen, and tells each byte it held. Returns
/// `out`.
const char* ShowName(const char* name, char (&out)[kShownNameSize]);
