// Replacing a file's content so that no failure loses the old one. The new
// content goes into a new file beside the target, which takes the target's
// owner, group and mode and is then renamed over it. Only where no file can
// be made in the target's folder, or the new one cannot take the owner and
// group (another user's file), is the target rewritten in place: under a lock,
// so that two saves at once write one after the other; the room for the new
// content taken first, so that a full disk, a quota or a file-size limit
// fails before a byte is changed (refused where that cannot be made sure);
// the file cut to its new length only once the new content is in it. Such a
// target cannot be replaced atomically: a crash part way through leaves the
// start of the new content over the rest of the old (or, where the room was
// taken by writing the new end first, the old content and the new end).
#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>

namespace workspace {

// Takes one piece of the content; false stops the writing.
using Byte_Sink = std::function<bool(QByteArrayView)>;
// Hands the whole content to the sink piece by piece; false when the sink
// stopped it or it failed itself (then nothing of the old file is lost). It
// may be called more than once and must give the same bytes each time.
using Byte_Source = std::function<bool(const Byte_Sink &)>;

enum class Device_Target {
    Refuse,         // a device is no file to replace: "Not a regular file"
    Write_In_Place, // written as it is, for a target such as /dev/null
};

// Makes the bytes of content the content of the file at path, creating the
// file if it is missing; a symbolic link is followed to the file it names,
// except one of another user's in a sticky folder open to all ("Permission
// denied"), as the kernel's protected_symlinks rule has it. Another user's
// file in a folder others may write is never written (ownedByAnotherUser), as
// the kernel's protected_regular rule has it; nor, in place, a file with
// other hard links.
// Empty on success, else the reason: the system's (systemReason), or one of
// System_Reason.h: notARegularFile() for a FIFO, a socket or a refused device,
// ownedByAnotherUser(), hasOtherHardLinks(), lockedByAnotherProgram(),
// cannotReserveRoom(), notAFileName() for a name no file can have.
[[nodiscard]] QString replaceFile(const QString &path, const Byte_Source &content,
                                  Device_Target devices = Device_Target::Refuse);

} // namespace workspace
