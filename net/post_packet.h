#pragma once

#include <cstddef>

#include "net/net_settings.h"
#include "net/state_file.h"

/// The subject of every message the wall posts, for message readers.
inline constexpr const char* kPostSubject = "QUIPWALL";

/// Room for one post's packet.
inline constexpr std::size_t kPostPacketCapacity = 1024;

/// Makes the packet of `post`: a Type 2+ header from the wall's address to
/// the uplink, made at `now`, with the packet password, and one echomail
/// message: from the handle to "All", dated when it counts as posted, in
/// the board's local time of its save, its text the line. Returns the length; 0 when it
/// does not fit (no line of a wall is that long).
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

/// Writes the posts queued in `state` into the Send folder (relative to
/// `folder` unless absolute), oldest first, each taken out of the state
/// once it is written, and its row, where the state ranks it, marked sent
/// at `now`; the temporary files of posts killed while writing
/// are cleared there first. The caller stores the state. Returns 0, or the
/// errno of the first post that could not be written (it and those after it
/// stay queued); `sent` counts those written.
int SendQueuedPosts(const char* folder, const NetSettings& settings,
                    long long now, NetState& state, int& sent);
