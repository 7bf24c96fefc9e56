/*
 * Writes RGBA images as PNG, either plainly compressed or padded to an exact file size, and reads
 * back files of the same narrow form. encodeExact filters the scanlines, deflates a prefix of them
 * with a sync flush and stores the rest in uncompressed deflate blocks, searching for the split
 * point (plus up to four empty stored blocks) that makes the zlib stream hit the size
 * zlibTargetFor derives. assemble then cuts that stream into IDAT chunks to give exactly
 * targetBytes. Deflater copies let the search resume from checkpoints instead of recompressing
 * from the start. decode accepts only IHDR, consecutive IDATs and IEND, and reverses the filters.
 */
#include "png_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace art::png {
namespace {

const uint8_t kSignature[8] = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
constexpr size_t kChunkOverhead = 12; // length, type, CRC
// Signature 8, IHDR as 12 overhead plus 13 data, and an empty IEND of 12: 45 bytes in every file
// whatever the IDAT count.
constexpr size_t kFixedBytes = 8 + (kChunkOverhead + 13) + kChunkOverhead; // signature, IHDR, IEND
constexpr size_t kStoredBlockMax = 65535;
// One byte holding BFINAL and BTYPE 00 (the rest is padding, so the block must start on a byte
// boundary), then 2-byte LEN and 2-byte NLEN.
constexpr size_t kStoredBlockOverhead = 5; // header byte (byte-aligned), LEN, NLEN
constexpr size_t kZlibWrapperBytes = 2 + 4; // CMF/FLG header and Adler-32 trailer

// Big-endian, as PNG lengths, CRCs and the zlib Adler-32 trailer all require.
void put32 (std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back ((uint8_t) (v >> 24));
    out.push_back ((uint8_t) (v >> 16));
    out.push_back ((uint8_t) (v >> 8));
    out.push_back ((uint8_t) v);
}

uint32_t get32 (const uint8_t* p) { return (uint32_t) p[0] << 24 | (uint32_t) p[1] << 16 | (uint32_t) p[2] << 8 | p[3]; }

// The CRC covers the 4 type bytes and the data but not the length, so typeAt marks where the
// checksummed run starts; a zero size (IEND) writes length, type and CRC only.
void putChunk (std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size)
{
    put32 (out, (uint32_t) size);
    const size_t typeAt = out.size();
    out.insert (out.end(), type, type + 4);
    out.insert (out.end(), data, data + size);
    const uLong crc = crc32 (0L, out.data() + typeAt, (uInt) (4 + size));
    put32 (out, (uint32_t) crc);
}

// chunkBytes must be non-zero, or the loop never advances. Example: a 100 000-byte stream with
// chunkBytes 32768 gives 4 IDATs, three full and one of 1696 bytes. An empty stream gives no IDAT
// at all.
std::vector<uint8_t> assemble (int width, int height, const std::vector<uint8_t>& zlibStream, size_t chunkBytes, int* chunkCount)
{
    std::vector<uint8_t> out (kSignature, kSignature + 8);
    std::vector<uint8_t> ihdr;
    put32 (ihdr, (uint32_t) width);
    put32 (ihdr, (uint32_t) height);
    ihdr.push_back (8); // bit depth
    ihdr.push_back (6); // colour type: truecolour with alpha
    ihdr.push_back (0); // compression method
    ihdr.push_back (0); // filter method
    ihdr.push_back (0); // no interlace
    putChunk (out, "IHDR", ihdr.data(), ihdr.size());
    int chunks = 0;
    for (size_t at = 0; at < zlibStream.size(); at += chunkBytes, ++chunks)
        putChunk (out, "IDAT", zlibStream.data() + at, std::min (chunkBytes, zlibStream.size() - at));
    putChunk (out, "IEND", nullptr, 0);
    if (chunkCount != nullptr)
        *chunkCount = chunks;
    return out;
}

// The zlib header bytes for a compression level, as zlib itself writes them.
void putZlibHeader (std::vector<uint8_t>& out, int level, int strategy)
{
    const unsigned cmf = 0x78; // deflate, 32 KiB window
    unsigned levelFlags = 3;
    // Picks the FLEVEL field from level and strategy, so the header matches what zlib would write
    // for the same settings.
    if (strategy >= Z_HUFFMAN_ONLY || level < 2)
        levelFlags = 0;
    else if (level < 6)
        levelFlags = 1;
    else if (level == 6)
        levelFlags = 2;
    unsigned flg = levelFlags << 6;
    // FCHECK makes CMF*256+FLG a multiple of 31. Example: levelFlags 2 gives flg 128; 30848 % 31
    // is 3, so 28 is added and FLG becomes 156.
    flg += 31 - (cmf * 256 + flg) % 31;
    out.push_back ((uint8_t) cmf);
    out.push_back ((uint8_t) flg);
}

// Raw-deflate compressor that can be cloned mid-stream.
class Deflater
{
public:
    explicit Deflater (const Options& o)
    {
        std::memset (&stream, 0, sizeof stream);
        // Negative window bits give raw deflate with no zlib header or trailer; encodeExact writes
        // both itself so it can insert stored blocks before the Adler-32.
        if (deflateInit2 (&stream, o.level, Z_DEFLATED, -15, o.memLevel, o.strategy) != Z_OK)
            throw std::runtime_error ("deflateInit2 failed");
    }
    // Duplicates the whole compressor state, so a search can try several continuations from one
    // point without disturbing the original; the const_cast is needed because deflateCopy takes a
    // non-const source.
    Deflater (const Deflater& other)
    {
        std::memset (&stream, 0, sizeof stream);
        if (deflateCopy (&stream, const_cast<z_stream*> (&other.stream)) != Z_OK)
            throw std::runtime_error ("deflateCopy failed");
    }
    // Each object owns its zlib state and frees it in the destructor, so assignment would free one
    // state twice and leak the other.
    Deflater& operator= (const Deflater&) = delete;
    ~Deflater() { deflateEnd (&stream); }

