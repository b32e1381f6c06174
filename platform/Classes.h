// Root object classes, events and streams.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "SysUtils.h"

namespace zintaro {

class TObject {
public:
    virtual ~TObject() = default;
    // Name used in messages (the platform's class name, "TBitmap", "TNkDIB", ...).
    virtual std::string ClassName() const { return "TObject"; }
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

class TPersistent : public TObject {
public:
    std::string ClassName() const override { return "TPersistent"; }
    // Source->AssignTo(this); a null Source or one that cannot assign itself raises
    // EConvertError.
    virtual void Assign(TPersistent* Source);

protected:
    friend class TPersistentAccess;
    virtual void AssignTo(TPersistent* Dest);
    [[noreturn]] void AssignError(TPersistent* Source);

public:
    // Lets a class call another object's AssignTo (C++ protected access is per class).
    static void CallAssignTo(TPersistent* Source, TPersistent* Dest) { Source->AssignTo(Dest); }
};

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream : public TObject {
public:
    std::string ClassName() const override { return "TStream"; }
    // Reads up to Count bytes; returns how many were read.
    virtual int64_t Read(void* Buffer, int64_t Count) = 0;
    virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
    // Returns the new position; a failed seek raises EStreamError.
    virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;

    // Exactly Count bytes or EReadError ("ストリームの読み込みエラー").
    void ReadBuffer(void* Buffer, int64_t Count);
    // Exactly Count bytes or EWriteError ("ストリームへの書き込みエラー").
    void WriteBuffer(const void* Buffer, int64_t Count);
    // Copies Count bytes from Source (all of it from its start when Count is 0).
    int64_t CopyFrom(TStream* Source, int64_t Count);

    int64_t GetPosition() { return Seek(0, soCurrent); }
    void SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }
    virtual int64_t GetSize();
    virtual void SetSize(int64_t NewSize);
};

inline constexpr uint16_t fmCreate = 0xFFFF;
inline constexpr uint16_t fmOpenRead = 0x0000, fmOpenWrite = 0x0001, fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;

class TFileStream : public TStream {
public:
    // fmCreate makes a new file (or empties an existing one): EFCreateError
    // "ファイル %s を作成できません" on failure; otherwise opens: EFOpenError "ファイル %s は開けません".
    TFileStream(const std::string& FileName, uint16_t Mode);
    ~TFileStream() override;
    std::string ClassName() const override { return "TFileStream"; }
    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(int64_t NewSize) override;
    const std::string& FileName() const { return FFileName; }

private:
    int FHandle = -1;
    std::string FFileName;
};

// A growable buffer with direct access to its bytes.
class TMemoryStream : public TStream {
public:
    std::string ClassName() const override { return "TMemoryStream"; }
    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t GetSize() override { return int64_t(FSize); }
    void SetSize(int64_t NewSize) override;
    void* GetMemory() { return FData.data(); }
    const void* GetMemory() const { return FData.data(); }
    void Clear();
    void LoadFromStream(TStream* Stream);
    void LoadFromFile(const std::string& FileName);
    void SaveToStream(TStream* Stream);
    void SaveToFile(const std::string& FileName);

private:
    std::vector<uint8_t> FData;  // capacity; FSize bytes are valid
    size_t FSize = 0;
    size_t FPosition = 0;
};

}  // namespace zintaro
