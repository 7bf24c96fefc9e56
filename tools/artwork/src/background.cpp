/*
 * Paints the artwork's background as a collage of cut and torn paper. Each scene element is a
 * Piece: a signed distance function in window units, negative inside, turned into a coverage mask
 * over an image-pixel box, which place() hands first to castShadow and then to laydown with a
 * per-pixel colour function, all on one shared Canvas. paintBackground paints the parts in a fixed
 * order, so each piece lies over the ones before it and its shadow falls on them. The rainbow
 * alone takes its coverage from per-pixel sample counts passed in rather than from a distance
 * function. The finished canvas is converted to 8-bit RGBA, and shrink box-filters such an image
 * down to a smaller size.
 */
#include "background.h"

#include "paper.h"
#include "rainbow_region.h"

#include <functional>

namespace art {
namespace {

using rainbow::kImageHeight;
using rainbow::kImageWidth;
using rainbow::kScale;

using Sdf = std::function<double (Vec2)>; // window units, negative inside

// Samples at the pixel centre: with a scale of 2, pixel 3 maps to window coordinate 1.75.
Vec2 windowPoint (int ix, int iy) { return { (ix + 0.5) / kScale, (iy + 0.5) / kScale }; }

// Image-pixel box around a window-unit rectangle, with a margin in image pixels.
Box imageBox (double x0, double y0, double x1, double y1, int margin = 6)
{
    // floor and ceil round the rectangle outward so every pixel it touches is inside, and the
    // margin leaves room for the soft edge, torn displacement and the like before clipping to the
    // image.
    return Box { (int) std::floor (x0 * kScale) - margin, (int) std::floor (y0 * kScale) - margin,
                 (int) std::ceil (x1 * kScale) + margin, (int) std::ceil (y1 * kScale) + margin }
        .clipped (kImageWidth, kImageHeight);
}

// Ragged displacement of a torn edge, about [-1, 1]: a slow wander plus fibre-sized jags.
double tornOffset (Vec2 w, uint32_t seed)
{
    // The weights 0.62 and 0.38 add up to 1, so the sum keeps the range of its two noise terms.
    return 0.62 * fbm (w.x / 7.0, w.y / 7.0, seed, 4) + 0.38 * valueNoise (w.x * 1.4, w.y * 1.4, seed + 77U);
}

// One cut or torn piece of paper.
struct Piece
{
    Box box;
    Sdf sd;
    double tornAmplitude = 0.0; // image pixels; 0 for a clean cut
    uint32_t seed = 1;

    // Distance in image pixels: the window-unit distance times kScale, plus the torn offset. A
    // positive offset pushes the edge inward at that point, so an amplitude of 3 moves the edge by
    // up to about 3 pixels either way.
    double distance (int ix, int iy) const
    {
        const Vec2 w = windowPoint (ix, iy);
        double d = sd (w) * kScale;
        if (tornAmplitude > 0.0)
            d += tornAmplitude * tornOffset (w, seed);
        return d;
    }

    Mask mask() const
    {
        Mask m (box);
        for (int y = box.y0; y < box.y1; ++y)
            for (int x = box.x0; x < box.x1; ++x)
                m.ref (x, y) = (float) clamp01 (0.5 - distance (x, y));
        return m;
    }
};

// Paper texture as a brightness offset: fine speckle, fibres and a cloudy formation.
struct Grain
{
    double speckle = 6.0;

