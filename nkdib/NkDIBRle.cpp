// Run-length codecs of 8- and 4-bit DIBs (BI_RLE8, BI_RLE4).
#include <algorithm>
#include <cstring>
#include <vector>

#include "NkDIB.h"
#include "NkDIBInternal.h"

namespace zintaro {

using namespace nkdib;

namespace {

// DecodeRle serves both depths; this holds what differs between them. One message per kind of code
// tells from the error which code broke the rules.
struct TRleDecoding {
    int BitCount;
    uint32_t Compression;
    const char* BadType;
    const char* BadEndOfLine;
    const char* BadDelta;
    const char* BadAbsolute;
    const char* BadRun;
    const char* Truncated;
};

const TRleDecoding Rle8Decoding = {8,
                                   BI_RLE8,
                                   "Convert8BitRLETo8BitRGB: Invalid Bitcount & Compression Combination",
                                   "Convert8BitRLETo8BitRGB: Bad RLE Data 1",
                                   "Convert8BitRLETo8BitRGB: Bad RLE Data 2",
                                   "Convert8BitRLETo8BitRGB: Bad RLE Data 3",
                                   "Convert8BitRLETo8BitRGB: Bad RLE Data 4",
                                   "Convert8BitRLETo8BitRGB: Unexpected End of RLE Data"};

const TRleDecoding Rle4Decoding = {4,
                                   BI_RLE4,
                                   "Convert4BitRLETo4BitRGB: Invalid Bitcount & Compression Combination",
                                   "Convert4BitRLETo4BitRGB: Bad RLE Data 5",
                                   "Convert4BitRLETo4BitRGB: Bad RLE Data 6",
                                   "Convert4BitRLETo4BitRGB: Bad RLE Data 7",
                                   "Convert4BitRLETo4BitRGB: Bad RLE Data 8",
                                   "Convert4BitRLETo4BitRGB: Unexpected End of RLE Data"};

// Every code is checked against the image before anything is written, and no byte past
// BitsSize is read: data that ends before its end-of-bitmap code is an error.
void DecodeRle(const TRleDecoding& R, const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO)
{
    if (Source.Header.biBitCount != R.BitCount || Source.Header.biCompression != R.Compression)
        throw ENkDIBBadDIBType(R.BadType);
    // Decoding ends only at an end-of-bitmap code or by an exception. Pixels skipped by a delta or
    // an early end of line are not written here, so they keep what the buffer held on entry.
    BuildDestination(Source, Dest, R.BitCount, UseFMO, [&](TNkDIBInfos& d) {
        const uint8_t* data = Source.Bits;
        const size_t size = Source.BitsSize > 0 ? size_t(Source.BitsSize) : 0;
        const bool rle8 = R.BitCount == 8;
        const int width = Source.Header.biWidth, rows = AbsHeight(Source.Header);
        // The 4-bit codes may fill the unused low half of a row's last byte.
        // In 64 bits: the widest 4-bit rows round up past the int range.
        const int64_t limit = rle8 ? width : (int64_t(width) + 1) / 2 * 2;
        const size_t stride = size_t(RowStride(width, R.BitCount));
        // x <= limit holds after every code. It is 64-bit so that x + n cannot overflow when the
        // width is close to the int range.
        int64_t x = 0;
        int y = 0;
        size_t pos = 0;
        // X < limit, so within int.
        auto put = [&](int64_t X, int Index) {
            uint8_t* row = d.Bits + size_t(y) * stride;
            if (rle8)
                row[X] = uint8_t(Index);
            else
                PutIndex4(row, int(X), Index);
        };
        // pos never exceeds size, because each advance follows a need() or is cut by std::min;
        // otherwise this unsigned subtraction would wrap and let reads run past the data.
        auto need = [&](size_t Count) {
            if (size - pos < Count) throw ENkDIBInvalidDIB(R.Truncated);
        };
        for (;;) {
            need(2);
            const int n = data[pos], v = data[pos + 1];
            pos += 2;
            if (n > 0) {  // encoded run
                // With 4 bits and width 5 the limit is 6: a run of 6 from x = 0 passes, a run of 7
                // is refused before any of its pixels is written.
                if (x + n > limit || y >= rows) throw ENkDIBInvalidDIB(R.BadRun);
                // A 4-bit run alternates the two halves of v, high half first: n = 5 and v = 0x12
                // give 1, 2, 1, 2, 1.
                for (int k = 0; k < n; ++k) put(x + k, rle8 ? v : (k & 1 ? v & 0x0F : v >> 4));
                x += n;
            } else if (v == 0) {  // end of line; one after the last row is allowed
                x = 0;
                // Once y equals rows, codes that carry pixels fail their row check and a further
                // end of line fails here, while end of bitmap still passes.
                if (++y > rows) throw ENkDIBInvalidDIB(R.BadEndOfLine);
            } else if (v == 1) {  // end of bitmap
                return;
            } else if (v == 2) {  // delta
                need(2);
                // Both offsets are unsigned bytes, so a delta moves only forward. The position is
                // checked after the move; x = limit or y = rows is accepted because nothing is
                // written yet.
                x += data[pos];
                y += data[pos + 1];
                pos += 2;
                if (x > limit || y > rows) throw ENkDIBInvalidDIB(R.BadDelta);
            } else {  // absolute run of v pixels, padded to 16 bits
                if (x + v > limit || y >= rows) throw ENkDIBInvalidDIB(R.BadAbsolute);
                // Only the bytes that hold pixels are demanded, not the pad: v = 5 in 4 bits needs
                // 3 bytes, although the advance below is 4.
                need(rle8 ? size_t(v) : size_t(v + 1) / 2);
                const uint8_t* p = data + pos;
                for (int k = 0; k < v; ++k)
                    put(x + k, rle8 ? p[k] : (k & 1 ? p[k >> 1] & 0x0F : p[k >> 1] >> 4));
                x += v;
                const size_t advance = rle8 ? size_t((v + 1) / 2) * 2 : size_t((v * 4 + 15) / 16) * 2;
                // A missing pad byte at the very end shows as missing data at the next code.
                pos = std::min(pos + advance, size);
            }
        }
    });
}

struct TRleEncoding {
    int BitCount;
    uint32_t Compression;
    int PixelsPerUnit;     // a unit is one byte of the line
    int MaxUnits;          // longest run or literal, in units
    // After a zero byte, counts 0 to 2 mean end of line, end of bitmap and delta, so a literal
    // needs at least 3 pixels. Two 4-bit units give 3 or 4, even when an odd width cuts the last;
    // one unit would not do.
    int MinAbsoluteUnits;  // shorter literals are written as runs of one unit
    const char* BadType;
    const char* Failed;
    const char* WriteAbsoluteError;
};

const TRleEncoding Rle8Encoding = {8,
                                   BI_RLE8,
                                   1,
                                   255,
                                   3,
                                   "Convert8BitRGBTo8BitRLE: Invalid Bitcount & Compression Combination",
                                   "Convert8BitRGBTo8BitRLE: Compression Failed",
                                   "Convert8BitRGBTo8BitRLE: WriteAbsolute Error"};

const TRleEncoding Rle4Encoding = {4,
                                   BI_RLE4,
                                   2,
                                   127,
                                   2,
                                   "Convert4BitRGBTo4BitRLE: Invalid Bitcount & Compression Combination",
                                   "Convert4BitRGBTo4BitRLE: Compression Failed",
                                   "Convert4BitRGBTo4BitRLE: WriteAbsolute Error"};

// Writes codes into a buffer of the uncompressed size; a write without its free room
// fails, so the encoding never grows beyond the uncompressed bits.
class TRleWriter {
public:
    TRleWriter(const TRleEncoding& E, size_t Capacity) : FEnc(E), FBuffer(Capacity) {}

