// The two embedded images: their files (sizes, chunks, header), how JUCE decodes them,
// the background's content where the editor relies on it, and the shape of the rainbow
// mask as the hidden toggle's hit test reads it.

#include "BinaryData.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    // Both images are expected to be 1536 by 1024 pixels, and the window is 750 by 500, so each
    // window pixel spans 2.048 image pixels in both directions (1536 / 750 = 1024 / 500 = 2.048).
    constexpr int imageWidth = 1536;
    constexpr int imageHeight = 1024;
    constexpr int windowWidth = 750;
    constexpr int windowHeight = 500;

    // Pairs one embedded file's BinaryData pointer and size with the names the resource table
    // should list it under and the byte count the size test expects.
    struct EmbeddedImage
    {
        const char* fileName;
        const char* resourceName;
        const char* data;
        int size;
        int expectedSize;
    };

    const EmbeddedImage embeddedImages[] = {
        { "OrvaluneBackground.png", "OrvaluneBackground_png", BinaryData::OrvaluneBackground_png, BinaryData::OrvaluneBackground_pngSize, 2950231 },
        { "RainbowFlash.png", "RainbowFlash_png", BinaryData::RainbowFlash_png, BinaryData::RainbowFlash_pngSize, 18443 },
    };
    // These aliases pick entries by index, so reordering embeddedImages changes which file each
    // test reads.
    const EmbeddedImage& background = embeddedImages[0];
    const EmbeddedImage& mask = embeddedImages[1];

    const uint8_t* bytesOf (const EmbeddedImage& image) { return reinterpret_cast<const uint8_t*> (image.data); }

    // Reads four bytes most significant first, as PNG stores lengths, CRCs and header fields; e.g.
    // 00 00 06 00 gives 1536.
    uint32_t readBigEndian32 (const uint8_t* p)
    {
        return (uint32_t) p[0] << 24 | (uint32_t) p[1] << 16 | (uint32_t) p[2] << 8 | (uint32_t) p[3];
    }

    // Bitwise CRC-32 with the reflected polynomial PNG uses: it starts from all ones, takes each
    // byte low bit first and inverts at the end.
    uint32_t crc32Of (const uint8_t* data, size_t size)
    {
        uint32_t crc = 0xFFFFFFFFu;
        for (size_t i = 0; i < size; ++i)
        {
            crc ^= data[i];
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    }

    // Since offset is the length field, the type sits at offset + 4, the data at offset + 8 and
    // the CRC at offset + 8 + length.
    struct Chunk
    {
        std::string type;
        size_t offset = 0; // of the length field
        uint32_t length = 0;
        // The CRC covers the type and the data but not the length field.
        bool crcMatches = false;
    };

    // Walks the chunks after the signature; stops at the first one that does not fit in the file.
    std::vector<Chunk> chunksOf (const EmbeddedImage& image)
    {
        std::vector<Chunk> chunks;
        const uint8_t* bytes = bytesOf (image);
        const size_t size = (size_t) image.size;
        // Skips the eight-byte signature, which the structure test checks separately.
        size_t at = 8;
        // Twelve bytes is a chunk's fixed overhead (length, type, CRC), so a shorter tail ends the
        // walk.
        while (at + 12 <= size)
        {
            Chunk c;
            c.offset = at;
            c.length = readBigEndian32 (bytes + at);
            // Written as size - at - 12 rather than at + 12 + length so that a huge length read
            // from damaged data cannot overflow; the loop condition keeps the subtraction from
            // going below zero.
            if (c.length > size - at - 12)
                break;
            c.type.assign (reinterpret_cast<const char*> (bytes + at + 4), 4);
            c.crcMatches = crc32Of (bytes + at + 4, 4 + c.length) == readBigEndian32 (bytes + at + 8 + c.length);
            chunks.push_back (c);
            // The next chunk begins right after this one's CRC.
            at += 12 + c.length;
        }
        return chunks;
    }

    // The file's own pixels as stored (straight RGBA, not premultiplied): the IDAT data
    // inflated and the scanline filters undone. Empty if the data does not hold a whole image.
    std::vector<uint8_t> storedPixels (const EmbeddedImage& image)
    {
        // The IDAT payloads together form one zlib stream, so they are joined in file order before
        // inflating.
        juce::MemoryBlock zlibData;
        for (const Chunk& c : chunksOf (image))
            if (c.type == "IDAT")
                zlibData.append (bytesOf (image) + c.offset + 8, c.length);

        juce::MemoryInputStream compressed (zlibData, false);
        // zlibFormat because PNG image data carries a zlib header, not a gzip one.
        juce::GZIPDecompressorInputStream inflater (&compressed, false, juce::GZIPDecompressorInputStream::zlibFormat);
        // Assumes 8-bit RGBA, four bytes per pixel, which the header test checks.
        const size_t stride = (size_t) imageWidth * 4;
        // Every scanline starts with a one-byte filter type, hence stride + 1: 6145 bytes per row
        // for a width of 1536, times 1024 rows.
        std::vector<uint8_t> scanlines ((stride + 1) * imageHeight);
        // A short read means the stream holds less than a whole image; the empty result tells
        // callers so.
        if (inflater.read (scanlines.data(), (int) scanlines.size()) != (int) scanlines.size())
            return {};

        std::vector<uint8_t> pixels (stride * imageHeight);
        for (size_t y = 0; y < (size_t) imageHeight; ++y)
        {
            const uint8_t* src = &scanlines[y * (stride + 1)];
            uint8_t* row = &pixels[y * stride];
            // On the first row there is no row above, and the neighbours from it count as zero.
            const uint8_t* above = y > 0 ? row - stride : nullptr;
            for (size_t i = 0; i < stride; ++i)
            {
                // a, b and c are the left, above and upper-left values of the same channel,
                // already reconstructed; four bytes back is the same channel of the previous
                // pixel.
                const int a = i >= 4 ? row[i - 4] : 0;
                const int b = above != nullptr ? above[i] : 0;
                const int c = (above != nullptr && i >= 4) ? above[i - 4] : 0;
                int prediction = 0;
                // The row's filter byte selects None, Sub, Up, Average or Paeth.
                switch (src[0])
                {
                    case 0: break;
                    case 1: prediction = a; break;
                    case 2: prediction = b; break;
                    // int arithmetic keeps a + b (up to 510) from wrapping; the division rounds
                    // down.
                    case 3: prediction = (a + b) / 2; break;
                    case 4:
                    {
                        // Paeth picks the neighbour closest to a + b - c, with ties going to a,
                        // then b; e.g. a 10, b 20, c 15 gives p 15 and distances 5, 5, 0, so c
                        // wins.
                        const int p = a + b - c, pa = std::abs (p - a), pb = std::abs (p - b), pc = std::abs (p - c);
                        prediction = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                        break;
                    }
                    default: return {};
                }
                // The uint8_t cast adds modulo 256, which undoes the filter.
                row[i] = (uint8_t) (src[1 + i] + prediction);
            }
        }
        return pixels;
    }

    juce::Image decodeWithJuce (const EmbeddedImage& image)
    {
        // Decodes straight from the embedded bytes with JUCE's PNG reader, bypassing ImageCache.
        juce::PNGImageFormat png;
        juce::MemoryInputStream in (image.data, (size_t) image.size, false);
        return png.decodeImage (in);
    }

    const juce::Image& decodedMask()
    {
        // The function-local static decodes the mask once, on first use, and every test that reads
        // it shares the result.
        static const juce::Image image = decodeWithJuce (mask);
        return image;
    }

    const juce::Image& decodedBackground()
    {
        static const juce::Image image = decodeWithJuce (background);
        return image;
    }

    // The mask pixel under a window point, mapped as the hidden toggle maps it: a single-precision
    // product with the image size, divided by the window size, truncated.
    juce::Point<int> maskPixelUnder (int x, int y)
    {
        // E.g. window point (749, 499) gives 749 * 1536 / 750 = 1533.95 and 499 * 1024 / 500 =
        // 1021.95, so pixel (1533, 1021).
        return { (int) ((float) x * (float) imageWidth / (float) windowWidth),
                 (int) ((float) y * (float) imageHeight / (float) windowHeight) };
    }

    bool maskOpaqueAt (int x, int y)
    {
        const auto p = maskPixelUnder (x, y);
        // A pixel counts as opaque only when its alpha is above 32, the same threshold the click
        // test below uses.
        return decodedMask().getPixelAt (p.x, p.y).getAlpha() > 32;
    }

    juce::Colour backgroundUnder (double x, double y)
    {
        // Uses double arithmetic and accepts fractional points, as the knob sweep passes; e.g.
        // (231, 392) maps to (473.09, 802.82), so pixel (473, 802).
        return decodedBackground().getPixelAt ((int) (x * imageWidth / windowWidth), (int) (y * imageHeight / windowHeight));
    }
} // namespace

