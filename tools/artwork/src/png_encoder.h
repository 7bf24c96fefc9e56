// A minimal RGBA PNG writer that can hit an exact file size honestly, inside the
// zlib stream, and a strict reader used to check what it wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace art::png {

enum class Filter
{
    none,
    sub,
    up,
    average,
    paeth,
    adaptive // per row, the filter with the smallest sum of absolute signed bytes
};

struct Options
{
    int level = 9;
    int memLevel = 9;
    int strategy = 0; // Z_DEFAULT_STRATEGY
    Filter filter = Filter::adaptive;
    size_t idatChunkBytes = 65536;
};

// How an exact-size file was put together.
struct Layout
{
    size_t rawBytes = 0;        // filtered scanlines, the data inside the zlib stream
    size_t naturalZlibBytes = 0; // the whole stream deflated, before any tuning
    size_t zlibBytes = 0;        // the final stream
    size_t deflatedBytes = 0;    // raw bytes that were deflated
    size_t storedBytes = 0;      // raw bytes at the end kept in stored blocks
    int emptyStoredBlocks = 0;   // empty stored blocks after the deflated part
    int idatChunks = 0;
};

// The image as PNG scanlines: one filter-type byte, then the filtered RGBA bytes, per row.
std::vector<uint8_t> filterScanlines (const std::vector<uint8_t>& rgba, int width, int height, Filter filter);

// An ordinary PNG: the scanlines deflated in one go.
std::vector<uint8_t> encode (const std::vector<uint8_t>& rgba, int width, int height, const Options& options);

// A PNG of exactly targetBytes bytes holding only IHDR, IDAT and IEND. The scanlines
// are deflated up to a split point and the rest kept in stored blocks; the split point
// is searched so that the sizes add up, with up to four empty stored blocks as a last
// resort. Throws std::runtime_error when even the fully deflated image is too big.
std::vector<uint8_t> encodeExact (const std::vector<uint8_t>& rgba, int width, int height, const Options& options,
                                  size_t targetBytes, Layout* layout);

struct Decoded
{
    int width = 0, height = 0;
    std::vector<std::string> chunkTypes;
    std::vector<uint8_t> rgba;
};

// Strict reading of an 8-bit RGBA, non-interlaced PNG: signature, chunk order and CRCs,
// IHDR fields, a zlib stream that ends exactly with the last IDAT, scanlines and filters.
// Returns false with a reason on any departure.
bool decode (const std::vector<uint8_t>& file, Decoded& out, std::string& error);

} // namespace art::png
