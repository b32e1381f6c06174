// Writing a file so that a failure never damages what was there before.
#pragma once

#include <functional>
#include <string>

namespace zintaro {

// Write fills a new file beside FileName, given its name; only once Write has returned and
// the bytes are on disk does that file take FileName's place, so a failed write leaves the
// earlier file untouched and no partial file behind. A symbolic link is followed and its
// target replaced; an existing file keeps its permissions, a new one gets those of any new
// file. A file the user may not write is refused and kept. A name that is no regular file (a
// device, a pipe), or a file in a folder that takes no new files, is written directly.
// Errors: EFCreateError "ファイル %s を作成できません" with FileName (also when the writer
// cannot create the new file), and whatever else Write raises.
void WriteFileAtomically(const std::string& FileName,
                         const std::function<void(const std::string& WorkName)>& Write);

}  // namespace zintaro