    void StartLine(int Pixels) { FPixelsLeft = Pixels; }

    void WriteRun(int Units, uint8_t Value)
    {
        // Two bytes for the code and four kept free for an end of line and the end of bitmap, so
        // closing the line and the image right after it cannot fail.
        Need(6);
        Put(uint8_t(TakePixels(Units)));
        Put(Value);
    }

    void WriteAbsolute(const uint8_t* Units, int Count)
    {
        Assert(Count > 0, FEnc.WriteAbsoluteError);
        // Two bytes of code, the literal rounded up to 16 bits, and the same four in reserve: 3
        // units ask for 4 + 6 = 10.
        Need(size_t((Count + 1) / 2) * 2 + 6);
        if (Count < FEnc.MinAbsoluteUnits) {
            for (int i = 0; i < Count; ++i) WriteRun(1, Units[i]);
            return;
        }
        Put(0);
        Put(uint8_t(TakePixels(Count)));
        for (int i = 0; i < Count; ++i) Put(Units[i]);
        if (Count & 1) Put(0);
    }

    void WriteEndOfLine()
    {
        Need(4);
        Put(0);
        Put(0);
    }

    void WriteEndOfBitmap()
    {
        Need(2);
        Put(0);
        Put(1);
    }

    const uint8_t* Data() const { return FBuffer.data(); }
    size_t Size() const { return FPos; }

private:
    void Need(size_t Count)
    {
        if (FBuffer.size() - FPos < Count) throw ENkDIBCompressionFailed(FEnc.Failed);
    }
    void Put(uint8_t B) { FBuffer[FPos++] = B; }
    // The pixels of Units units, cut to what is left of the line.
    int TakePixels(int Units)
    {
        // In 4 bits a line of 5 pixels has 3 units; a run of all 3 is counted as 5, not 6, so the
        // pad half byte is not coded as a pixel.
        const int pixels = std::min(Units * FEnc.PixelsPerUnit, FPixelsLeft);
        FPixelsLeft -= pixels;
        return pixels;
    }

