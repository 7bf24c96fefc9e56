// zunora-artwork: writes the editor's two embedded images, byte for byte the same on
// every run.
//
//   zunora-artwork <outdir> [--preview <file>]
//
// <outdir>/OrvaluneBackground.png  the window artwork, exactly 2950231 bytes
// <outdir>/RainbowFlash.png        the rainbow mask, exactly 18443 bytes
// --preview <file>                 also a 375 x 250 reduction of the background
//
// Before writing anything it checks the mask's shape against the window columns the
// editor relies on, and reads both files back with a strict PNG reader.

#include "background.h"
#include "png_encoder.h"
#include "rainbow_region.h"

#include <zlib.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

using namespace art;
using rainbow::kImageHeight;
using rainbow::kImageWidth;

constexpr size_t kBackgroundBytes = 2950231;
constexpr size_t kMaskBytes = 18443;

// Window point to mask pixel, the way the editor's hit test does it (single precision, truncation).
int maskIndexX (int x) { return std::min (kImageWidth - 1, std::max (0, (int) ((float) x * (float) kImageWidth / 750.0f))); }
// Both helpers map a window point to a mask pixel by a float multiply, a divide and truncation,
// then clamp the result into the mask. For example, x 749 gives 749 * 1536 / 750 = 1533.95, which
// becomes column 1533, and y 499 gives 1021.95, which becomes row 1021.
int maskIndexY (int y) { return std::min (kImageHeight - 1, std::max (0, (int) ((float) y * (float) kImageHeight / 500.0f))); }

// Failures are counted rather than thrown, so one run reports every broken expectation. main
// writes nothing while the count is nonzero.
struct Checker
{
    int failures = 0;
    void expect (bool ok, const std::string& what)
    {
        if (! ok)
        {
            ++failures;
            std::fprintf (stderr, "check failed: %s\n", what.c_str());
        }
    }
};

// Checks the mask as the editor samples it. Colour is checked directly on mask pixels, while shape
// is checked through window coordinates using maskIndexX and maskIndexY, where opaque means alpha
// above 32.
void checkMask (const std::vector<uint8_t>& rgba, Checker& check)
{
    auto alphaAt = [&] (int x, int y) { return rgba[((size_t) maskIndexY (y) * kImageWidth + (size_t) maskIndexX (x)) * 4 + 3]; };
    auto opaque = [&] (int x, int y) { return alphaAt (x, y) > 32; };

    // The loop stops at the first non-white pixel, so a wrong colour gives one message instead of
    // one per pixel.
    for (size_t i = 0; i < rgba.size(); i += 4)
        if (rgba[i] != 255 || rgba[i + 1] != 255 || rgba[i + 2] != 255)
        {
            check.expect (false, "mask pixel not white");
            break;
        }

    struct Column
    {
        int x, top, bottom;
    };
    // Each entry gives a window column and the first and last opaque window rows expected in it.
    // The run between them must also have no clear rows.
    const Column columns[] = { { 318, 166, 172 }, { 350, 137, 254 }, { 400, 86, 227 }, { 450, 55, 209 }, { 520, 37, 208 },
                               { 600, 53, 317 },  { 650, 79, 294 },  { 700, 122, 269 }, { 749, 259, 269 } };
    for (const Column& c : columns)
    {
        // gaps grows each time an opaque row does not directly follow the previous opaque row. For
        // example, opaque rows 10, 11 and 14 give first 10, last 14 and gaps 1.
        int first = -1, last = -1, gaps = 0;
        for (int y = 0; y < 500; ++y)
            if (opaque (c.x, y))
            {
                if (first < 0)
                    first = y;
                else if (last != y - 1)
                    ++gaps;
                last = y;
            }
        std::printf ("  column %3d: opaque %3d..%3d (wanted %3d..%3d)\n", c.x, first, last, c.top, c.bottom);
        check.expect (first == c.top && last == c.bottom && gaps == 0,
                      "column " + std::to_string (c.x));
    }

    struct Point
    {
        int x, y;
        bool opaque;
    };
    // The first four points lie inside the arch and must be opaque. The last three must be clear;
    // 520,36 is one row above the top of 37 required for column 520.
    const Point points[] = { { 520, 120, true }, { 350, 200, true }, { 600, 300, true }, { 700, 200, true },
                             { 100, 100, false }, { 480, 250, false }, { 520, 36, false } };
    for (const Point& p : points)
        check.expect (opaque (p.x, p.y) == p.opaque, "point " + std::to_string (p.x) + "," + std::to_string (p.y));

    // Rows are scanned top to bottom and the comparison is strict, so the recorded x is the
    // leftmost opaque point in the lowest opaque row.
    int lowestY = -1, lowestX = -1;
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 750; ++x)
            if (opaque (x, y))
            {
                check.expect (x >= 317 && y >= 37 && y <= 335, "opaque window point outside the arch's box: " + std::to_string (x) + "," + std::to_string (y));
                if (y > lowestY)
                {
                    lowestY = y;
                    lowestX = x;
                }
            }
    std::printf ("  lowest opaque window point: %d,%d\n", lowestX, lowestY);
    // The bottom of the arch must lie within 6 columns of 587 and within 3 rows of 335.
    check.expect (std::abs (lowestX - 587) <= 6 && std::abs (lowestY - 335) <= 3, "lowest point of the arch");

    // Intermediate alpha only in a thin edge: clear and solid paper both within three pixels.
    long partial = 0, interior = 0;
    // The loops stay 3 pixels inside every border, so the 7 x 7 neighbourhood read below never
    // leaves the image.
    for (int y = 3; y + 3 < kImageHeight; ++y)
        for (int x = 3; x + 3 < kImageWidth; ++x)
        {
            const uint8_t a = rgba[((size_t) y * kImageWidth + x) * 4 + 3];
            if (a == 0 || a == 255)
                continue;
            ++partial;
            bool nearClear = false, nearSolid = false;
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx)
                {
                    const uint8_t n = rgba[((size_t) (y + dy) * kImageWidth + x + dx) * 4 + 3];
                    nearClear |= n == 0;
                    nearSolid |= n == 255;
                }
            // A pixel with partial alpha counts as interior unless its neighbourhood holds both a
            // fully clear and a fully solid pixel. For example, a pixel surrounded only by 255 and
            // partial values fails.
            if (! (nearClear && nearSolid))
                ++interior;
        }
    check.expect (interior == 0, "intermediate alpha away from the edge");
    std::printf ("  edge pixels with intermediate alpha: %ld\n", partial);
}

