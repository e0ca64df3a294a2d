#pragma once

#include <cstddef>

#include "net/echo_message.h"

/// Cleans `length` bytes of another board's text for the wall, as a typed
/// line is clean: the text turned into CP437 from `charset` (a character
/// CP437 lacks becomes '?'), the colour codes board software writes dropped
/// whole (ANSI sequences, Ctrl-A codes, pipe codes such as `|07`, PCBoard's
/// `@X07`, WWIV's Ctrl-C codes), every other control byte dropped, spaces at
/// the end dropped (those at the start kept, as typed), and the rest cut to
/// `limit` characters. Writes into
/// `out` (room for `limit` and a NUL) and returns the length.
std::size_t CleanNetText(const char* in, std::size_t length,
                         TextCharset charset, char* out, std::size_t limit);