    double at (int ix, int iy, uint32_t seed, double fibres = 1.0) const
    {
        const double fine = unit (hash2 (ix, iy, seed)) + unit (hash2 (ix, iy, seed * 3U + 1U)) - 1.0;
        // The two layers are stretched across opposite axes, the first changing fast along x and
        // slowly along y and the second the other way, which gives crossing fibre streaks.
        const double fibre = 0.6 * valueNoise (ix * 0.30, iy * 0.045, seed + 5U) + 0.4 * valueNoise (ix * 0.05, iy * 0.33, seed + 9U);
        const double cloud = fbm (ix / 110.0, iy / 110.0, seed + 13U, 3);
        // Terms are weighted in 8-bit steps and divided by 255 into canvas units; the fibres
        // argument scales only the fibre term, and the panel passes 0.6 and the scope screen 0.4
        // for a smoother surface.
        return (speckle * fine + 3.0 * fibres * fibre + 5.0 * cloud) / 255.0;
    }
};

// The white core of the paper showing along a torn edge.
Rgb tornRim (Rgb c, double distanceImg, int ix, int iy, uint32_t seed)
{
    const Vec2 w = windowPoint (ix, iy);
    // Distances are negative inside, so depth is how far into the piece the pixel lies, in image
    // pixels.
    const double depth = -distanceImg;
    const double width = 2.4 + 1.7 * valueNoise (w.x / 3.0, w.y / 3.0, seed + 21U);
    // The rim is full up to width minus 1.2 pixels and gone by width plus 0.4, where width is 2.4
    // plus up to 1.7 times noise, so the white edge is ragged too; at full strength the colour
    // moves 90% toward cream.
    const double k = 1.0 - smoothstep (width - 1.2, width + 0.4, depth);
    return mix (c, rgb8 (246, 241, 228), 0.9 * k);
}

double bump (double x, double centre, double width)
{
    // Peaks at 1 at the centre and falls to 0.5 one width away, never reaching zero: bump (520,
    // 445, 75) is 0.5.
    const double u = (x - centre) / width;
    return 1.0 / (1.0 + u * u);
}

// Signed distance to the region below a curve y = h(x), for a curve that is not too steep.
Sdf below (std::function<double (double)> h)
{
    return [h] (Vec2 p) {
        // Slope over one window unit, from the curve at x plus and minus 0.5. Dividing the
        // vertical gap by sqrt (1 + slope squared) gives the perpendicular distance to a straight
        // line and a close estimate on a gentle curve. Points with y greater than the curve's,
        // lower on screen, come out negative, i.e. inside: a flat curve at 300 gives -10 at y 310.
        const double slope = (h (p.x + 0.5) - h (p.x - 0.5));
        return (h (p.x) - p.y) / std::sqrt (1.0 + slope * slope);
    };
}

Sdf unite (std::vector<Sdf> parts)
{
    // A union is the minimum of the parts' distances; at least one part must be given, as the
    // first one is read unconditionally.
    return [parts] (Vec2 p) {
        double d = parts[0] (p);
        for (size_t i = 1; i < parts.size(); ++i)
            d = std::min (d, parts[i] (p));
        return d;
    };
}

Sdf circle (Vec2 c, double r)
{
    return [c, r] (Vec2 p) { return sdCircle (p, c, r); };
}

template <typename ColourFn>
void place (Canvas& canvas, const Piece& piece, const ShadowStyle& shadow, ColourFn colour)
{
    // One mask serves both the shadow and the colour, so the shadow has the exact outline, torn
    // edge included; the shadow goes down first so the piece lies on it.
    const Mask m = piece.mask();
    castShadow (canvas, m, shadow);
    laydown (canvas, m, colour);
}

const ShadowStyle kSoftShadow { 5, 7, 5, 0.38 };
const ShadowStyle kSmallShadow { 3, 4, 3, 0.40 };

// ---------------------------------------------------------------- scene parts

void paintSky (Canvas& canvas, const Grain& grain)
{
    const Rgb top = rgb8 (224, 92, 20), mid = rgb8 (236, 106, 25), low = rgb8 (244, 138, 48);
    for (int iy = 0; iy < kImageHeight; ++iy)
        for (int ix = 0; ix < kImageWidth; ++ix)
        {
            const Vec2 w = windowPoint (ix, iy);
            // The gradient spans the first 390 window units down; below that t stays 1 and the
            // colour stays at the low tone, with top to mid in the upper half and mid to low in
            // the lower half.
            const double t = clamp01 (w.y / 390.0);
            Rgb c = t < 0.5 ? mix (top, mid, smoothstep (0.0, 0.5, t)) : mix (mid, low, smoothstep (0.5, 1.0, t));
            c = add (c, 0.028 * fbm (w.x / 60.0, w.y / 45.0, 3U, 4));
            // Every pixel is set, so the sky covers the whole canvas and no later part has to
            // clear it.
            canvas.set (ix, iy, add (c, grain.at (ix, iy, 101U)));
        }
}

void paintSun (Canvas& canvas, const Grain& grain)
{
    const Vec2 c { 712.0, 56.0 };
    std::vector<Sdf> rays;
    for (int k = 0; k < 10; ++k)
    {
        // Ten rays 36 degrees apart starting at 18, angles measured clockwise from straight up
        // since y grows downward; each triangle has its tip at radius 42 and its base corners at
        // radius 28, 8 degrees either side.
        const double a = degToRad (18.0 + 36.0 * k), spread = degToRad (8.0);
        auto at = [c] (double angle, double r) { return Vec2 { c.x + r * dsin (angle), c.y - r * dcos (angle) }; };
        const std::vector<Vec2> tri { at (a, 42.0), at (a + spread, 28.0), at (a - spread, 28.0) };
        rays.push_back ([tri] (Vec2 p) { return sdPolygon (p, tri); });
    }
    // The rays go down before the disc, so the disc and its shadow lie over them; the box reaches
    // 48 units from the centre, past the tips at 42.
    Piece rayPiece { imageBox (664, 8, 760, 104), unite (rays) };
    place (canvas, rayPiece, kSmallShadow, [&] (int ix, int iy) { return add (rgb8 (252, 204, 92), grain.at (ix, iy, 109U)); });
    Piece disc { imageBox (680, 24, 744, 88), circle (c, 26.0) };
    place (canvas, disc, kSoftShadow, [&] (int ix, int iy) {
        // r is 0 at the centre and 1 on the rim; the colour darkens from 0.55 of the radius
        // outward.
        const double r = length (windowPoint (ix, iy) - c) / 26.0;
        return add (mix (rgb8 (254, 226, 128), rgb8 (250, 196, 84), smoothstep (0.55, 1.0, r)), grain.at (ix, iy, 111U));
    });
}

void paintSmallCloud (Canvas& canvas, const Grain& grain)
{
    // Four overlapping circles make the puffy top and a flat rounded box makes the base.
    Piece cloud { imageBox (330, 18, 426, 70),
                  unite ({ circle ({ 352, 52 }, 13), circle ({ 372, 40 }, 18), circle ({ 396, 44 }, 15), circle ({ 413, 54 }, 10),
                           [] (Vec2 p) { return sdRoundBox (p - Vec2 { 382, 57 }, { 38, 8 }, 7); } }) };
    place (canvas, cloud, kSoftShadow, [&] (int ix, int iy) {
        // Darkens toward the cloud's underside between window y 40 and 66.
        const double t = smoothstep (40, 66, windowPoint (ix, iy).y);
        return add (mix (rgb8 (252, 248, 240), rgb8 (232, 228, 226), t), grain.at (ix, iy, 121U));
    });
}

double farHills (double x)
{
    // y grows downward, so subtracting a bump raises the ridge: at x 445 the main bump gives 22,
    // the other two about 1.3 and 0.7, putting the ridge near 323 plus the small fbm term.
    return 347.0 - 22.0 * bump (x, 445, 75) - 12.0 * bump (x, 700, 90) - 10.0 * bump (x, 230, 60) + 2.5 * fbm (x / 30.0, 0.5, 41U, 3);
}

double glowStrip (double x) { return 312.0 + 7.0 * fbm (x / 55.0, 2.5, 43U, 3); }

double frontGround (double x)
{
    // Subtracting raises the ground by up to 5 near x 410; adding lowers it by up to 3 near x 600.
    return 383.0 - 5.0 * bump (x, 410, 70) + 3.0 * bump (x, 600, 120) + 1.8 * fbm (x / 25.0, 4.5, 47U, 3);
}

void paintLandscape (Canvas& canvas, const Grain& grain)
{
    // The torn amplitude and seed used for the mask are those glow.distance applies in the colour
    // function too, so the white rim follows the same torn edge the mask cut.
    Piece glow { imageBox (0, 290, 750, 420), below (glowStrip), 3.0, 51U };
    place (canvas, glow, { 3, 4, 4, 0.25 }, [&] (int ix, int iy) {
        return tornRim (add (rgb8 (248, 156, 60), grain.at (ix, iy, 131U)), glow.distance (ix, iy), ix, iy, 51U);
    });

    Piece hills { imageBox (0, 310, 750, 500), below (farHills), 3.5, 53U };
    place (canvas, hills, kSoftShadow, [&] (int ix, int iy) {
        const Vec2 w = windowPoint (ix, iy);
        // Shifts toward the darker green between window y 330 and 390.
        const Rgb c = add (mix (rgb8 (136, 166, 70), rgb8 (112, 146, 60), smoothstep (330, 390, w.y)), 0.03 * fbm (w.x / 40, w.y / 40, 55U, 3));
        return tornRim (add (c, grain.at (ix, iy, 141U)), hills.distance (ix, iy), ix, iy, 53U);
    });

    // Little paper firs on the far hills, under the arch.
    struct Fir
    {
        double x, height, width;
    };
    const Fir firs[] = { { 392, 40, 26 }, { 424, 58, 34 }, { 458, 36, 24 }, { 512, 46, 28 } };
    for (const Fir& f : firs)
    {
        // The foot sits 7 units below the ridge at the fir's x, so the tree stands on the hill
        // instead of on its edge.
        const double base = farHills (f.x) + 7.0;
        const double top = base - f.height;
        // Two overlapping triangles: the upper one from the top to 52% of the height, the lower
        // from 25% down to 88%, joined by the minimum below.
        const std::vector<Vec2> upper { { f.x, top }, { f.x + 0.38 * f.width, top + 0.52 * f.height }, { f.x - 0.38 * f.width, top + 0.52 * f.height } };
        const std::vector<Vec2> lower { { f.x, top + 0.25 * f.height }, { f.x + 0.5 * f.width, base - 0.12 * f.height }, { f.x - 0.5 * f.width, base - 0.12 * f.height } };
        // The trunk spans from 0.18 of the height above the base to 0.02 below it; it is placed
        // before the crown so the crown covers its top.
        Piece trunk { imageBox (f.x - 4, base - 0.2 * f.height, f.x + 4, base + 2),
                      [f, base] (Vec2 p) { return sdRoundBox (p - Vec2 { f.x, base - 0.08 * f.height }, { 2.2, 0.1 * f.height }, 0.5); } };
        place (canvas, trunk, kSmallShadow, [&] (int ix, int iy) { return add (rgb8 (96, 62, 40), grain.at (ix, iy, 151U)); });
        Piece crown { imageBox (f.x - f.width, top - 2, f.x + f.width, base),
                      [upper, lower] (Vec2 p) { return std::min (sdPolygon (p, upper), sdPolygon (p, lower)); } };
        place (canvas, crown, kSmallShadow, [&] (int ix, int iy) {
            const Vec2 w = windowPoint (ix, iy);
            // Lighter on the left and darker on the right across 40% of the fir's width either
            // side of its axis.
            const double side = smoothstep (-0.4 * f.width, 0.4 * f.width, w.x - f.x);
            return add (mix (rgb8 (58, 112, 66), rgb8 (40, 88, 54), side), grain.at (ix, iy, 161U));
        });
    }
}

// Polyline distance helper for the band coordinate of the rainbow.
double distanceToPolyline (Vec2 p, const std::vector<Vec2>& line)
{
    // 1e300 squared overflows to infinity, so the first segment is never rejected.
    double best = 1e300;
    for (size_t i = 0; i + 1 < line.size(); ++i)
    {
        const Vec2 a = line[i], b = line[i + 1];
        // Cheap reject: the segment's bounding box is farther than the best so far.
        const double minX = std::min (a.x, b.x), maxX = std::max (a.x, b.x), minY = std::min (a.y, b.y), maxY = std::max (a.y, b.y);
        const double ox = p.x < minX ? minX - p.x : (p.x > maxX ? p.x - maxX : 0.0);
        const double oy = p.y < minY ? minY - p.y : (p.y > maxY ? p.y - maxY : 0.0);
        // The distance to a segment's bounding box is never more than the distance to the segment,
        // so if the box is already at least the best distance the segment cannot improve it.
        if (ox * ox + oy * oy >= best * best)
            continue;
        best = std::min (best, sdSegment (p, a, b));
    }
    return best;
}

void paintRainbow (Canvas& canvas, const Grain& grain, const std::vector<uint8_t>& counts)
{
    // used starts inverted, with x0 at the width and x1 at 0, so the first covered pixel resets it
    // to that pixel.
    Mask cover (Box { 0, 0, kImageWidth, kImageHeight });
    Box used { kImageWidth, kImageHeight, 0, 0 };
    for (int iy = 0; iy < kImageHeight; ++iy)
        for (int ix = 0; ix < kImageWidth; ++ix)
        {
            // counts is read row by row and must hold kImageWidth times kImageHeight entries.
            const int n = counts[(size_t) iy * kImageWidth + ix];
            if (n == 0)
                continue;
            // Coverage is the share of samples inside: if kSamplesPerPixel were 16, a count of 8
            // would give 0.5.
            cover.ref (ix, iy) = (float) n / rainbow::kSamplesPerPixel;
            used = { std::min (used.x0, ix), std::min (used.y0, iy), std::max (used.x1, ix + 1), std::max (used.y1, iy + 1) };
        }
    // Copied into a mask just the size of the covered bounding box, so the shadow and laydown work
    // only there.
    Mask piece (used);
    for (int iy = used.y0; iy < used.y1; ++iy)
        for (int ix = used.x0; ix < used.x1; ++ix)
            piece.ref (ix, iy) = cover.at (ix, iy);

    // Outer edge and inner edge of the arch as polylines (window units), continued
    // past the cut ends so that the bands run on into the cuts.
    std::vector<Vec2> outer, inner;
    // The outer edge is sampled every 0.5 units and the inner every 0.25; the spacing limits how
    // far the polylines stray from the true curves.
    for (double x = 240.0; x <= 800.0; x += 0.5)
        outer.push_back ({ x, rainbow::topEdge (x) });
    for (double x = 338.0; x <= 600.0; x += 0.25)
        inner.push_back ({ x, rainbow::innerEdge (x) });

    const Rgb bands[7] = { rgb8 (206, 44, 54), rgb8 (244, 132, 36), rgb8 (250, 208, 66), rgb8 (88, 168, 84),
                           rgb8 (50, 126, 198), rgb8 (66, 72, 152), rgb8 (144, 86, 172) };

    castShadow (canvas, piece, { 6, 9, 6, 0.36 });
    laydown (canvas, piece, [&] (int ix, int iy) {
        const Vec2 w = windowPoint (ix, iy);
        const double dOuter = distanceToPolyline (w, outer), dInner = distanceToPolyline (w, inner);
        // t is 0 on the outer edge and 1 on the inner one: a point 3 units from the outer and 9
        // from the inner gives 0.25, before a slight fbm jitter that makes the band boundaries
        // wander.
        const double t = clamp01 (dOuter / (dOuter + dInner) + 0.010 * fbm (w.x / 22.0, w.y / 22.0, 61U, 3));
        // The cap keeps t of 1 in the last band; t 0.25 gives 1.75, so band 1 with frac 0.75.
        const int band = std::min (6, (int) (t * 7.0));
        const double frac = t * 7.0 - band;
        // The local band width in image pixels, e.g. (3 + 9) / 7 times kScale.
        const double bandWidthImg = (dOuter + dInner) / 7.0 * kScale;
        Rgb c = bands[band];
        c = scale (c, 1.0 + 0.05 * fbm (w.x / 35.0, w.y / 35.0, 63U + (uint32_t) band, 3));
        // Each strip lies under the one outside it: a thin shade along its outer edge
        // and a faint light line where the paper is cut.
        if (band > 0)
        {
            // Pixels from this band's outer boundary; the shade is 22% at the boundary and gone
            // after 3.2 pixels. Band 0 has nothing outside it, so it gets none.
            const double fromEdge = frac * bandWidthImg;
            c = scale (c, 1.0 - 0.22 * (1.0 - smoothstep (0.0, 3.2, fromEdge)));
        }
        if (band < 6)
        {
            // Pixels to this band's inner boundary; the light line fades out within 1.3 pixels.
            // Band 6 is skipped because its inner boundary is the arch's own edge.
            const double toEdge = (1.0 - frac) * bandWidthImg;
            c = mix (c, rgb8 (255, 250, 236), 0.22 * (1.0 - smoothstep (0.0, 1.3, toEdge)));
        }
        // The grain seed changes with the band so neighbouring strips get different texture.
        return add (c, grain.at (ix, iy, 171U + (uint32_t) band));
    });
}

void paintBigCloud (Canvas& canvas, const Grain& grain)
{
    std::vector<Sdf> parts;
    // The top puffs come from the rainbow namespace, so the cloud's top uses the same circles as
    // that code.
    for (const rainbow::Puff& p : rainbow::cloudTopPuffs())
        parts.push_back (circle ({ p.cx, p.cy }, p.r));
    for (const Vec2& c : { Vec2 { 575, 368 }, Vec2 { 600, 366 }, Vec2 { 640, 362 }, Vec2 { 690, 354 }, Vec2 { 740, 347 } })
        parts.push_back (circle (c, c.x == 575 ? 16.0 : (c.x == 600 ? 24.0 : (c.x == 640 ? 28.0 : 30.0))));
    parts.push_back ([] (Vec2 p) { return sdRoundBox (p - Vec2 { 676, 362 }, { 94, 24 }, 14); });
    // Placed after the rainbow, so it lies over the arch's lower end.
    Piece cloud { imageBox (555, 260, 790, 400), unite (parts) };
    place (canvas, cloud, { 6, 9, 7, 0.34 }, [&] (int ix, int iy) {
        const Vec2 w = windowPoint (ix, iy);
        const double shade = smoothstep (335, 392, w.y);
        return add (mix (rgb8 (252, 249, 242), rgb8 (222, 220, 226), shade), grain.at (ix, iy, 181U));
    });
}

void paintFrontGround (Canvas& canvas, const Grain& grain)
{
    // Placed after the big cloud, so the front ground lies over its lower part.
    Piece ground { imageBox (0, 360, 750, 500), below (frontGround), 3.8, 57U };
    place (canvas, ground, { 5, 8, 6, 0.42 }, [&] (int ix, int iy) {
        const Vec2 w = windowPoint (ix, iy);
        const Rgb c = add (mix (rgb8 (60, 122, 64), rgb8 (34, 84, 46), smoothstep (380, 500, w.y)), 0.02 * fbm (w.x / 50, w.y / 50, 59U, 3));
        return tornRim (add (c, grain.at (ix, iy, 191U)), ground.distance (ix, iy), ix, iy, 57U);
    });
}

void paintFlowers (Canvas& canvas, const Grain& grain)
{
    struct Flower
    {
        double x, y, r;
        Rgb petal;
        double turn;
    };
    const Flower flowers[] = { { 344, 452, 10, rgb8 (248, 240, 222), 0.1 },
                               { 382, 478, 8, rgb8 (240, 156, 176), 0.5 },
                               { 426, 446, 11, rgb8 (250, 222, 120), 0.9 },
                               { 466, 474, 8.5, rgb8 (248, 240, 222), 0.3 } };
    for (const Flower& f : flowers)
    {
        // The stem runs from the flower's centre to y 505, past the box's bottom at 500, and is
        // thickened to 2.6 units by subtracting 1.3.
        Piece stem { imageBox (f.x - 6, f.y, f.x + 6, 500),
                     [f] (Vec2 p) { return sdSegment (p, { f.x, f.y }, { f.x - 3, 505 }) - 1.3; } };
        place (canvas, stem, kSmallShadow, [&] (int ix, int iy) { return add (rgb8 (78, 146, 70), grain.at (ix, iy, 201U)); });
        Piece leaf { imageBox (f.x - 16, f.y + 10, f.x + 4, f.y + 30),
                     [f] (Vec2 p) { return std::max (sdCircle (p, { f.x - 13, f.y + 26 }, 12), sdCircle (p, { f.x - 1, f.y + 14 }, 12)); } };
        place (canvas, leaf, kSmallShadow, [&] (int ix, int iy) { return add (rgb8 (92, 160, 78), grain.at (ix, iy, 203U)); });
        std::vector<Sdf> petals;
        for (int k = 0; k < 5; ++k)
        {
            // Five petals 72 degrees apart, turned by the flower's own offset; for r 10 their
            // centres sit 6.2 units out with radius 4.5.
            const double a = f.turn + k * 2.0 * kPi / 5.0;
            petals.push_back (circle ({ f.x + 0.62 * f.r * dcos (a), f.y + 0.62 * f.r * dsin (a) }, 0.45 * f.r));
        }
        // Stem, leaf, petals and heart are placed in that order, so the heart ends on top.
        Piece bloom { imageBox (f.x - f.r - 2, f.y - f.r - 2, f.x + f.r + 2, f.y + f.r + 2), unite (petals) };
        place (canvas, bloom, kSmallShadow, [&] (int ix, int iy) { return add (f.petal, grain.at (ix, iy, 205U)); });
        Piece heart { imageBox (f.x - 5, f.y - 5, f.x + 5, f.y + 5), circle ({ f.x, f.y }, 0.3 * f.r) };
        place (canvas, heart, { 1, 2, 2, 0.3 }, [&] (int ix, int iy) { return add (rgb8 (236, 150, 40), grain.at (ix, iy, 207U)); });
    }
}

// ---------------------------------------------------------------- the control panel

const Frame& panelFrame()
{
    // Built on first use and shared by every later caller.
    static const Frame frame ({ 165.0, 268.0 }, -3.0);
    return frame;
}
// Half-sizes in the frame's local units: the panel is 280 by 412.
constexpr double kPanelHalfW = 140.0, kPanelHalfH = 206.0;

// Centre of the red knob body: under the editor's width knob, whose pointer turns about (231, 392).
const Vec2 kRedKnob { 231.5, 391.0 };
constexpr double kRedKnobRadius = 24.0;

void paintPanel (Canvas& canvas, const Grain& grain)
{
    const Frame& f = panelFrame();
    Piece panel { imageBox (0, 40, 330, 500),
                  [&f] (Vec2 p) {
                      const Vec2 l = f.toLocal (p);
                      // A small fbm term is added to the distance so the panel's cut edge wavers
                      // slightly.
                      return sdRoundBox (l, { kPanelHalfW, kPanelHalfH }, 16.0) + 0.5 * fbm (p.x / 30.0, p.y / 30.0, 71U, 2);
                  } };
    place (canvas, panel, { 11, 16, 12, 0.50 }, [&] (int ix, int iy) {
        const Vec2 l = f.toLocal (windowPoint (ix, iy));
        const Rgb c = mix (rgb8 (50, 48, 60), rgb8 (38, 36, 46), smoothstep (-206, 206, l.y));
        return add (c, grain.at (ix, iy, 211U, 0.6));
    });

    // A thin inset line.
    Piece frameLine { imageBox (0, 40, 330, 500),
                      [&f] (Vec2 p) { return std::fabs (sdRoundBox (f.toLocal (p), { kPanelHalfW - 11, kPanelHalfH - 11 }, 9.0)) - 0.8; } };
    place (canvas, frameLine, {}, [&] (int ix, int iy) { return add (rgb8 (96, 92, 110), grain.at (ix, iy, 213U)); });

    // Screws in the corners.
    for (const Vec2 corner : { Vec2 { -1, -1 }, Vec2 { 1, -1 }, Vec2 { -1, 1 }, Vec2 { 1, 1 } })
    {
        // Each screw sits 21 units in from both of its corner's sides, in the panel's own tilted
        // coordinates.
        const Vec2 c = f.toWorld ({ corner.x * (kPanelHalfW - 21), corner.y * (kPanelHalfH - 21) });
        Piece head { imageBox (c.x - 8, c.y - 8, c.x + 8, c.y + 8), circle (c, 5.5) };
        place (canvas, head, kSmallShadow, [&] (int ix, int iy) {
            const Vec2 w = windowPoint (ix, iy);
            const Vec2 d = w - c;
            // corner.x times corner.y is 1 in the top-left and bottom-right corners and -1 in the
            // other two, mirroring the slot's diagonal between them.
            const double slot = sdSegment (d, { -3.6, 3.6 * corner.x * corner.y }, { 3.6, -3.6 * corner.x * corner.y }) - 0.7;
            const Rgb metal = mix (rgb8 (178, 176, 184), rgb8 (120, 118, 128), smoothstep (-5, 5, d.x + d.y));
            // The slot is antialiased the same way as a piece's mask, over one image pixel.
            return add (mix (metal, rgb8 (52, 50, 58), clamp01 (0.5 - slot * kScale)), grain.at (ix, iy, 215U));
        });
    }

    // The eye: an almond of two circles' overlap, with iris, pupil, glint, lid and lashes.
    const Vec2 eyeLocal { 0.0, -118.0 };
    // The radius of a circle through both almond tips and the apex: (4900 + 961) / 62, about 94.5,
    // so each lid circle's centre lies about 63.5 units beyond the eye's centre on its side.
    const double halfW = 70.0, halfH = 31.0, lidR = (halfW * halfW + halfH * halfH) / (2.0 * halfH);
    const Vec2 lowerCentre { eyeLocal.x, eyeLocal.y + (lidR - halfH) }, upperCentre { eyeLocal.x, eyeLocal.y - (lidR - halfH) };
    auto almond = [&f, lowerCentre, upperCentre, lidR] (Vec2 p) {
        const Vec2 l = f.toLocal (p);
        // The maximum keeps only where both circles overlap, which is the almond 140 wide and 62
        // tall.
        return std::max (sdCircle (l, lowerCentre, lidR), sdCircle (l, upperCentre, lidR));
    };
    const Vec2 eyeWorld = f.toWorld (eyeLocal);
    const Box eyeBox = imageBox (eyeWorld.x - 84, eyeWorld.y - 54, eyeWorld.x + 84, eyeWorld.y + 44);

    // Lashes: short cream strips fanning out above the upper lid.
    std::vector<Sdf> lashes;
    for (int k = -3; k <= 3; ++k)
    {
        // k from -3 to 3 fans the lashes out to 0.57 radians on either side.
        const double a = k * 0.19; // radians either side of straight up, about the lid's centre
        const Vec2 dir { dsin (a), -dcos (a) };
        // Each lash starts 1 unit inside the upper lid arc and is 14 minus 2.5 per step from the
        // middle long, from 14 down to 6.5.
        const Vec2 from = lowerCentre + dir * (lidR - 1.0), to = lowerCentre + dir * (lidR + 13.0 - 2.5 * std::fabs ((double) k));
        lashes.push_back ([&f, from, to] (Vec2 p) { return sdSegment (f.toLocal (p), from, to) - 1.6; });
    }
    // Lashes go down before the white, so their inner ends are hidden under it.
    Piece lashPiece { eyeBox, unite (lashes) };
    place (canvas, lashPiece, kSmallShadow, [&] (int ix, int iy) { return add (rgb8 (232, 220, 196), grain.at (ix, iy, 217U)); });

    Piece sclera { eyeBox, almond };
    place (canvas, sclera, kSoftShadow, [&] (int ix, int iy) {
        const Vec2 l = f.toLocal (windowPoint (ix, iy)) - eyeLocal;
        const double shade = smoothstep (-30, 30, -l.y) * 0.10;
        return add (scale (rgb8 (246, 240, 224), 1.0 - shade), grain.at (ix, iy, 219U));
    });
    // Clipped to the almond so the iris never shows past the lids.
    Piece iris { eyeBox, [almond, &f, eyeLocal] (Vec2 p) { return std::max (sdCircle (f.toLocal (p), eyeLocal, 26.0), almond (p)); } };
    place (canvas, iris, { 2, 3, 3, 0.35 }, [&] (int ix, int iy) {
        const double r = length (f.toLocal (windowPoint (ix, iy)) - eyeLocal) / 26.0;
        Rgb c = mix (rgb8 (60, 170, 176), rgb8 (28, 104, 124), smoothstep (0.3, 1.0, r));
        c = mix (c, rgb8 (22, 60, 72), smoothstep (0.86, 0.98, r));
        // Radial streaks, as if cut from a printed photograph.
        const Vec2 d = f.toLocal (windowPoint (ix, iy)) - eyeLocal;
        const double len = std::max (length (d), 1e-6);
        // d divided by its length is a unit vector, so the noise changes only with direction and
        // the streaks radiate from the centre; the 1e-6 floor keeps the centre pixel from dividing
        // by zero.
        const double streak = valueNoise (d.x / len * 7.0, d.y / len * 7.0, 223U); // varies with direction only
        return add (scale (c, 1.0 + 0.08 * streak), grain.at (ix, iy, 221U));
    });
    Piece pupil { eyeBox, [&f, eyeLocal] (Vec2 p) { return sdCircle (f.toLocal (p), eyeLocal, 11.0); } };
    place (canvas, pupil, {}, [&] (int ix, int iy) { return add (rgb8 (20, 18, 26), grain.at (ix, iy, 225U)); });
    Piece glint { eyeBox, [&f, eyeLocal] (Vec2 p) { return sdCircle (f.toLocal (p), eyeLocal + Vec2 { -9, -9 }, 5.0); } };
    place (canvas, glint, {}, [&] (int ix, int iy) { return add (rgb8 (252, 250, 244), grain.at (ix, iy, 227U)); });
    Piece lid { eyeBox, [&f, lowerCentre, lidR, eyeLocal, halfW] (Vec2 p) {
                   const Vec2 l = f.toLocal (p);
                   // A ring 4 units wide around the upper lid circle, cut to within halfW minus 3
                   // of the eye's centre; the circle's far side lies outside eyeBox, so only the
                   // upper lid shows.
                   const double ring = std::fabs (sdCircle (l, lowerCentre, lidR - 1.0)) - 2.0;
                   return std::max (ring, std::fabs (l.x - eyeLocal.x) - (halfW - 3.0));
               } };
    place (canvas, lid, {}, [&] (int ix, int iy) { return add (rgb8 (30, 28, 36), grain.at (ix, iy, 229U)); });

    // A row of small lamps, some lit.
    struct Lamp
    {
        Rgb colour;
        bool lit;
    };
    const Lamp lamps[] = { { rgb8 (250, 186, 62), true }, { rgb8 (128, 214, 112), false }, { rgb8 (238, 78, 62), true },
                           { rgb8 (250, 186, 62), false }, { rgb8 (98, 206, 226), true }, { rgb8 (128, 214, 112), true } };
    for (int i = 0; i < 6; ++i)
    {
        // Six lamps 40 units apart, from -100 to 100 across the panel at local y -38.
        const Vec2 c = f.toWorld ({ -100.0 + 40.0 * i, -38.0 });
        const Lamp& lamp = lamps[i];
        if (lamp.lit)
        {
            // A soft glow on the panel around a lit lamp.
            const Box glowBox = imageBox (c.x - 24, c.y - 24, c.x + 24, c.y + 24);
            for (int iy = glowBox.y0; iy < glowBox.y1; ++iy)
                for (int ix = glowBox.x0; ix < glowBox.x1; ++ix)
                {
                    const double r = length (windowPoint (ix, iy) - c) / 9.0;
                    // The glow peaks at 30% of the lamp colour, falls off with the fourth power of
                    // r and is cut off between 1.8 and 2.6 (16.2 to 23.4 units), inside the
                    // 24-unit box; it is added straight onto the panel before the bezel.
                    const double k = 0.30 / (1.0 + r * r * r * r) * (1.0 - smoothstep (1.8, 2.6, r));
                    const Rgb under = canvas.get (ix, iy);
                    canvas.set (ix, iy, { under.r + k * lamp.colour.r, under.g + k * lamp.colour.g, under.b + k * lamp.colour.b });
                }
        }
        Piece bezel { imageBox (c.x - 15, c.y - 15, c.x + 15, c.y + 15), circle (c, 12.0) };
        place (canvas, bezel, kSmallShadow, [&] (int ix, int iy) {
            const Vec2 d = windowPoint (ix, iy) - c;
            return add (mix (rgb8 (118, 114, 128), rgb8 (70, 66, 80), smoothstep (-10, 10, d.x + d.y)), grain.at (ix, iy, 231U));
        });
        Piece bulb { imageBox (c.x - 10, c.y - 10, c.x + 10, c.y + 10), circle (c, 8.0) };
        place (canvas, bulb, {}, [&] (int ix, int iy) {
            const Vec2 d = windowPoint (ix, iy) - c;
            Rgb base = lamp.lit ? lamp.colour : scale (lamp.colour, 0.45);
            // A lit lamp gets a bright centre fading out over 6 units; an unlit one mixes with
            // weight 0, so its colour stays at 45% of the lamp colour.
            base = mix (base, lamp.lit ? rgb8 (255, 250, 230) : scale (lamp.colour, 0.6), lamp.lit ? 0.55 * (1.0 - smoothstep (0.0, 6.0, length (d))) : 0.0);
            // The highlight sits up and to the left of the centre.
            const double spot = 1.0 - smoothstep (1.2, 2.6, length (d - Vec2 { -2.6, -2.8 }));
            return add (mix (base, rgb8 (255, 255, 250), 0.85 * spot), grain.at (ix, iy, 233U));
        });
    }

    // A little scope screen showing the two channels as two drifting waves.
    const Vec2 scopeLocal { 0.0, 40.0 };
    const double scopeHalfW = 112.0, scopeHalfH = 28.0;
    const Vec2 scopeWorld = f.toWorld (scopeLocal);
    const Box scopeBox = imageBox (scopeWorld.x - 120, scopeWorld.y - 42, scopeWorld.x + 120, scopeWorld.y + 42);
    Piece bezelPiece { scopeBox, [&f, scopeLocal, scopeHalfW, scopeHalfH] (Vec2 p) {
                          return sdRoundBox (f.toLocal (p) - scopeLocal, { scopeHalfW + 4, scopeHalfH + 4 }, 10.0);
                      } };
    place (canvas, bezelPiece, kSoftShadow, [&] (int ix, int iy) { return add (rgb8 (84, 80, 96), grain.at (ix, iy, 243U)); });
    Piece screen { scopeBox, [&f, scopeLocal, scopeHalfW, scopeHalfH] (Vec2 p) {
                      return sdRoundBox (f.toLocal (p) - scopeLocal, { scopeHalfW, scopeHalfH }, 7.0);
                  } };
    place (canvas, screen, {}, [&] (int ix, int iy) {
        const Vec2 l = f.toLocal (windowPoint (ix, iy)) - scopeLocal;
        Rgb c = mix (rgb8 (24, 58, 52), rgb8 (14, 36, 34), smoothstep (-scopeHalfH, scopeHalfH, l.y));
        // Faint graticule.
        const double gx = std::fabs (l.x / 16.0 - std::floor (l.x / 16.0 + 0.5)) * 16.0;
        const double gy = std::fabs (l.y / 14.0 - std::floor (l.y / 14.0 + 0.5)) * 14.0;
        c = mix (c, rgb8 (48, 96, 84), 0.55 * (1.0 - smoothstep (0.2, 0.7, std::min (gx, gy))));
        // Two waves, left and right, slightly apart.
        struct Wave
        {
            double amp, freq, phase;
            Rgb colour;
        };
        const Wave waves[] = { { 15.0, 0.060, 0.0, rgb8 (160, 246, 186) }, { 11.0, 0.074, 1.9, rgb8 (130, 214, 246) } };
        for (const Wave& w : waves)
        {
            // Each wave flattens to zero over the last 30 to 4 units before the screen's sides.
            const double taper = 1.0 - smoothstep (scopeHalfW - 30.0, scopeHalfW - 4.0, std::fabs (l.x));
            const double y = w.amp * taper * dsin (l.x * w.freq + w.phase);
            const double slope = w.amp * taper * w.freq * dcos (l.x * w.freq + w.phase);
            // As in below, the vertical gap over sqrt (1 + slope squared) keeps the trace equally
            // thick on steep stretches.
            const double d = std::fabs (l.y - y) / std::sqrt (1.0 + slope * slope);
            // A crisp core about one unit wide plus a soft halo that falls off with distance.
            const double core = 1.0 - smoothstep (0.6, 1.4, d), halo = 1.0 / (1.0 + d * d * 0.35);
            c = mix (c, w.colour, clamp01 (core + 0.35 * halo));
        }
        return add (c, grain.at (ix, iy, 245U, 0.4));
    });

    // A small speaker grille in the lower left.
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 6; ++col)
        {
            // A 4 by 6 grid of holes 14 units apart, in the panel's tilted coordinates.
            const Vec2 c = f.toWorld ({ -114.0 + 14.0 * col, 104.0 + 14.0 * row });
            Piece hole { imageBox (c.x - 5, c.y - 5, c.x + 5, c.y + 5), circle (c, 3.4) };
            place (canvas, hole, {}, [&] (int ix, int iy) {
                const double t = smoothstep (-3.4, 3.4, windowPoint (ix, iy).y - c.y);
                return add (mix (rgb8 (14, 13, 18), rgb8 (30, 28, 36), t), grain.at (ix, iy, 235U));
            });
        }

