// Base of the image encoders: the output buffer and big-endian writes.
#include <cstdlib>
#include <cstring>

#include "GLDStream.h"

namespace zintaro {

namespace {
constexpr int64_t OutBufferSize = 65536;
// The buffer is written out before it would pass this many bytes.
constexpr int64_t OutBufferLimit = 65535;
// Blocks of this size or more go straight to the stream.
constexpr int64_t BypassSize = 65520;
}  // namespace

TGLDCustomWriteStream::TGLDCustomWriteStream() : TGLDCustomStream(false)
{
    FOutBuffer = static_cast<uint8_t*>(std::malloc(OutBufferSize));
    if (!FOutBuffer) throw EOutOfMemory(Tr(SOutOfMemory));
    FOutNext = FOutBuffer;
}

TGLDCustomWriteStream::~TGLDCustomWriteStream()
{
    std::free(FOutBuffer);
}

void TGLDCustomWriteStream::SaveToStream(TGraphic* Bitmap, TStream* Stream)
{
    auto* Source = dynamic_cast<TBitmap*>(Bitmap);
    if (!Source) throw EInvalidGraphic("SaveToStream: Not Used GraphicClass");
    FBitmap = Source;
    FStream = Stream;
    FOutCount = 0;
    FOutNext = FOutBuffer;
    FWritten = 0;
    FStop = false;
    try {
        SaveStream();
    } catch (...) {
        // The stream keeps what was written before the failure, as far as it takes it.
        try {
            FlushOutput();
        } catch (...) {
        }
        throw;
    }
    FlushOutput();
}

void TGLDCustomWriteStream::FlushOutput()
{
    int64_t Count = FOutCount;
    FOutCount = 0;
    FOutNext = FOutBuffer;
    if (Count > 0) {
        FStream->WriteBuffer(FOutBuffer, Count);
        FWritten += Count;
    }
}

void TGLDCustomWriteStream::WriteLong(uint32_t Value)
{
    if (FStop) return;
    if (FOutCount + 4 > OutBufferLimit) FlushOutput();
    FOutNext[0] = uint8_t(Value >> 24);
    FOutNext[1] = uint8_t(Value >> 16);
    FOutNext[2] = uint8_t(Value >> 8);
    FOutNext[3] = uint8_t(Value);
    FOutNext += 4;
    FOutCount += 4;
}

void TGLDCustomWriteStream::WriteData(const void* Buffer, int64_t Count)
{
    if (FStop) return;
    if (Count <= 0) {
        FStop = true;
        return;
    }
    if (Count < BypassSize) {
        if (FOutCount + Count > OutBufferLimit) FlushOutput();
        std::memcpy(FOutNext, Buffer, size_t(Count));
        FOutNext += Count;
        FOutCount += Count;
        return;
    }
    FlushOutput();
    FStream->WriteBuffer(Buffer, Count);
    FWritten += Count;
}

}  // namespace zintaro