//==============================================================================
TEST (ArtworkFiles, EachImageHasItsExactByteCount)
{
    for (const auto& image : embeddedImages)
    {
        SCOPED_TRACE (image.fileName);
        // Catches a replaced or re-exported file before the content tests run.
        EXPECT_EQ (image.size, image.expectedSize);
    }
}

TEST (ArtworkFiles, EachImageIsSignatureThenIhdrIdatsAndIendEndingTheData)
{
    const uint8_t signature[8] = { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A };
    for (const auto& image : embeddedImages)
    {
        SCOPED_TRACE (image.fileName);
        // The file must start with the fixed eight-byte PNG signature.
        EXPECT_EQ (std::memcmp (image.data, signature, sizeof signature), 0);

        const auto chunks = chunksOf (image);
        // At least IHDR, one IDAT and IEND are required.
        ASSERT_GE (chunks.size(), 3u);
        EXPECT_EQ (chunks.front().type, "IHDR");
        // Every chunk between the first and the last must be IDAT, so no ancillary chunk is
        // allowed.
        for (size_t i = 1; i + 1 < chunks.size(); ++i)
            EXPECT_EQ (chunks[i].type, "IDAT") << "chunk " << i;
        EXPECT_EQ (chunks.back().type, "IEND");
        EXPECT_EQ (chunks.back().length, 0u);
        // chunksOf stops at the first chunk that does not fit, so trailing bytes or a truncated
        // chunk show up here.
        EXPECT_EQ (chunks.back().offset + 12, (size_t) image.size) << "IEND must end exactly at the last byte";
        for (const auto& c : chunks)
            EXPECT_TRUE (c.crcMatches) << c.type << " at " << c.offset;
    }
}

