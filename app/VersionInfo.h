// Reads the product name, legal notice and file version from an executable's version block.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Classes.h"

namespace zintaro {

class EVersionInfo : public Exception {
public:
    EVersionInfo() : Exception(Tr("バージョン情報が取得できません.")) {}
};

class TVersionInfo : public TObject {
public:
    // Reads the version block of FileName and its first translation; EVersionInfo if the
    // file has no block, it cannot be read, or it has no translation table.
    explicit TVersionInfo(const std::string& FileName);
    std::string ClassName() const override { return "TVersionInfo"; }

    // The text at Path, cut at its first zero and without leading and trailing blanks and
    // control characters; EVersionInfo if there is no value at Path.
    std::string QueryValue(const std::string& Path);

    std::string GetProductName() { return QueryString("ProductName"); }
    std::string GetLegalCopyright() { return QueryString("LegalCopyright"); }
    std::string GetFileVersion() { return QueryString("FileVersion"); }
    // The first to fourth dot-separated parts of FileVersion, each read afresh.
    std::string GetMajorVersion();
    std::string GetMinorVersion();
    std::string GetReleaseNumber();
    std::string GetBuildNumber();

private:
    std::string QueryString(const std::string& Name);

    const void* FValue = nullptr;
    uint32_t FValueLength = 0;
    uint32_t FInfoSize = 0;
    std::unique_ptr<uint8_t[]> FInfo;
    std::string FLanguage;
    std::string FCodePage;
};

// Part Index (0..3) of a dotted version text: every part keeps at most its first 10
// characters, then loses leading and trailing blanks and control characters. Text after a
// fourth dot belongs to no part.
std::string GetVersionPart(const std::string& Version, int Index);

}  // namespace zintaro
