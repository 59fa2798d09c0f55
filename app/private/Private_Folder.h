#pragma once
// The one test of a folder whose names another user can neither take nor
// swap: where the single-copy lock and the hand-over socket live.
#include <QByteArray>

namespace app {

// Ours, not a link, and closed to group and others.
[[nodiscard]] bool isPrivateFolder(const QByteArray &path);

} // namespace app