TEST (ArtworkFiles, HeaderSays1536By1024EightBitRgbaNotInterlaced)
{
    for (const auto& image : embeddedImages)
    {
        SCOPED_TRACE (image.fileName);
        const auto chunks = chunksOf (image);
        ASSERT_FALSE (chunks.empty());
        ASSERT_EQ (chunks.front().type, "IHDR");
        // Checking the length first keeps the reads up to ihdr[12] inside the chunk.
        ASSERT_EQ (chunks.front().length, 13u);
        // Skips the length and type fields to reach the chunk data.
        const uint8_t* ihdr = bytesOf (image) + chunks.front().offset + 8;
        EXPECT_EQ (readBigEndian32 (ihdr), (uint32_t) imageWidth);
        EXPECT_EQ (readBigEndian32 (ihdr + 4), (uint32_t) imageHeight);
        EXPECT_EQ (ihdr[8], 8) << "bit depth";
        EXPECT_EQ (ihdr[9], 6) << "colour type: truecolour with alpha";
        EXPECT_EQ (ihdr[10], 0) << "compression method";
        EXPECT_EQ (ihdr[11], 0) << "filter method";
        EXPECT_EQ (ihdr[12], 0) << "interlace method";
    }
}

TEST (ArtworkFiles, ResourceTableFindsEachImageByItsResourceNameOnly)
{
    struct Lookup
    {
        const char* name;
        const char* expectedData;
        int expectedSize;
    };
    // Only the exact resource names resolve; the file name, a different case, an empty string and
    // null must give null and size 0.
    const Lookup lookups[] = {
        { "OrvaluneBackground_png", BinaryData::OrvaluneBackground_png, 2950231 },
        { "RainbowFlash_png", BinaryData::RainbowFlash_png, 18443 },
        { "RainbowFlash.png", nullptr, 0 },
        { "rainbowflash_png", nullptr, 0 },
        { "", nullptr, 0 },
        { nullptr, nullptr, 0 },
    };
    for (const auto& l : lookups)
    {
        SCOPED_TRACE (l.name != nullptr ? l.name : "(null)");
        // Starting at -1 shows whether getNamedResource wrote the size at all.
        int size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (l.name, size), l.expectedData);
        EXPECT_EQ (size, l.expectedSize);
    }

    for (const auto& image : embeddedImages)
    {
        SCOPED_TRACE (image.fileName);
        // The reverse lookup maps a resource name to its original file name, and the file name
        // itself is not a valid key.
        const char* original = BinaryData::getNamedResourceOriginalFilename (image.resourceName);
        ASSERT_NE (original, nullptr);
        EXPECT_STREQ (original, image.fileName);
        EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (image.fileName), nullptr);
    }
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (nullptr), nullptr);
}