    // Scale dots around the red knob, over the knob's 288-degree sweep.
    for (int k = 0; k <= 10; ++k)
    {
        // Eleven dots 28.8 degrees apart from -144 to 144, together the 288-degree sweep; k 5 is
        // straight up, and the two ends and the middle are drawn larger.
        const double a = degToRad (-144.0 + 28.8 * k);
        // Window coordinates rather than panel ones, centred on the pivot at (231, 392) with
        // radius 31.
        const Vec2 c { 231.0 + 31.0 * dsin (a), 392.0 - 31.0 * dcos (a) };
        const double r = (k == 0 || k == 5 || k == 10) ? 2.2 : 1.5;
        Piece dot { imageBox (c.x - 4, c.y - 4, c.x + 4, c.y + 4), circle (c, r) };
        place (canvas, dot, {}, [&] (int ix, int iy) { return add (rgb8 (231, 221, 195), grain.at (ix, iy, 237U)); });
    }

    // Three knob bodies: the red middle one lies under the editor's width knob.
    const Vec2 redLocal = f.toLocal (kRedKnob);
    struct Knob
    {
        Vec2 centre;
        double radius;
        Rgb skirt, face, faceLight;
        bool hasPointer;
        double pointerAngle; // radians clockwise from straight up
        Rgb pointer;
    };
    const Knob knobs[] = {
        { f.toWorld (redLocal - Vec2 { 54, 0 }), 15.0, rgb8 (178, 164, 134), rgb8 (226, 214, 184), rgb8 (244, 236, 214), true, degToRad (-60), rgb8 (40, 38, 46) },
        { kRedKnob, kRedKnobRadius, rgb8 (150, 30, 32), rgb8 (208, 52, 44), rgb8 (230, 92, 70), false, 0.0, {} },
        { f.toWorld (redLocal + Vec2 { 54, 0 }), 15.0, rgb8 (34, 98, 102), rgb8 (56, 142, 144), rgb8 (92, 176, 174), true, degToRad (40), rgb8 (236, 228, 206) },
    };
    for (const Knob& k : knobs)
    {
        Piece skirt { imageBox (k.centre.x - k.radius - 4, k.centre.y - k.radius - 4, k.centre.x + k.radius + 4, k.centre.y + k.radius + 4),
                      circle (k.centre, k.radius) };
        place (canvas, skirt, { 5, 8, 5, 0.5 }, [&] (int ix, int iy) {
            const Vec2 d = windowPoint (ix, iy) - k.centre;
            return add (scale (k.skirt, 1.0 - 0.18 * smoothstep (-k.radius, k.radius, d.x + d.y)), grain.at (ix, iy, 239U));
        });
        const double faceR = k.radius * 0.84;
        // The face is 84% of the skirt's radius and shifted slightly up and left; it reuses the
        // skirt's box, which contains it.
        Piece face { skirt.box, circle (k.centre - Vec2 { 0.6, 0.8 }, faceR) };
        place (canvas, face, { 1, 2, 2, 0.35 }, [&] (int ix, int iy) {
            const Vec2 d = windowPoint (ix, iy) - k.centre;
            // The highlight is centred up and to the left of the knob's centre.
            const double light = 1.0 - smoothstep (0.0, 1.7 * faceR, length (d - Vec2 { -0.45 * faceR, -0.5 * faceR }));
            Rgb c = mix (k.face, k.faceLight, light);
            if (k.hasPointer)
            {
                const Vec2 dir { dsin (k.pointerAngle), -dcos (k.pointerAngle) };
                // The pointer runs from 25% to 85% of the face radius, with the same one-pixel
                // antialiasing as the screw slots.
                const double line = sdSegment (d, dir * (0.25 * faceR), dir * (0.85 * faceR)) - 1.3;
                c = mix (c, k.pointer, clamp01 (0.5 - line * kScale));
            }
            return add (c, grain.at (ix, iy, 241U));
        });
    }
}

} // namespace

