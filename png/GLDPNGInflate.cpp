// PNG decoder: the inflater of the image data, through zlib or ISA-L. zlib's outcome on
// damaged data is the decoder's; ISA-L only has to tell clean data from the rest.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef ZINTARO_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include "GLDPNG.h"
#include "GLDPNGShared.h"

namespace zintaro {

using namespace pngshared;

namespace {

// Compressed data gathered from small IDAT chunks for one call of the inflater: each call
// costs a copy of the inflater's 32 KiB window besides its work.
constexpr int32_t InflaterBufSize = 64 * 1024;
// Starting and stopping the worker costs 50-150 us, which a decode below this may not win
// back: with the other processor free the worker gains from about 400 KiB of data, while it
// is busy with other work it gains nothing at any size (measured on 2 processors).
constexpr int64_t DefaultRowWorkerThreshold = 1024 * 1024;

#ifdef ZINTARO_ISAL
constexpr TInflateEngine BuiltDefault = TInflateEngine::IsaL;
// ISA-L writes straight into the output when it is given room for at least its history;
// with less it decodes ahead into a buffer of its own and copies out of that.
constexpr int32_t IsalRoom = 256 * 1024;
// The vector filters read a few bytes past the end of a row.
constexpr int32_t WindowSlack = 16;
// A region of the window: large enough that the worker is nearly always done with the rows
// of the other region when ISA-L is to fill it again. Regions of 2 MiB let the inflating
// thread run further ahead of a worker that is slow for a while than 512 KiB did (palette
// decodes 17.1-17.9 ms against 20.6-21.2 ms when the worker was slow, RGBA 116.6-121.6 ms
// against 122.8-125.4 ms); 256 KiB was slower still. Only the pages written are taken.
constexpr int64_t RegionMinBytes = 2 * 1024 * 1024;
#else
constexpr TInflateEngine BuiltDefault = TInflateEngine::ZLib;
#endif

std::atomic<TInflateEngine> CurrentEngine{BuiltDefault};
std::atomic<int64_t> RowWorkerThreshold{DefaultRowWorkerThreshold};

int ZLibRead(TGLDInflater& Inflater, uint8_t* Buffer, int32_t Count)
{
    z_stream& Z = Inflater.ZStream;
    Z.next_out = Buffer;
    Z.avail_out = uInt(Count);
    int Result = Z_OK;
    while (Z.avail_out > 0) {
        // The compressed data ended before the row did.
        if (Inflater.StreamEnded) return Z_DATA_ERROR;
        if (Inflater.AvailIn == 0) {
            int Refill = Inflater.Refill(Inflater);
            if (Refill != 0) return Refill;
        }
        Z.next_in = const_cast<Bytef*>(Inflater.NextIn);
        Z.avail_in = Inflater.AvailIn;
        Result = inflate(&Z, Z_NO_FLUSH);
        Inflater.NextIn = Z.next_in;
        Inflater.AvailIn = Z.avail_in;
        // Anything else (a preset dictionary asked for, say) would be answered the same way
        // on every further call: it ends the data.
        if (Result != Z_OK && Result != Z_STREAM_END) return Result < 0 ? Result : Z_DATA_ERROR;
        if (Result == Z_STREAM_END) Inflater.StreamEnded = true;
    }
    return Result;
}

int ZLibFinish(TGLDInflater& Inflater)
{
    // zlib compares the checksum once it has read it, which can be after the last row when
    // the stream's end sits in a later IDAT chunk. No output room is given: surplus data
    // (zlib then asks for room) is left unread, as is a stream that ends without its end.
    // zlib reads on through block ends, block headers and the checksum with no room, so
    // damage there is found; damage behind surplus data is not.
    z_stream& Z = Inflater.ZStream;
    uint8_t Unused;
    while (!Inflater.StreamEnded) {
        if (Inflater.AvailIn == 0 && Inflater.Refill(Inflater) != 0) return 0;
        Z.next_in = const_cast<Bytef*>(Inflater.NextIn);
        Z.avail_in = Inflater.AvailIn;
        Z.next_out = &Unused;
        Z.avail_out = 0;
        int Result = inflate(&Z, Z_NO_FLUSH);
        Inflater.NextIn = Z.next_in;
        Inflater.AvailIn = Z.avail_in;
        if (Result == Z_STREAM_END)
            Inflater.StreamEnded = true;
        else if (Result == Z_BUF_ERROR)
            return 0;
        else if (Result != Z_OK)
            return Result < 0 ? Result : Z_DATA_ERROR;
    }
    return 0;
}

#ifdef ZINTARO_ISAL
int32_t RegionStart(const TGLDInflater& Inflater, int32_t Region)
{
    return Region * (Inflater.RegionSize + WindowSlack);
}

// Moves the bytes not yet handed out to the start of the other region, once the worker is
// done with the rows there and with the first row of this region (its row above lies there).
void IsalNextRegion(TGLDInflater& Inflater)
{
    if (Inflater.Pipe) Inflater.Pipe->WaitDone(std::min(Inflater.RegionFirstRow + 1, Inflater.RowsOut));
    const int32_t To = RegionStart(Inflater, 1 - Inflater.Region);
    const int32_t Unread = Inflater.WindowEnd - Inflater.WindowStart;
    std::memcpy(Inflater.Window + To, Inflater.Window + Inflater.WindowStart, size_t(Unread));
    Inflater.Region = 1 - Inflater.Region;
    Inflater.RegionFirstRow = Inflater.RowsOut;
    Inflater.WindowStart = To;
    Inflater.WindowEnd = To + Unread;
}

// One call of isal_inflate into the window: 0, or the refill's failure when the input is
// used up. ISA-L's errors are kept in Inflater.Error; the rows before them can still be
// taken.
int IsalStep(TGLDInflater& Inflater)
{
    // Data that still fits where ISA-L writes is written there, even with less room than
    // it likes.
    int32_t Room = RegionStart(Inflater, Inflater.Region) + Inflater.RegionSize - Inflater.WindowEnd;
    if (Room < IsalRoom && Inflater.Regions > 1 && Inflater.DataSize + 1 - Inflater.DataOut > Room) {
        IsalNextRegion(Inflater);
        Room = RegionStart(Inflater, Inflater.Region) + Inflater.RegionSize - Inflater.WindowEnd;
    }
    if (Room == 0) {
        Inflater.Error = ISAL_INVALID_BLOCK;  // more data than the image holds
        return 0;
    }
    // A stream cut short leaves ISA-L waiting for input without having finished.
    if (Inflater.AvailIn == 0 && Inflater.NeedInput) {
        int Refill = Inflater.Refill(Inflater);
        if (Refill != 0) return Refill;
    }
    // zlib takes windows of up to 32 KiB, ISA-L any: a larger one is refused here.
    if (!Inflater.HeaderChecked) {
        Inflater.HeaderChecked = true;
        if ((Inflater.NextIn[0] >> 4) > 7) {
            Inflater.Error = ISAL_INVALID_WRAPPER;
            return 0;
        }
    }
    inflate_state& S = *Inflater.Isal;
    uint8_t* Out = Inflater.Window + Inflater.WindowEnd;
    S.next_in = const_cast<uint8_t*>(Inflater.NextIn);
    S.avail_in = Inflater.AvailIn;
    S.next_out = Out;
    S.avail_out = uint32_t(Room);
    const int Result = isal_inflate(&S);
    const int32_t Written = int32_t(S.next_out - Out);
    const bool Progress = Written > 0 || S.avail_in != Inflater.AvailIn;
    Inflater.WindowEnd += Written;
    Inflater.DataOut += Written;
    Inflater.NextIn = S.next_in;
    Inflater.AvailIn = S.avail_in;
    // A preset dictionary asked for ends the data like any damage.
    if (Result != ISAL_DECOMP_OK)
        Inflater.Error = Result;
    else if (S.block_state == ISAL_BLOCK_FINISH)
        Inflater.StreamEnded = true;  // the checksum was compared and found right
    else if (!Progress && Inflater.AvailIn > 0)
        Inflater.Error = ISAL_INVALID_BLOCK;  // input that can never be taken
    // Room left over means the input was used up.
    Inflater.NeedInput = S.avail_out > 0;
    return 0;
}

// A row is handed out once the bytes that the worker may read past its end are written as
// well, or once ISA-L writes no more behind it (the data ended, or the region is full).
int IsalRow(TGLDInflater& Inflater)
{
    const int32_t Need = Inflater.RowBytes;
    for (;;) {
        if (Inflater.Error) return Z_DATA_ERROR;  // damaged data
        const int32_t Have = Inflater.WindowEnd - Inflater.WindowStart;
        const int32_t RegionEnd = RegionStart(Inflater, Inflater.Region) + Inflater.RegionSize;
        if (Have >= Need &&
            (Have >= Need + WindowSlack || Inflater.StreamEnded || Inflater.WindowEnd == RegionEnd))
            break;
        if (Inflater.StreamEnded) return Z_DATA_ERROR;  // the data ended before the row did
        // Fails once the input has ended; no refill is tried after that, as the chunk walk
        // has moved on.
        const int Result = IsalStep(Inflater);
        if (Result != 0) return Result;
    }
    Inflater.CurRow = Inflater.Window + Inflater.WindowStart;
    Inflater.WindowStart += Need;
    ++Inflater.RowsOut;
    return 0;
}

int IsalFinish(TGLDInflater& Inflater)
{
    while (!Inflater.StreamEnded) {
        if (Inflater.Error || Inflater.DataOut > Inflater.DataSize) return Z_DATA_ERROR;
        int Result = IsalStep(Inflater);
        if (Result != 0) return Result;
    }
    return Inflater.DataOut == Inflater.DataSize ? 0 : Z_DATA_ERROR;
}
#endif

}  // namespace

bool HasInflateEngine(TInflateEngine Engine)
{
#ifdef ZINTARO_ISAL
    return Engine == TInflateEngine::ZLib || Engine == TInflateEngine::IsaL;
#else
    return Engine == TInflateEngine::ZLib;
#endif
}

TInflateEngine GetInflateEngine()
{
    return CurrentEngine.load(std::memory_order_relaxed);
}

void SetInflateEngine(TInflateEngine Engine)
{
    if (HasInflateEngine(Engine)) CurrentEngine.store(Engine, std::memory_order_relaxed);
}

int64_t GetRowWorkerThreshold()
{
    return RowWorkerThreshold.load(std::memory_order_relaxed);
}

void SetRowWorkerThreshold(int64_t Bytes)
{
    RowWorkerThreshold.store(Bytes, std::memory_order_relaxed);
}

int TGLDPNGReadStream::InflaterInit(TGLDInflater& Inflater, TInflateEngine Engine)
{
    if (Inflater.InBuf) InflaterEnd(Inflater);
    Inflater.Engine = Engine;
    // No larger than what is left of the file: small files are common.
    const TGLDPNGReadStream& R = *Inflater.Owner;
    const int32_t BufSize = int32_t(std::clamp<int64_t>(R.FDataSize - R.FPosition, 1, InflaterBufSize));
    Inflater.InBuf = static_cast<uint8_t*>(std::malloc(size_t(BufSize)));
    if (!Inflater.InBuf) return -1;
    Inflater.InBufSize = BufSize;
    InflaterReset(Inflater);
#ifdef ZINTARO_ISAL
    if (Inflater.Engine == TInflateEngine::IsaL) {
        Inflater.Isal = static_cast<inflate_state*>(std::malloc(sizeof(inflate_state)));
        if (!Inflater.Isal) return -1;
        isal_inflate_init(Inflater.Isal);
        Inflater.Isal->crc_flag = ISAL_ZLIB;
        return 0;
    }
#endif
    Inflater.ZStream = z_stream{};
    Inflater.ZStream.zalloc = ZAlloc;
    Inflater.ZStream.zfree = ZFree;
    if (inflateInit(&Inflater.ZStream) != Z_OK) return -1;
    return 0;
}

bool TGLDPNGReadStream::InflaterSetRows(TGLDInflater& Inflater, int32_t MaxRowBytes, int64_t DataSize)
{
    Inflater.DataSize = DataSize;
    Inflater.PrevRow = Inflater.RowBuf[1];  // no row read yet
#ifdef ZINTARO_ISAL
    if (Inflater.Engine == TInflateEngine::IsaL) {
        // Two regions, each with room for a row not yet complete (and the bytes read past
        // it) and for ISA-L; or one with all the data of a smaller image and a byte to tell
        // data beyond it. Each region is followed by bytes that only the filters read.
        const int64_t Half = std::max<int64_t>(RegionMinBytes, int64_t(MaxRowBytes) + WindowSlack + IsalRoom);
        const bool One = DataSize + 1 <= 2 * Half;
        const int64_t Size = One ? DataSize + 1 : Half;
        Inflater.Regions = One ? 1 : 2;
        if (Inflater.Regions * (Size + WindowSlack) > INT32_MAX) return false;
        Inflater.RegionSize = int32_t(Size);
        Inflater.Window =
            static_cast<uint8_t*>(std::malloc(size_t(Inflater.Regions) * size_t(Size + WindowSlack)));
        if (!Inflater.Window) return false;
        for (int32_t R = 0; R < Inflater.Regions; ++R)
            std::memset(Inflater.Window + RegionStart(Inflater, R) + Size, 0, WindowSlack);
    }
#else
    (void)MaxRowBytes;
#endif
    return true;
}

void TGLDPNGReadStream::InflaterReset(TGLDInflater& Inflater)
{
    if (Inflater.ZStream.state) inflateReset(&Inflater.ZStream);
#ifdef ZINTARO_ISAL
    if (Inflater.Isal) {
        isal_inflate_reset(Inflater.Isal);
        Inflater.Isal->crc_flag = ISAL_ZLIB;
    }
#endif
    Inflater.NextIn = Inflater.InBuf;
    Inflater.AvailIn = 0;
    Inflater.StreamEnded = false;
    Inflater.WindowStart = Inflater.WindowEnd = 0;
    Inflater.Region = 0;
    Inflater.RowsOut = Inflater.RegionFirstRow = 0;
    Inflater.DataOut = 0;
    Inflater.Error = 0;
    Inflater.NeedInput = true;
    Inflater.HeaderChecked = false;
}

void TGLDPNGReadStream::InflaterEnd(TGLDInflater& Inflater)
{
    std::free(Inflater.InBuf);
    Inflater.InBuf = nullptr;
    Inflater.InBufSize = 0;
    if (Inflater.ZStream.state) inflateEnd(&Inflater.ZStream);
    std::free(Inflater.Isal);
    Inflater.Isal = nullptr;
    std::free(Inflater.Window);
    Inflater.Window = nullptr;
    Inflater.RegionSize = Inflater.Regions = 0;
    Inflater.Pipe = nullptr;
}

void TGLDPNGReadStream::InflaterStartPass(TGLDInflater& Inflater, int32_t RowBytes)
{
    Inflater.RowBytes = RowBytes;
    // ISA-L's rows lie in the window: the zeros stay as they were made, and a worker may
    // still read them as the row above the last pass's first row.
    if (Inflater.Engine != TInflateEngine::IsaL) std::memset(Inflater.RowBuf[1], 0, size_t(RowBytes));
    Inflater.PrevRow = Inflater.RowBuf[1];
}

int TGLDPNGReadStream::InflaterRow(TGLDInflater& Inflater)
{
    int Result;
#ifdef ZINTARO_ISAL
    if (Inflater.Engine == TInflateEngine::IsaL) {
        Result = IsalRow(Inflater);
    } else
#endif
    {
        Inflater.CurRow = Inflater.PrevRow == Inflater.RowBuf[0] ? Inflater.RowBuf[1] : Inflater.RowBuf[0];
        Result = ZLibRead(Inflater, Inflater.CurRow, Inflater.RowBytes);
    }
    if (Result < 0) return Result;
    return Inflater.CurRow[0] > 4 ? -1 : 0;
}

int TGLDPNGReadStream::InflaterFinish(TGLDInflater& Inflater)
{
#ifdef ZINTARO_ISAL
    if (Inflater.Engine == TInflateEngine::IsaL) return IsalFinish(Inflater);
#endif
    return ZLibFinish(Inflater);
}

}  // namespace zintaro
