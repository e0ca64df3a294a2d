#pragma once

#include <cstddef>
#include <cstdint>

// The ids the seen store knows messages by: a unit of their own, as the
// network's state and --list name them without the store.

/// The id of a message by its MSGID's value.
std::uint64_t SeenIdOfMsgId(const char* msgId);

/// The same for the `length` bytes of a value at `msgId`, of any length.
std::uint64_t SeenIdOfMsgId(const char* msgId, std::size_t length);

/// The id of a message without a MSGID: its origin, date, sender and text.
std::uint64_t SeenIdOfContent(const char* origin, const char* date,
                              const char* from, const char* text,
                              std::size_t textLength);