std::vector<uint8_t> paintBackground (const std::vector<uint8_t>& rainbowCounts, const BackgroundSettings& settings)
{
    Canvas canvas (kImageWidth, kImageHeight);
    // Only the speckle strength comes from the settings; the other grain weights are fixed.
    const Grain grain { settings.speckle };
    // The order of these calls sets the stacking: each part lies over, and casts its shadow on,
    // the parts before it.
    paintSky (canvas, grain);
    paintSun (canvas, grain);
    paintSmallCloud (canvas, grain);
    paintLandscape (canvas, grain);
    paintRainbow (canvas, grain, rainbowCounts);
    paintBigCloud (canvas, grain);
    paintFrontGround (canvas, grain);
    paintFlowers (canvas, grain);
    paintPanel (canvas, grain);

    std::vector<uint8_t> rgba ((size_t) kImageWidth * kImageHeight * 4);
    for (size_t i = 0; i < (size_t) kImageWidth * kImageHeight; ++i)
    {
        for (int ch = 0; ch < 3; ++ch)
            rgba[i * 4 + (size_t) ch] = (uint8_t) std::floor (clamp01 (canvas.px[i * 3 + (size_t) ch]) * 255.0 + 0.5);
        // The background is fully opaque.
        rgba[i * 4 + 3] = 255;
    }
    return rgba;
}

