// One kavex per working directory: an exclusive lock on a file of it.
#pragma once

#include "util/array.h"

namespace kx {

// The lock file, in the working directory. flock: the lock goes with the
// process that holds it, however that ends.
inline const Text LockName = ".kavex.lock";

// Takes the lock for this process and writes its number into the file.
// Returns the descriptor to keep open while kavex runs (close-on-exec: no
// child ever holds it). When a live kavex holds it, prints "kavex already
// runs in this working directory (process N)" and returns -1, having changed
// nothing; any other failure is said with its reason and gives -1 too. So
// is a lock file that kavex did not make: a symbolic link, no regular file,
// another user's, or one with other links to it; it is never written into.
int takelock();

}  // namespace kx
