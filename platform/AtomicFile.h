// Writing a file so that a failure never damages what was there before.
#pragma once

#include <functional>
#include <string>

namespace zintaro {

// Write fills a new file beside FileName, given its name; only once Write has returned and
// the bytes are on disk does that file take FileName's place, so a failed write leaves the
// earlier file untouched and no partial file behind. A symbolic link is followed and its
// target replaced; an existing file keeps its permissions, owner and group, a new one gets
// those of any new file. Where the new file cannot take the old one's place as the same file
// (another user's file, a group this user is not in, a file of several hard links, a folder
// that takes no new files or refuses the rename, as a sticky one does for others' files), the
// whole new content is written into the old file once it is ready, a copy of the old content
// kept aside until that is done (and put back should it fail). A file the user may not write
// is refused and kept. A name that is no regular file (a device, a pipe) is written directly.
// Errors: EFCreateError "ファイル %s を作成できません" with FileName (also when the writer
// cannot create the new file), and whatever else Write raises.
void WriteFileAtomically(const std::string& FileName,
                         const std::function<void(const std::string& WorkName)>& Write);

}  // namespace zintaro
