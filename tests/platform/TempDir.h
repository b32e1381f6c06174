// A fresh folder under /tmp for one test, removed with everything in it afterwards.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

struct TempDir {
    std::filesystem::path Path;
    TempDir()
    {
        // mkdtemp overwrites the six X's in place, so the template sits in a writable string, and
        // Path is set from it only once the call has succeeded.
        std::string tmpl = (std::filesystem::temp_directory_path() / "zintaro_test_XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            throw std::filesystem::filesystem_error("mkdtemp",
                                                    std::error_code(errno, std::generic_category()));
        Path = tmpl;
    }
    ~TempDir() { std::filesystem::remove_all(Path); }
    // A copy would remove the same folder a second time, perhaps while the first owner still uses
    // it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string File(const std::string& Name) const { return (Path / Name).string(); }
};
