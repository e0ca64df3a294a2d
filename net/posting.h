#pragma once

#include <cstddef>

#include "net/net_settings.h"
#include "net/net_state.h"
#include "wall/wall_store.h"

/// The subject of every message the wall posts, for message readers.
inline constexpr const char* kPostSubject = "QUIPWALL";

/// Room for one post's packet.
inline constexpr std::size_t kPostPacketCapacity = 1024;

/// Makes the packet of `post`: a Type 2+ header from the wall's address to
/// the uplink, made at `now`, with the packet password, and one echomail
/// message: from the handle to "All", dated when it was saved in the
/// board's local time, its text the line. Returns the length.
std::size_t MakePostPacket(const NetSettings& settings, const PendingPost& post,
                           long long now,
                           unsigned char (&out)[kPostPacketCapacity]);

/// Writes the packet of `post` into the Send folder, open as `send`, as
/// "SSSSSSSS.pkt", the serial in hex (or, when another's packet has that
/// name, one of a few names made from it): written under a hidden temporary
/// name of its own (locked while it is written), synced, then named, so the
/// tosser never sees half a packet. A packet there already that carries
/// this post's MSGID is this post, written before. Returns 0 or the errno of
/// the fault.
int WritePostPacket(int send, const NetSettings& settings,
                    const PendingPost& post, long long now);

/// Posts the lines waiting in the state of the wall in `folder`, under the
/// state's lock: first folds in the post files whose lines `wall` shows,
/// and removes the temporary files that posts killed while writing left in
/// the Send folder; each line written is taken out of the state, which is
/// then stored, and the post files it covers removed. Returns 0, or the errno of the first that
/// could not be written (it and those after it wait for the next time).
/// `lockMilliseconds` bounds the wait for the state's lock as it bounds a
/// save's.
int SendPendingPosts(const char* folder, const NetSettings& settings,
                     const WallList& wall, long long now,
                     int lockMilliseconds = kSaveLockTimeoutMilliseconds);