    // Loops until the 64 KiB buffer comes back not full and all input is taken, so every byte the
    // flush mode calls for reaches out. Z_BUF_ERROR only means no progress was possible, e.g.
    // empty input with Z_NO_FLUSH, so it is not treated as failure.
    void feed (const uint8_t* data, size_t size, int flush, std::vector<uint8_t>& out)
    {
        uint8_t buffer[1 << 16];
        stream.next_in = const_cast<Bytef*> (data);
        stream.avail_in = (uInt) size;
        do
        {
            stream.next_out = buffer;
            stream.avail_out = sizeof buffer;
            const int rc = deflate (&stream, flush);
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                throw std::runtime_error ("deflate failed");
            out.insert (out.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0 || stream.avail_in != 0);
    }

private:
    z_stream stream;
};

size_t storedCost (size_t bytes)
{
    // Stored blocks hold at most 65535 bytes each, and zero bytes still need one empty final
    // block. Example: 70 000 bytes need 2 blocks, costing 70 010.
    const size_t blocks = bytes == 0 ? 1 : (bytes + kStoredBlockMax - 1) / kStoredBlockMax;
    return bytes + blocks * kStoredBlockOverhead;
}

// The zlib stream size for deflating raw[0, split) into `deflated` bytes
// (ending on a byte boundary after a sync flush) and storing the rest.
size_t streamSize (size_t deflated, size_t rawBytes, size_t split, int emptyBlocks)
{
    // Assumes the deflated part ends byte-aligned, so stored blocks can follow directly;
    // emptyBlocks adds 5 bytes each for padding blocks.
    return kZlibWrapperBytes + deflated + (size_t) emptyBlocks * kStoredBlockOverhead + storedCost (rawBytes - split);
}

// The zlib payload size that, split into IDAT chunks, gives a file of targetBytes.
size_t zlibTargetFor (size_t targetBytes, size_t chunkBytes)
{
    // For each IDAT count, z is what remains after fixed bytes and chunk overheads; it is accepted
    // only if assemble would split z into that many chunks. Example: target 100 000, chunkBytes
    // 65536: one chunk leaves 99 943 (needs 2), two chunks leave 99 931 (needs 2), so 99 931 is
    // returned.
    for (size_t chunks = 1; chunks * (kChunkOverhead + 1) + kFixedBytes <= targetBytes; ++chunks)
    {
        const size_t z = targetBytes - kFixedBytes - chunks * kChunkOverhead;
        if ((z + chunkBytes - 1) / chunkBytes == chunks)
            return z;
    }
    throw std::runtime_error ("no IDAT split gives the requested file size");
}

struct Candidate
{
    size_t split = 0;
    // -1 means no fallback with padding blocks has been recorded yet; 0 marks an exact hit.
    int emptyBlocks = -1;
    std::vector<uint8_t> deflated;
};

// Searches split points in [from, to] starting from a compressor positioned at `from`
// whose output so far is prefixBytes bytes not kept here, then `produced`. The stream size falls roughly linearly as the split
// moves on, so the range is cut into sixteenths until it is short enough to scan.
bool searchSplit (const Deflater& at, const std::vector<uint8_t>& produced, size_t from, size_t to,
                  const std::vector<uint8_t>& raw, size_t zlibTarget, size_t prefixBytes, Candidate& best)
{
    // Works on a copy so the checkpoint stays reusable; feeds raw[pos, split) and sync-flushes,
    // which ends the output on a byte boundary so a stored tail can follow.
    auto finish = [&] (const Deflater& state, const std::vector<uint8_t>& out, size_t pos, size_t split) {
        Deflater trial (state);
        std::vector<uint8_t> bytes = out;
        trial.feed (raw.data() + pos, split - pos, Z_SYNC_FLUSH, bytes);
        return bytes;
    };

    // Narrow ranges are scanned split by split, each finished afresh from the same checkpoint.
    if (to - from <= 64)
    {
        for (size_t split = from; split <= to; ++split)
        {
            std::vector<uint8_t> bytes = finish (at, produced, from, split);
            const size_t size = streamSize (prefixBytes + bytes.size(), raw.size(), split, 0);
            if (size == zlibTarget)
            {
                best = { split, 0, std::move (bytes) };
                return true;
            }
            // If the stream falls short by a multiple of 5 bytes, at most four empty stored blocks
            // can fill the gap; only the first such split is kept, and scanning goes on in hope of
            // an exact hit.
            if (size < zlibTarget && (zlibTarget - size) % kStoredBlockOverhead == 0
                && (zlibTarget - size) / kStoredBlockOverhead <= 4 && best.emptyBlocks < 0)
                best = { split, (int) ((zlibTarget - size) / kStoredBlockOverhead), std::move (bytes) };
        }
        return false;
    }

    // Ceiling division gives at most 17 checkpoints. Example: a range of 1000 gives step 63,
    // positions from, from+63 … from+945, then to.
    const size_t step = (to - from + 15) / 16;
    std::vector<std::unique_ptr<Deflater>> states;
    std::vector<std::vector<uint8_t>> outputs;
    std::vector<size_t> positions;
    Deflater walker (at);
    std::vector<uint8_t> out = produced;
    size_t last = from;
    // One walker compresses forward once without flushing, and a snapshot of its state and output
    // is taken at each checkpoint, so no checkpoint reruns the earlier input.
    for (size_t pos = from;; pos = std::min (pos + step, to))
    {
        walker.feed (raw.data() + last, pos - last, Z_NO_FLUSH, out);
        last = pos;
        states.push_back (std::make_unique<Deflater> (walker));
        outputs.push_back (out);
        positions.push_back (pos);
        if (pos == to)
            break;
    }
    std::vector<size_t> sizes;
    for (size_t i = 0; i < positions.size(); ++i)
        sizes.push_back (streamSize (prefixBytes + finish (*states[i], outputs[i], positions[i], positions[i]).size(), raw.size(), positions[i], 0));

    // Every sub-range whose ends straddle the target, nearest the crossing first.
    for (size_t i = 0; i + 1 < positions.size(); ++i)
        if (sizes[i] >= zlibTarget && sizes[i + 1] <= zlibTarget)
            if (searchSplit (*states[i], outputs[i], positions[i], positions[i + 1], raw, zlibTarget, prefixBytes, best))
                return true;
    return false;
}

// The do-while emits one empty final block even when split is raw.size(), matching storedCost(0).
std::vector<uint8_t> storedTail (const std::vector<uint8_t>& raw, size_t split)
{
    std::vector<uint8_t> out;
    size_t at = split;
    do
    {
        const size_t n = std::min (kStoredBlockMax, raw.size() - at);
        const bool last = at + n == raw.size();
        // Only the last block has BFINAL set; the zero bits after it are the padding that keeps
        // LEN on a byte boundary.
        out.push_back (last ? 1 : 0); // BFINAL, BTYPE 00, padding bits
        out.push_back ((uint8_t) n);
        out.push_back ((uint8_t) (n >> 8));
        // NLEN is the ones' complement of LEN, both little-endian as deflate requires.
        out.push_back ((uint8_t) ~n);
        out.push_back ((uint8_t) (~n >> 8));
        out.insert (out.end(), raw.begin() + (ptrdiff_t) at, raw.begin() + (ptrdiff_t) (at + n));
        at += n;
    } while (at < raw.size());
    return out;
}

// PNG's Paeth predictor: returns whichever of left, above and upper-left is closest to a+b-c, ties
// going to a, then b. Example: a 10, b 20, c 15 gives p 15 and returns c.
int paeth (int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs (p - a), pb = std::abs (p - b), pc = std::abs (p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

} // namespace

// Output is height rows of one filter-type byte plus stride filtered bytes, with a = left pixel, b
// = above, c = upper-left, all zero off the image (first row uses the zero row).
std::vector<uint8_t> filterScanlines (const std::vector<uint8_t>& rgba, int width, int height, Filter filter)
{
    const size_t stride = (size_t) width * 4;
    std::vector<uint8_t> out;
    out.reserve ((stride + 1) * (size_t) height);
    std::vector<uint8_t> zero (stride, 0), candidate (stride);
    for (int y = 0; y < height; ++y)
    {
        const uint8_t* row = rgba.data() + stride * (size_t) y;
        const uint8_t* prev = y > 0 ? row - stride : zero.data();
        auto apply = [&] (int type, uint8_t* dst) {
            for (size_t i = 0; i < stride; ++i)
            {
                const int a = i >= 4 ? row[i - 4] : 0, b = prev[i], c = i >= 4 ? prev[i - 4] : 0;
                int pred = 0;
                switch (type)
                {
                    case 1: pred = a; break;
                    case 2: pred = b; break;
                    case 3: pred = (a + b) / 2; break;
                    case 4: pred = paeth (a, b, c); break;
                    default: break;
                }
                // The subtraction wraps mod 256; decode undoes it with wrapping addition.
                dst[i] = (uint8_t) (row[i] - pred);
            }
        };
        int type = 0;
        switch (filter)
        {
            case Filter::none: type = 0; break;
            case Filter::sub: type = 1; break;
            case Filter::up: type = 2; break;
            case Filter::average: type = 3; break;
            case Filter::paeth: type = 4; break;
            case Filter::adaptive:
            {
                uint64_t bestSum = UINT64_MAX;
                for (int t = 0; t <= 4; ++t)
                {
                    apply (t, candidate.data());
                    uint64_t sum = 0;
                    for (size_t i = 0; i < stride; ++i)
                        sum += candidate[i] < 128 ? candidate[i] : 256 - candidate[i];
                    if (sum < bestSum)
                    {
                        bestSum = sum;
                        type = t;
                    }
                }
                break;
            }
        }
        out.push_back ((uint8_t) type);
        // Reapplied because candidate holds the last type tried, not necessarily the chosen one.
        apply (type, candidate.data());
        out.insert (out.end(), candidate.begin(), candidate.end());
    }
    return out;
}

std::vector<uint8_t> encode (const std::vector<uint8_t>& rgba, int width, int height, const Options& options)
{
    const std::vector<uint8_t> raw = filterScanlines (rgba, width, height, options.filter);
    // One-shot compress2 with the zlib wrapper; the file size is whatever zlib produces.
    uLongf size = compressBound ((uLong) raw.size());
    std::vector<uint8_t> z (size);
    if (compress2 (z.data(), &size, raw.data(), (uLong) raw.size(), options.level) != Z_OK)
        throw std::runtime_error ("compress2 failed");
    z.resize (size);
    return assemble (width, height, z, options.idatChunkBytes, nullptr);
}

std::vector<uint8_t> encodeExact (const std::vector<uint8_t>& rgba, int width, int height, const Options& options,
                                  size_t targetBytes, Layout* layout)
{
    const std::vector<uint8_t> raw = filterScanlines (rgba, width, height, options.filter);
    // Throws before any compression if no IDAT layout can give targetBytes.
    const size_t zlibTarget = zlibTargetFor (targetBytes, options.idatChunkBytes);

    // Everything deflated: the smallest this encoder makes.
    std::vector<uint8_t> all;
    // Sync flush rather than finish, so the natural size is measured the same way as every split,
    // with an empty final stored block after.
    Deflater (options).feed (raw.data(), raw.size(), Z_SYNC_FLUSH, all);
    const size_t natural = streamSize (all.size(), raw.size(), raw.size(), 0);
    if (natural > zlibTarget)
        throw std::runtime_error ("image too detailed: " + std::to_string (natural - zlibTarget) + " zlib bytes over the target");

    Candidate best;
    if (natural == zlibTarget)
        best = { raw.size(), 0, all };
    else
    {
        // A stored tail of t raw bytes costs about t (1 - ratio) more than deflating it.
        const double ratio = (double) all.size() / (double) raw.size();
        // Extra bytes needed divided by the saving lost per stored byte; the 0.05 floor keeps the
        // guess finite when the data barely compresses. Example: gap 1000 and ratio 0.3 give about
        // 1429, so span starts at 68 393.
        const double tailGuess = (double) (zlibTarget - natural) / std::max (0.05, 1.0 - ratio);
        size_t span = (size_t) (2.0 * tailGuess) + 65536;
        bool found = false;
        // Doubles the window each round until a split or padding fallback is found or the window
        // reaches the start of the data.
        for (;; span *= 2)
        {
            const size_t from = span >= raw.size() ? 0 : raw.size() - span;
            Deflater start (options);
            std::vector<uint8_t> produced;
            start.feed (raw.data(), from, Z_NO_FLUSH, produced);
            // The search sees only the output after `from`; the prefix is put back in front.
            found = searchSplit (start, {}, from, raw.size(), raw, zlibTarget, produced.size(), best);
            if (found || best.emptyBlocks >= 0 || from == 0)
            {
                // The prefix bytes, left out of the search, are joined back in front of the chosen
                // candidate's output.
                best.deflated.insert (best.deflated.begin(), produced.begin(), produced.end());
                break;
            }
        }
        if (! found && best.emptyBlocks < 0)
            throw std::runtime_error ("no split point gives the exact size");
    }

    std::vector<uint8_t> z;
    putZlibHeader (z, options.level, options.strategy);
    z.insert (z.end(), best.deflated.begin(), best.deflated.end());
    for (int i = 0; i < best.emptyBlocks; ++i)
        z.insert (z.end(), { 0x00, 0x00, 0x00, 0xFF, 0xFF });
    const std::vector<uint8_t> tail = storedTail (raw, best.split);
    z.insert (z.end(), tail.begin(), tail.end());
    // Adler-32 is over the uncompressed filtered scanlines, not the pixels, and sits after the
    // final stored block.
    put32 (z, (uint32_t) adler32 (adler32 (0L, Z_NULL, 0), raw.data(), (uInt) raw.size()));
    if (z.size() != zlibTarget)
        throw std::runtime_error ("internal size mismatch");

    Layout l;
    l.rawBytes = raw.size();
    l.naturalZlibBytes = natural;
    l.zlibBytes = z.size();
    // Counts raw filtered bytes that went through deflate, not compressed output bytes.
    l.deflatedBytes = best.split;
    l.storedBytes = raw.size() - best.split;
    l.emptyStoredBlocks = best.emptyBlocks;
    std::vector<uint8_t> file = assemble (width, height, z, options.idatChunkBytes, &l.idatChunks);
    if (file.size() != targetBytes)
        throw std::runtime_error ("internal file size mismatch");
    if (layout != nullptr)
        *layout = l;
    return file;
}

bool decode (const std::vector<uint8_t>& file, Decoded& out, std::string& error)
{
    out = {};
    // The comma expression sets error and returns false in one statement, a pattern used for every
    // rejection below.
    if (file.size() < 8 || std::memcmp (file.data(), kSignature, 8) != 0)
        return (error = "bad signature", false);
    std::vector<uint8_t> zdata;
    size_t at = 8;
    bool ended = false;
    while (at < file.size())
    {
        if (ended)
            return (error = "bytes after IEND", false);
        if (file.size() - at < kChunkOverhead)
            return (error = "truncated chunk", false);
        const uint32_t length = get32 (&file[at]);
        // Written as a subtraction, so a huge length cannot overflow at + 12 + length.
        if (file.size() - at - kChunkOverhead < length)
            return (error = "truncated chunk data", false);
        const std::string type (reinterpret_cast<const char*> (&file[at + 4]), 4);
        const uint8_t* data = &file[at + 8];
        if ((uint32_t) crc32 (0L, &file[at + 4], (uInt) (4 + length)) != get32 (data + length))
            return (error = "CRC mismatch in " + type, false);
        out.chunkTypes.push_back (type);
        if (type == "IHDR")
        {
            if (out.chunkTypes.size() != 1 || length != 13)
                return (error = "misplaced or malformed IHDR", false);
            out.width = (int) get32 (data);
            out.height = (int) get32 (data + 4);
            if (data[8] != 8 || data[9] != 6 || data[10] != 0 || data[11] != 0 || data[12] != 0)
                return (error = "IHDR is not 8-bit RGBA, deflate, filter 0, no interlace", false);
        }
        else if (type == "IDAT")
        {
            // Each IDAT must follow IHDR or another IDAT, so an IDAT-first file fails and width
            // and height are always set before inflation.
            if (out.chunkTypes.size() < 2 || (out.chunkTypes[out.chunkTypes.size() - 2] != "IHDR" && out.chunkTypes[out.chunkTypes.size() - 2] != "IDAT"))
                return (error = "IDAT chunks not consecutive after IHDR", false);
            zdata.insert (zdata.end(), data, data + length);
        }
        else if (type == "IEND")
        {
            // IEND must be empty and directly follow an IDAT; ended then makes any later byte an
            // error.
            if (length != 0 || out.chunkTypes.size() < 3 || out.chunkTypes[out.chunkTypes.size() - 2] != "IDAT")
                return (error = "misplaced or malformed IEND", false);
            ended = true;
        }
        else
            return (error = "unexpected chunk " + type, false);
        at += kChunkOverhead + length;
    }
    if (! ended)
        return (error = "no IEND", false);

    const size_t stride = (size_t) out.width * 4;
    std::vector<uint8_t> raw ((stride + 1) * (size_t) out.height);
    z_stream s;
    std::memset (&s, 0, sizeof s);
    inflateInit (&s);
    s.next_in = zdata.data();
    s.avail_in = (uInt) zdata.size();
    s.next_out = raw.data();
    s.avail_out = (uInt) raw.size();
    // A single inflate into a buffer of exactly the expected size; the image is accepted only if
    // the stream ends, all input is used and the buffer is exactly full, so extra or missing data
    // is rejected.
    const int rc = inflate (&s, Z_FINISH);
    const bool exact = rc == Z_STREAM_END && s.avail_in == 0 && s.avail_out == 0;
    inflateEnd (&s);
    if (! exact)
        return (error = "zlib stream does not hold exactly the scanlines", false);

    out.rgba.assign (stride * (size_t) out.height, 0);
    for (int y = 0; y < out.height; ++y)
    {
        const uint8_t* src = &raw[(stride + 1) * (size_t) y];
        uint8_t* row = &out.rgba[stride * (size_t) y];
        // A null prev makes b and c zero on the first row, matching the zero row the encoder uses.
        const uint8_t* prev = y > 0 ? row - stride : nullptr;
        if (src[0] > 4)
            return (error = "bad filter type", false);
        for (size_t i = 0; i < stride; ++i)
        {
            const int a = i >= 4 ? row[i - 4] : 0, b = prev ? prev[i] : 0, c = (prev && i >= 4) ? prev[i - 4] : 0;
            int pred = 0;
            switch (src[0])
            {
                case 1: pred = a; break;
                case 2: pred = b; break;
                case 3: pred = (a + b) / 2; break;
                case 4: pred = paeth (a, b, c); break;
                default: break;
            }
            // Wrapping addition inverts the encoder's subtraction, using already-decoded bytes of
            // this row and the row above.
            row[i] = (uint8_t) (src[1 + i] + pred);
        }
    }
    return true;
}

} // namespace art::png
