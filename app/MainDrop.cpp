// Pictures dropped on the window from the desktop.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "Main.h"

namespace zintaro {

namespace {

namespace fs = std::filesystem;

bool IsPictureFile(const std::string& FileName)
{
    const std::string Extension = fs::path(FileName).extension().string();
    return Extension.size() > 1 && TPicture::SupportsExtension(Extension.substr(1));
}

// The dropped names with each folder replaced by the files directly in it, sorted by name.
// A folder that cannot be read counts as empty.
std::vector<std::string> DroppedFiles(const std::vector<std::string>& FileNames)
{
    std::vector<std::string> Files;
    for (const std::string& Name : FileNames) {
        std::error_code Error;
        if (!fs::is_directory(Name, Error)) {
            Files.push_back(Name);
            continue;
        }
        std::vector<std::string> Inside;
        for (fs::directory_iterator It(Name, Error), End; !Error && It != End; It.increment(Error)) {
            if (It->is_regular_file(Error)) Inside.push_back(It->path().string());
        }
        std::sort(Inside.begin(), Inside.end());
        Files.insert(Files.end(), Inside.begin(), Inside.end());
    }
    return Files;
}

}  // namespace

void TFormMain::FormDropFiles(TObject*, const std::vector<std::string>& FileNames)
{
    const std::vector<std::string> Files = DroppedFiles(FileNames);
    if (Files.empty()) return;
    const auto Picture = std::find_if(Files.begin(), Files.end(), IsPictureFile);
    OpenPicture(Picture != Files.end() ? *Picture : Files.front());
}

}  // namespace zintaro
