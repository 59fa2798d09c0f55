#pragma once

namespace app {

// The standard descriptors as the program finds them at its start.

// Opens something on each of descriptors 0, 1 and 2 that is closed, before
// anything else opens a file: a file of ours (a target, Qt's event notifier)
// would otherwise take that number, and what is meant for standard output
// would go into it. Each is opened the wrong way round, so that using it fails
// with its true reason, EBADF, instead of reading nothing or writing into
// nowhere.
void openClosedStandardDescriptors();

} // namespace app