// Checks that every alpha is 255, then samples two regions. Their window coordinates are scaled
// into image pixels by rainbow::kScale.
void checkBackground (const std::vector<uint8_t>& rgba, Checker& check)
{
    bool allOpaque = true;
    for (size_t i = 3; i < rgba.size(); i += 4)
        allOpaque &= rgba[i] == 255;
    check.expect (allOpaque, "background fully opaque");

    auto pixel = [&] (double wx, double wy) {
        // Truncating the scaled coordinates picks the image pixel that contains the window point.
        // There is no clamping, so sample points must lie inside the window.
        const size_t i = ((size_t) (wy * rainbow::kScale) * kImageWidth + (size_t) (wx * rainbow::kScale)) * 4;
        return std::array<int, 3> { rgba[i], rgba[i + 1], rgba[i + 2] };
    };
    // The width knob's face is red all round the pointer's sweep.
    for (int r = 0; r <= 19; r += 3)
        for (int k = 0; k < 8; ++k)
        {
            // k times a quarter pi gives eight directions 45 degrees apart. With radii 0, 3 up to
            // 18, that makes seven rings of eight samples around 231,392, and radius 0 samples the
            // centre eight times. Subtracting the cosine puts angle 0 straight up.
            const double a = k * 0.7853981633974483;
            const auto c = pixel (231.0 + r * std::sin (a), 392.0 - r * std::cos (a));
            check.expect (c[0] > 100 && c[0] > 2 * c[1] && c[0] > 2 * c[2], "red knob face at radius " + std::to_string (r) + " angle " + std::to_string (k) + ": " + std::to_string (c[0]) + "," + std::to_string (c[1]) + "," + std::to_string (c[2]));
        }
    // The lamp and text corner is calm, darkish green.
    double sum = 0, sumSq = 0;
    long n = 0;
    // The region is window x 505 to 732 and y 392 to 484, converted to image pixels.
    for (int y = (int) (392 * rainbow::kScale); y < (int) (484 * rainbow::kScale); ++y)
        for (int x = (int) (505 * rainbow::kScale); x < (int) (732 * rainbow::kScale); ++x)
        {
            const uint8_t* p = &rgba[((size_t) y * kImageWidth + x) * 4];
            check.expect (p[1] > p[0] && p[1] > p[2], "green ground in the meter corner");
            const double luma = 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
            sum += luma;
            sumSq += luma * luma;
            ++n;
            // Checking stops once more than 20 failures have accumulated, which also skips the
            // mean and spread test.
            if (check.failures > 20)
                return;
        }
    // The spread is the standard deviation taken from running sums, the square root of the mean of
    // squares minus the squared mean. The luma weights are the Rec. 709 coefficients.
    const double mean = sum / n, spread = std::sqrt (sumSq / n - mean * mean);
    std::printf ("  meter corner luma: mean %.1f, spread %.1f\n", mean, spread);
    check.expect (mean < 110 && spread < 12, "meter corner dark and quiet");
}

