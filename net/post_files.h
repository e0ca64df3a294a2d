#pragma once

#include <limits.h>

#include "net/ftn_address.h"
#include "net/net_state.h"
#include "wall/wall_list.h"

/// A caller's line waiting to be posted, kept as an empty file in the
/// state's folder whose name carries the whole post: made under the
/// state's lock before the wall's rename, so the wall's one folder sync
/// puts both on the disk; folded into QUIPWALL.NET at its next replace.
inline constexpr const char* kPostFilePrefix = ".QUIPWALL.POST.";

/// The most post files read from the folder at once.
inline constexpr int kPostFileLimit = 64;

/// The name of the post file of `post`; false when it would not fit.
bool FormatPostFileName(const PendingPost& post, char (&name)[NAME_MAX + 1]);

/// Reads the post that the file name `name` carries; false for any other.
bool ReadPostFileName(const char* name, PendingPost& post);

/// The post files found in a folder.
struct PostFiles {
  PendingPost posts[kPostFileLimit];  ///< as their names carry them
  int count = 0;                      ///< how many of `posts` count
  unsigned long greatest = 0;  ///< the greatest serial of all, read or not
};

/// Reads the post files of the folder `folder` into `files`, oldest first,
/// the first kPostFileLimit of them. Returns 0 or the errno of the fault.
int ReadPostFiles(int folder, PostFiles& files);

/// Folds the post files into `state`: a file whose serial is above the
/// state's and whose line `wall` shows is queued and ranked; one whose
/// line the wall lacks (left by a save that never landed) is dropped when
/// `sure` (the wall's lock is held), else left alone; MSGIDs are of
/// `address`, and the serial `own` is passed over. Returns how many files changed the state; each file now
/// covered by the state's serial is marked in `done`.
int FoldPostFiles(const PostFiles& files, const WallList& wall, bool sure,
                  const FtnAddress& address, unsigned long own, NetState& state,
                  bool (&done)[kPostFileLimit]);

/// Removes the files marked in `done` from `folder`, once the state that
/// covers them is on the disk.
void RemovePostFiles(int folder, const PostFiles& files,
                     const bool (&done)[kPostFileLimit]);

/// Makes the post file of `post` in `folder`, not synced. Returns 0 or the
/// errno of the fault.
int MakePostFile(int folder, const PendingPost& post);

/// Removes the post file of `post` from `folder`.
void RemovePostFile(int folder, const PendingPost& post);