std::vector<uint8_t> shrink (const std::vector<uint8_t>& rgba, int width, int height, int newWidth, int newHeight)
{
    std::vector<uint8_t> out ((size_t) newWidth * newHeight * 4);
    // Each output pixel averages the source area it covers, with partly covered source pixels
    // weighted by overlap: shrinking 1500 to 1000 wide gives fx 1.5, so output pixel 1 covers 1.5
    // to 3.0 and takes half of source pixel 1 and all of pixel 2.
    const double fx = (double) width / newWidth, fy = (double) height / newHeight;
    for (int oy = 0; oy < newHeight; ++oy)
        for (int ox = 0; ox < newWidth; ++ox)
        {
            const double x0 = ox * fx, x1 = x0 + fx, y0 = oy * fy, y1 = y0 + fy;
            double sum[4] = { 0, 0, 0, 0 }, total = 0.0;
            // The bounds stop at the image size in case rounding pushes the last span past the
            // edge.
            for (int y = (int) std::floor (y0); y < (int) std::ceil (y1) && y < height; ++y)
            {
                const double wy = std::min (y1, y + 1.0) - std::max (y0, (double) y);
                for (int x = (int) std::floor (x0); x < (int) std::ceil (x1) && x < width; ++x)
                {
                    const double wgt = wy * (std::min (x1, x + 1.0) - std::max (x0, (double) x));
                    for (int ch = 0; ch < 4; ++ch)
                        sum[ch] += wgt * rgba[((size_t) y * width + x) * 4 + (size_t) ch];
                    total += wgt;
                }
            }
            for (int ch = 0; ch < 4; ++ch)
                out[((size_t) oy * newWidth + ox) * 4 + (size_t) ch] = (uint8_t) std::floor (sum[ch] / total + 0.5);
        }
    return out;
}

} // namespace art