// Starts with every channel at 255, so the mask is white, and sets only alpha from each coverage
// count through rainbow::alphaFromCount.
std::vector<uint8_t> maskPixels (const std::vector<uint8_t>& counts)
{
    std::vector<uint8_t> rgba ((size_t) kImageWidth * kImageHeight * 4, 255);
    for (size_t i = 0; i < counts.size(); ++i)
        rgba[i * 4 + 3] = rainbow::alphaFromCount (counts[i]);
    return rgba;
}

// The stream state is tested after the write, so a failure to open the file and a failed write
// both throw.
void writeFile (const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out (path, std::ios::binary);
    out.write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());
    if (! out)
        throw std::runtime_error ("cannot write " + path);
}

// The pixel comparison runs only when decoding succeeded. The error text is appended to the first
// message even when it is empty.
void readBack (const std::vector<uint8_t>& file, const std::vector<uint8_t>& rgba, const char* name, Checker& check)
{
    png::Decoded d;
    std::string error;
    const bool ok = png::decode (file, d, error);
    check.expect (ok, std::string (name) + " reads back: " + error);
    if (ok)
        check.expect (d.width == kImageWidth && d.height == kImageHeight && d.rgba == rgba, std::string (name) + " pixels survive the round trip");
}

void report (const char* name, const std::vector<uint8_t>& file, const png::Layout& l)
{
    std::printf ("%s: %zu bytes; zlib stream %zu bytes in %d IDAT chunk(s); %zu of %zu scanline bytes deflated, "
                 "%zu stored, %d empty stored block(s); fully deflated the stream would be %zu bytes\n",
                 name, file.size(), l.zlibBytes, l.idatChunks, l.deflatedBytes, l.rawBytes, l.storedBytes, l.emptyStoredBlocks,
                 l.naturalZlibBytes);
}

} // namespace

int main (int argc, char** argv)
{
    // Accepts either only the output directory, or the directory followed by --preview and a file.
    // Exit code 2 marks bad usage, separate from the 1 used for failed checks and errors.
    if (argc != 2 && ! (argc == 4 && std::string (argv[2]) == "--preview"))
    {
        std::fprintf (stderr, "usage: %s <outdir> [--preview <file>]\n", argv[0]);
        return 2;
    }
    const std::string outDir = argv[1];
    try
    {
        std::printf ("zlib %s\n", zlibVersion());
        Checker check;
        // The same counts feed the mask and the background's rainbow bands, so both images carry
        // one arch shape.
        const std::vector<uint8_t> counts = rainbow::coverageCounts();

        const std::vector<uint8_t> mask = maskPixels (counts);
        std::printf ("mask shape:\n");
        checkMask (mask, check);

        const std::vector<uint8_t> background = paintBackground (counts, BackgroundSettings {});
        std::printf ("background:\n");
        checkBackground (background, check);

        png::Options maskOptions;
        // The mask is encoded without filtering, while the background uses the default Options.
        maskOptions.filter = png::Filter::none;
        png::Layout maskLayout;
        const std::vector<uint8_t> maskFile = png::encodeExact (mask, kImageWidth, kImageHeight, maskOptions, kMaskBytes, &maskLayout);
        report ("RainbowFlash.png", maskFile, maskLayout);

        png::Options backgroundOptions;
        png::Layout backgroundLayout;
        const std::vector<uint8_t> backgroundFile =
            png::encodeExact (background, kImageWidth, kImageHeight, backgroundOptions, kBackgroundBytes, &backgroundLayout);
        report ("OrvaluneBackground.png", backgroundFile, backgroundLayout);

        // Both files are decoded and compared before anything is written, so a round-trip failure
        // blocks every write.
        readBack (maskFile, mask, "RainbowFlash.png", check);
        readBack (backgroundFile, background, "OrvaluneBackground.png", check);
        if (check.failures > 0)
        {
            std::fprintf (stderr, "%d check(s) failed; nothing written\n", check.failures);
            return 1;
        }

        writeFile (outDir + "/OrvaluneBackground.png", backgroundFile);
        writeFile (outDir + "/RainbowFlash.png", maskFile);
        if (argc == 4)
        {
            // The preview is half the 750 x 500 window in each direction. It is encoded with plain
            // png::encode, with no target size and no checks.
            const int w = 375, h = 250;
            writeFile (argv[3], png::encode (shrink (background, kImageWidth, kImageHeight, w, h), w, h, png::Options {}));
        }
        std::printf ("written to %s\n", outDir.c_str());
        return 0;
    }
    catch (const std::exception& e)
    {
        // An exception from counting, painting, encoding or writing ends here with exit code 1.
        std::fprintf (stderr, "error: %s\n", e.what());
        return 1;
    }
}