//==============================================================================
TEST (ArtworkDecoding, JuceDecodesEachImageAt1536By1024WithAlpha)
{
    for (const auto& image : embeddedImages)
    {
        SCOPED_TRACE (image.fileName);
        juce::PNGImageFormat png;
        juce::MemoryInputStream in (image.data, (size_t) image.size, false);
        EXPECT_TRUE (png.canUnderstand (in));

        // Goes through three paths on the same bytes: the format check, ImageFileFormat::loadFrom
        // and ImageCache.
        const auto viaLoader = juce::ImageFileFormat::loadFrom (image.data, (size_t) image.size);
        ASSERT_TRUE (viaLoader.isValid());
        EXPECT_EQ (viaLoader.getWidth(), imageWidth);
        EXPECT_EQ (viaLoader.getHeight(), imageHeight);
        EXPECT_TRUE (viaLoader.hasAlphaChannel());

        const auto viaCache = juce::ImageCache::getFromMemory (image.data, image.size);
        ASSERT_TRUE (viaCache.isValid());
        EXPECT_EQ (viaCache.getBounds(), juce::Rectangle<int> (0, 0, imageWidth, imageHeight));
    }
}

TEST (ArtworkDecoding, JuceReadsTheSameAlphaAsTheFileStores)
{
    for (const auto& image : embeddedImages)
    {
        SCOPED_TRACE (image.fileName);
        const auto stored = storedPixels (image);
        // A shorter result means inflating or unfiltering failed, and indexing it would read out
        // of range.
        ASSERT_EQ (stored.size(), (size_t) imageWidth * imageHeight * 4) << "the zlib stream must inflate to the whole image";
        const auto decoded = decodeWithJuce (image);
        ASSERT_TRUE (decoded.isValid());
        const juce::Image::BitmapData bitmap (decoded, juce::Image::BitmapData::readOnly);
        int mismatches = 0;
        for (int y = 0; y < imageHeight; ++y)
            for (int x = 0; x < imageWidth; ++x)
                if (bitmap.getPixelColour (x, y).getAlpha() != stored[((size_t) y * imageWidth + (size_t) x) * 4 + 3])
                    ++mismatches;
        // All mismatches are counted, not only the first.
        EXPECT_EQ (mismatches, 0);
    }
}

//==============================================================================
TEST (ArtworkBackground, EveryPixelIsFullyOpaque)
{
    const auto stored = storedPixels (background);
    ASSERT_FALSE (stored.empty());
    int seeThrough = 0;
    // Starting at 3 and stepping by 4 visits only the alpha bytes.
    for (size_t i = 3; i < stored.size(); i += 4)
        seeThrough += stored[i] != 255 ? 1 : 0;
    EXPECT_EQ (seeThrough, 0);
    EXPECT_TRUE (decodedBackground().isValid());
}