    const TRleEncoding& FEnc;
    std::vector<uint8_t> FBuffer;
    size_t FPos = 0;
    int FPixelsLeft = 0;
};

// Splits one line into runs and literals with a small state machine. A literal is held in pending
// until a repeat, the length limit or the line's end settles it. The bytes 1 2 3 3 3 4 give the
// literal 1 2, a run of three 3s, a run of one 4 and the end of line.
void EncodeLine(const TRleEncoding& E, TRleWriter& W, const uint8_t* Line, int Units)
{
    enum { Empty, One, Run, Literal } state = Empty;
    uint8_t pending[255];
    int count = 0;  // pending units, or the run length in state Run
    uint8_t runValue = 0;
    for (int i = 0; i < Units; ++i) {
        const uint8_t b = Line[i];
        switch (state) {
            case Empty:
                pending[0] = b;
                count = 1;
                state = One;
                break;
            case One:
                if (b == pending[0]) {
                    runValue = b;
                    count = 2;
                    state = Run;
                } else {
                    pending[count++] = b;
                    state = Literal;
                }
                break;
            case Run:
                // A full run is written and the same byte starts anew: 256 equal bytes in 8 bits
                // become a run of 255 and a run of 1.
                if (b == runValue && count < E.MaxUnits) {
                    ++count;
                } else {
                    W.WriteRun(count, runValue);
                    pending[0] = b;
                    count = 1;
                    state = One;
                }
                break;
            case Literal:
                // count is at least 2 in this state, so count - 1 leaves one unit or more, as
                // WriteAbsolute's assertion demands.
                if (b == pending[count - 1]) {
                    // The repeated byte starts a run.
                    W.WriteAbsolute(pending, count - 1);
                    runValue = b;
                    count = 2;
                    state = Run;
                } else if (count < E.MaxUnits) {
                    pending[count++] = b;
                } else {
                    W.WriteAbsolute(pending, count);
                    pending[0] = b;
                    count = 1;
                    state = One;
                }
                break;
        }
    }
    switch (state) {
        case Empty:
            break;
        case One:
            W.WriteRun(1, pending[0]);
            break;
        case Run:
            W.WriteRun(count, runValue);
            break;
        case Literal:
            W.WriteAbsolute(pending, count);
            break;
    }
    W.WriteEndOfLine();
}

// Encodes everything into the writer first. If the codes do not fit, the exception comes before
// any memory is taken for the result, and Dest is unchanged.
void EncodeRle(const TRleEncoding& E, const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO)
{
    if (Source.Header.biBitCount != E.BitCount || Source.Header.biCompression != BI_RGB)
        throw ENkDIBBadDIBType(E.BadType);
    const int width = Source.Header.biWidth, rows = AbsHeight(Source.Header);
    const size_t stride = size_t(RowStride(width, E.BitCount));
    const int units = int((int64_t(width) + E.PixelsPerUnit - 1) / E.PixelsPerUnit);
    TRleWriter w(E, stride * size_t(rows));
    // Bottom row first: memory order for a positive height, reversed for a top-down image.
    const bool topDown = Source.Header.biHeight < 0;
    for (int r = 0; r < rows; ++r) {
        const int y = topDown ? rows - 1 - r : r;
        w.StartLine(width);
        EncodeLine(E, w, Source.Bits + size_t(y) * stride, units);
    }
    w.WriteEndOfBitmap();

    // The copy brings the palette and the resolution, but also Source's handle and bits; GetMemory
    // must replace those two before the memcpy, or it would write over Source.
    TNkDIBInfos d = Source;
    GetMemory(int32_t(w.Size()), d.MappingHandle, d.Bits, UseFMO);
    std::memcpy(d.Bits, w.Data(), w.Size());
    d.BitsSize = int32_t(w.Size());
    // Rows were coded bottom first, so the height is positive even for a top-down source.
    d.Header.biHeight = rows;
    d.Header.biBitCount = uint16_t(E.BitCount);
    d.Header.biCompression = E.Compression;
    d.Header.biSizeImage = uint32_t(w.Size());
    Dest = d;
}

}  // namespace

void Convert8BitRLETo8BitRGB(const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO)
{
    DecodeRle(Rle8Decoding, Source, Dest, UseFMO);
}

void Convert4BitRLETo4BitRGB(const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO)
{
    DecodeRle(Rle4Decoding, Source, Dest, UseFMO);
}

void Convert8BitRGBTo8BitRLE(const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO)
{
    EncodeRle(Rle8Encoding, Source, Dest, UseFMO);
}

void Convert4BitRGBTo4BitRLE(const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO)
{
    EncodeRle(Rle4Encoding, Source, Dest, UseFMO);
}

}  // namespace zintaro
