#pragma once

/// True for the extension of a packet of the outbound (`out`, `hut`, ...).
bool IsPacketKind(const char* ext);

/// True for the extension of a file list of the outbound (`flo`, `hlo`, ...).
bool IsListKind(const char* ext);

/// True when the busy flag `flag` was left by a mailer that died: this
/// program's whose process is gone, or one older than twelve hours.
bool StaleBusyFlag(const char* flag);

/// Takes the address's busy flag `flag`: made exclusively, holding who made
/// it; a stale one is taken over. Returns 0, EBUSY when another holds it, or
/// the errno of a flag that cannot be made.
int TakeBusyFlag(const char* flag);
