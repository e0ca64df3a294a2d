#pragma once

/// Now on the monotonic clock, in microseconds: what lock waits count in.
long long NowMicroseconds();

/// The first pause of a wait for a lock taken by tries that never block.
inline constexpr long kFirstLockPauseMicroseconds = 500;

/// Pauses before a lock's next try: `pause`, or less where `deadline`
/// (NowMicroseconds) comes sooner, then doubles `pause` while it is under
/// 10 ms. Returns false, without a pause, once the deadline has passed.
bool PauseBeforeNextTry(long long deadline, long &pause);
