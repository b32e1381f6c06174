/*
 * Loads a file's version block into memory and looks up texts in it. The constructor must first
 * find the language and code page, because they form part of the path of each named string.
 * Version parts are cut from the FileVersion text, which is queried again for each call.
 */
#include "VersionInfo.h"

#include <cstdio>
#include <cstring>

#include "VersionResource.h"

namespace zintaro {

namespace {

// Blanks and control characters: every byte up to 32 (UTF-8 continuation bytes are above).
std::string TrimBlanks(const std::string& S)
{
    // Without the cast, bytes above 127 would be negative where char is signed and be trimmed as
    // blanks.
    auto Blank = [](char C) { return static_cast<unsigned char>(C) <= 32; };
    size_t First = 0, Last = S.size();
    while (First < Last && Blank(S[First])) ++First;
    while (Last > First && Blank(S[Last - 1])) --Last;
    return S.substr(First, Last - First);
}

std::string Hex4(uint16_t Value)
{
    // Four digits and the closing zero.
    char Text[5];
    std::snprintf(Text, sizeof Text, "%04X", Value);
    return Text;
}

}  // namespace

TVersionInfo::TVersionInfo(const std::string& FileName)
{
    uint32_t Handle = 0;
    FInfoSize = GetFileVersionInfoSize(FileName, Handle);
    if (FInfoSize == 0) throw EVersionInfo();
    FInfo = std::make_unique<uint8_t[]>(FInfoSize);
    if (!GetFileVersionInfo(FileName, Handle, FInfoSize, FInfo.get())) throw EVersionInfo();
    if (!VerQueryValue(FInfo.get(), "\\VarFileInfo\\Translation", FValue, FValueLength) || FValueLength < 4)
        throw EVersionInfo();
    const auto* Words = static_cast<const uint8_t*>(FValue);
    // Only the first translation is used.
    FLanguage = Hex4(uint16_t(Words[0] | Words[1] << 8));
    // Both words are stored low byte first: the bytes 11 04 B0 04 give the language "0411" and the
    // code page "04B0".
    FCodePage = Hex4(uint16_t(Words[2] | Words[3] << 8));
}

std::string TVersionInfo::QueryValue(const std::string& Path)
{
    if (!VerQueryValue(FInfo.get(), Path, FValue, FValueLength)) throw EVersionInfo();
    if (FValueLength == 0) return {};
    const auto* Text = static_cast<const char*>(FValue);
    // The length bounds the search for a zero, so a value without one is not read past its end.
    return TrimBlanks(std::string(Text, strnlen(Text, FValueLength)));
}

std::string TVersionInfo::QueryString(const std::string& Name)
{
    return QueryValue("\\StringFileInfo\\" + FLanguage + FCodePage + "\\" + Name);
}

std::string TVersionInfo::GetMajorVersion()
{
    return GetVersionPart(GetFileVersion(), 0);
}

std::string TVersionInfo::GetMinorVersion()
{
    return GetVersionPart(GetFileVersion(), 1);
}

std::string TVersionInfo::GetReleaseNumber()
{
    return GetVersionPart(GetFileVersion(), 2);
}

std::string TVersionInfo::GetBuildNumber()
{
    return GetVersionPart(GetFileVersion(), 3);
}

std::string GetVersionPart(const std::string& Version, int Index)
{
    Assert(Index >= 0 && Index <= 3, "GetVersionPart: Index out of range");
    constexpr size_t PartLength = 10;
    std::string Parts[4];
    size_t Current = 0;
    for (char C : Version) {
        // Dots past the third only raise the counter, so in "1.2.3.4.5" the 5 is dropped, while
        // "1.2" leaves parts 2 and 3 empty. The limit of 10 applies before trimming, so leading
        // blanks count towards it.
        if (C == '.')
            ++Current;
        else if (Current < 4 && Parts[Current].size() < PartLength)
            Parts[Current] += C;
    }
    return TrimBlanks(Parts[Index]);
}

}  // namespace zintaro