TEST (ArtworkBackground, RedKnobFaceFillsTheWidthKnobsPointerSweep)
{
    // The editor's knob draws only a pale line from 3 to 19 pixels out of (231, 392);
    // the face it turns on has to be the red disc of the artwork, all round.
    for (int radius = 0; radius <= 19; radius += 3)
        for (int step = 0; step < 16; ++step)
        {
            // At each radius, 16 directions 22.5 degrees apart.
            const double angle = step * juce::MathConstants<double>::twoPi / 16.0;
            // The angle runs clockwise from straight up: sin gives x, and minus cos gives y
            // because window y grows downward.
            const auto c = backgroundUnder (231.0 + radius * std::sin (angle), 392.0 - radius * std::cos (angle));
            SCOPED_TRACE ("radius " + std::to_string (radius) + ", step " + std::to_string (step) + ": " + c.toDisplayString (false).toStdString());
            // Red has to dominate: above 100 and more than twice both green and blue.
            EXPECT_GT (c.getRed(), 100);
            EXPECT_GT (c.getRed(), 2 * c.getGreen());
            EXPECT_GT (c.getRed(), 2 * c.getBlue());
        }
}

TEST (ArtworkBackground, MeterCornerIsDarkGreenThatWhiteTextStandsOn)
{
    // The lamp and its two white texts are painted over window x 505..732, y 392..484.
    auto luminance = [] (juce::Colour c) {
        auto linear = [] (juce::uint8 v) {
            // sRGB transfer curve undone before weighting, as relative luminance is defined.
            const double s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
    };
    double worstContrast = 100.0, contrastSum = 0.0;
    int count = 0, notGreen = 0;
    for (int y = 392; y < 484; ++y)
        for (int x = 505; x < 732; ++x)
        {
            const auto c = backgroundUnder (x, y);
            notGreen += (c.getGreen() > c.getRed() && c.getGreen() > c.getBlue()) ? 0 : 1;
            // White has luminance 1, hence 1.05; e.g. a pixel of luminance 0.1 gives 1.05 / 0.15 =
            // 7.
            const double contrast = 1.05 / (luminance (c) + 0.05); // white text on this pixel
            worstContrast = std::min (worstContrast, contrast);
            contrastSum += contrast;
            ++count;
        }
    EXPECT_EQ (notGreen, 0);
    // The average contrast must be at least 4.5 and the worst pixel at least 3.
    EXPECT_GE (contrastSum / count, 4.5);
    EXPECT_GE (worstContrast, 3.0);
}

//==============================================================================
TEST (ArtworkMask, EveryStoredPixelIsWhite)
{
    const auto stored = storedPixels (mask);
    ASSERT_FALSE (stored.empty());
    int coloured = 0;
    // Only the colour bytes are checked, so even fully transparent pixels must store white.
    for (size_t i = 0; i < stored.size(); i += 4)
        coloured += (stored[i] == 255 && stored[i + 1] == 255 && stored[i + 2] == 255) ? 0 : 1;
    EXPECT_EQ (coloured, 0);
}

TEST (ArtworkMask, JuceSeesWhiteWhereverThePixelIsOpaqueEnoughToClick)
{
    // JUCE keeps premultiplied pixels, so reading back loses a little colour precision as
    // alpha falls: at alpha a the unpremultiplied channel can be off by up to 255 / a.
    const auto& image = decodedMask();
    ASSERT_TRUE (image.isValid());
    int solid = 0, wrong = 0;
    for (int y = 0; y < imageHeight; ++y)
        for (int x = 0; x < imageWidth; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            const int alpha = c.getAlpha();
            // Pixels that cannot be clicked are skipped, using the same threshold as maskOpaqueAt.
            if (alpha <= 32)
                continue;
            // E.g. alpha 33 gives 255 / 33 + 1 = 8, so channels down to 247 pass; alpha 255
            // demands exactly 255.
            const int tolerance = alpha == 255 ? 0 : 255 / alpha + 1;
            const int darkest = std::min ({ (int) c.getRed(), (int) c.getGreen(), (int) c.getBlue() });
            wrong += darkest < 255 - tolerance ? 1 : 0;
            solid += alpha == 255 ? 1 : 0;
        }
    EXPECT_EQ (wrong, 0);
    EXPECT_GT (solid, 100000) << "the arch covers a large part of the image";
}

TEST (ArtworkMask, OpaqueRangeDownEachMeasuredColumnMatchesExactly)
{
    struct Column
    {
        int x, top, bottom;
        const char* where;
    };
    // Each entry gives the first and last opaque window row in that column, as seen through
    // maskOpaqueAt.
    const Column columns[] = {
        { 318, 166, 172, "left tip" }, { 350, 137, 254, "left leg" },  { 400, 86, 227, "left flank" },
        { 450, 55, 209, "left shoulder" }, { 520, 37, 208, "crown" }, { 600, 53, 317, "right shoulder" },
        { 650, 79, 294, "right flank" }, { 700, 122, 269, "right leg" }, { 749, 259, 269, "window edge" },
    };
    for (const auto& column : columns)
    {
        SCOPED_TRACE (std::string (column.where) + " at x " + std::to_string (column.x));
        int first = -1, last = -1, holes = 0;
        // Scans window rows, not image rows, so the result follows the toggle's point mapping.
        for (int y = 0; y < windowHeight; ++y)
            if (maskOpaqueAt (column.x, y))
            {
                if (first < 0)
                    first = y;
                else if (last != y - 1)
                    ++holes;
                last = y;
            }
        ASSERT_GE (first, 0) << "no opaque pixel in the column";
        EXPECT_EQ (first, column.top);
        EXPECT_EQ (last, column.bottom);
        EXPECT_EQ (holes, 0) << "the arch is one solid run down the column";
    }
}

TEST (ArtworkMask, HitTestPointsOnAndOffTheArch)
{
    struct Probe
    {
        int x, y;
        bool opaque;
    };
    // (231, 392) is the knob centre used in the background test, and it has to stay off the arch.
    const Probe probes[] = {
        { 520, 120, true },  { 350, 200, true },   { 600, 300, true }, { 700, 200, true },
        { 100, 100, false }, { 480, 250, false }, { 520, 36, false }, { 231, 392, false },
        { 0, 0, false },     { 749, 499, false },
    };
    for (const auto& p : probes)
        EXPECT_EQ (maskOpaqueAt (p.x, p.y), p.opaque) << "window point " << p.x << ", " << p.y;
}

TEST (ArtworkMask, OpaquePixelsStayInsideTheArchsBoxAndReachDownToTheCloud)
{
    // The minima start at the far edges, and lowest starts at -1 so that any opaque pixel replaces
    // it.
    int leftmost = windowWidth, topmost = windowHeight, lowest = -1, lowestX = -1;
    for (int y = 0; y < windowHeight; ++y)
        for (int x = 0; x < windowWidth; ++x)
            if (maskOpaqueAt (x, y))
            {
                leftmost = std::min (leftmost, x);
                topmost = std::min (topmost, y);
                // The strict comparison keeps the leftmost x of the lowest row.
                if (y > lowest)
                {
                    lowest = y;
                    lowestX = x;
                }
            }
    EXPECT_GE (leftmost, 317) << "transparent everywhere left of x 317";
    EXPECT_LE (leftmost, 318);
    EXPECT_EQ (topmost, 37);
    EXPECT_NEAR (lowest, 335, 2) << "the inner band meets the cloud near (587, 335)";
    EXPECT_NEAR (lowestX, 587, 5);
}

TEST (ArtworkMask, PartialAlphaOnlyInAThinEdge)
{
    const auto stored = storedPixels (mask);
    ASSERT_FALSE (stored.empty());
    auto alphaAt = [&stored] (int x, int y) { return stored[((size_t) y * imageWidth + (size_t) x) * 4 + 3]; };
    int partial = 0, awayFromEdge = 0;
    // The three-pixel margin keeps the 7 by 7 neighbourhood inside the image.
    for (int y = 3; y < imageHeight - 3; ++y)
        for (int x = 3; x < imageWidth - 3; ++x)
        {
            const int a = alphaAt (x, y);
            if (a == 0 || a == 255)
                continue;
            ++partial;
            // A soft edge about one pixel wide has both clear and solid paper within three
            // pixels, even in the needle-sharp corner where the arch meets the cloud.
            bool clear = false, solid = false;
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx)
                {
                    clear |= alphaAt (x + dx, y + dy) == 0;
                    solid |= alphaAt (x + dx, y + dy) == 255;
                }
            // A partial pixel fails when its neighbourhood lacks either a fully clear or a fully
            // solid pixel.
            awayFromEdge += (clear && solid) ? 0 : 1;
        }
    EXPECT_GT (partial, 1000) << "the edge is anti-aliased";
    EXPECT_EQ (awayFromEdge, 0);
}
