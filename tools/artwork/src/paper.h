// Small deterministic toolkit for the artwork generator: maths without libm
// transcendentals, hash noise, a fixed-seed PRNG, signed-distance shapes and a
// float canvas with paper-style layer compositing.
//
// Everything here uses only +, -, *, /, sqrt and floor, which IEEE 754 rounds
// exactly, so the pixels come out the same on every conforming machine.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace art {

constexpr double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------- maths

inline double clamp01 (double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }
inline double lerp (double a, double b, double t) { return a + (b - a) * t; }
// e1 must differ from e0. Example: smoothstep (0, 2, 1) gives t 0.5 and returns 0.5; inputs beyond
// either edge clamp to 0 or 1.
inline double smoothstep (double e0, double e1, double x)
{
    const double t = clamp01 ((x - e0) / (e1 - e0));
    return t * t * (3.0 - 2.0 * t);
}

// Sine by range reduction and a Taylor series (exact to double rounding for our use).
inline double dsin (double x)
{
    const double twoPi = 2.0 * kPi;
    // Brings x into about [-pi, pi] so the series converges quickly. Example: x = 7 gives floor
    // (1.61) = 1, leaving about 0.717.
    x -= std::floor (x / twoPi + 0.5) * twoPi;
    const double x2 = x * x;
    double term = x, sum = x;
    for (int n = 1; n <= 13; ++n)
    {
        // Each term is the previous one times -x^2 / ((2n)(2n+1)): n = 1 gives -x^3/6, and the
        // last is the x^27 term.
        term *= -x2 / (double) ((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}
// Cosine as a sine shifted by a quarter turn, so both share one series.
inline double dcos (double x) { return dsin (x + 0.5 * kPi); }
inline double degToRad (double d) { return d * kPi / 180.0; }

struct Vec2
{
    double x = 0, y = 0;
};
inline Vec2 operator+ (Vec2 a, Vec2 b) { return { a.x + b.x, a.y + b.y }; }
inline Vec2 operator- (Vec2 a, Vec2 b) { return { a.x - b.x, a.y - b.y }; }
inline Vec2 operator* (Vec2 a, double s) { return { a.x * s, a.y * s }; }
inline double dot (Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
inline double length (Vec2 a) { return std::sqrt (dot (a, a)); }

// ---------------------------------------------------------------- hashing, PRNG, noise

inline uint32_t hash32 (uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}
inline uint32_t hash2 (int x, int y, uint32_t seed)
{
    // Negative coordinates wrap when cast to unsigned, so every integer lattice point gets its own
    // hash for a given seed.
    return hash32 ((uint32_t) x * 0x9E3779B1U ^ hash32 ((uint32_t) y * 0x85EBCA77U + seed * 0xC2B2AE3DU));
}
// Uniform in [0, 1).
inline double unit (uint32_t h) { return (double) (h >> 8) * (1.0 / 16777216.0); }

// xorshift64* generator with a fixed seed, for placing things.
class Rng
{
public:
    // A zero state would stay zero under the xor-shifts, so a zero seed is replaced by a fixed
    // non-zero one.
    explicit Rng (uint64_t seed) : state (seed ? seed : 0x9E3779B97F4A7C15ULL) {}
    uint64_t next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1DULL;
    }
    // The top 53 bits scaled by 2^-53, giving [0, 1) with full double precision; range therefore
    // never returns hi.
    double uniform() { return (double) (next() >> 11) * (1.0 / 9007199254740992.0); }
    double range (double lo, double hi) { return lo + (hi - lo) * uniform(); }

private:
    uint64_t state;
};

// Value noise in [-1, 1] with quintic interpolation.
inline double valueNoise (double x, double y, uint32_t seed)
{
    // floor rather than truncation, so negative coordinates land in the correct cell.
    const double fx = std::floor (x), fy = std::floor (y);
    const int ix = (int) fx, iy = (int) fy;
    const double tx = x - fx, ty = y - fy;
    // Quintic fade 6t^5 - 15t^4 + 10t^3: it is 0 and 1 at the cell edges with zero slope, so cells
    // join smoothly. Example: t 0.5 gives 0.5.
    const double sx = tx * tx * tx * (tx * (tx * 6.0 - 15.0) + 10.0);
    const double sy = ty * ty * ty * (ty * (ty * 6.0 - 15.0) + 10.0);
    // Corner values lie in [-1, 1) and the blend is convex, so the result does too; at integer
    // points it is the corner value exactly.
    auto at = [seed] (int px, int py) { return unit (hash2 (px, py, seed)) * 2.0 - 1.0; };
    const double a = at (ix, iy), b = at (ix + 1, iy), c = at (ix, iy + 1), d = at (ix + 1, iy + 1);
    return lerp (lerp (a, b, sx), lerp (c, d, sx), sy);
}

// Fractal sum of value noise, normalised to about [-1, 1].
inline double fbm (double x, double y, uint32_t seed, int octaves)
{
    // octaves must be at least 1, or norm stays 0 and the result is 0/0. Example: 3 octaves give
    // norm 1.75.
    double sum = 0.0, amp = 1.0, norm = 0.0, f = 1.0;
    for (int i = 0; i < octaves; ++i)
    {
        // Each octave doubles the frequency, halves the weight and shifts the seed, so layers are
        // not copies of each other.
        sum += amp * valueNoise (x * f, y * f, seed + 101U * (uint32_t) i);
        norm += amp;
        amp *= 0.5;
        f *= 2.0;
    }
    return sum / norm;
}

// ---------------------------------------------------------------- signed distances (negative inside)

inline double sdCircle (Vec2 p, Vec2 c, double r) { return length (p - c) - r; }

// Box centred at the origin with half extents that include the corner radius; p must be in the
// box's own coordinates. Example: half (2, 1), r 0: p (3, 0) gives 1, p (0, 0) gives -1.
inline double sdRoundBox (Vec2 p, Vec2 half, double r)
{
    const double qx = std::fabs (p.x) - half.x + r, qy = std::fabs (p.y) - half.y + r;
    const double ox = std::max (qx, 0.0), oy = std::max (qy, 0.0);
    return std::sqrt (ox * ox + oy * oy) + std::min (std::max (qx, qy), 0.0) - r;
}

inline double sdSegment (Vec2 p, Vec2 a, Vec2 b)
{
    const Vec2 pa = p - a, ba = b - a;
    // a and b must differ, or this divides by zero; h is where p projects onto the segment,
    // clamped to its ends.
    const double h = clamp01 (dot (pa, ba) / dot (ba, ba));
    return length (pa - ba * h);
}

// v must not be empty. d tracks the smallest squared distance to any edge, and s flips for each
// edge that straddles p.y on one side of p, an even-odd test that leaves s negative inside.
inline double sdPolygon (Vec2 p, const std::vector<Vec2>& v)
{
    double d = dot (p - v[0], p - v[0]);
    double s = 1.0;
    const size_t n = v.size();
    for (size_t i = 0, j = n - 1; i < n; j = i, ++i)
    {
        const Vec2 e = v[j] - v[i], w = p - v[i];
        const Vec2 b = w - e * clamp01 (dot (w, e) / dot (e, e));
        d = std::min (d, dot (b, b));
        const bool c1 = p.y >= v[i].y, c2 = p.y < v[j].y, c3 = e.x * w.y > e.y * w.x;
        if ((c1 && c2 && c3) || (! c1 && ! c2 && ! c3))
            s = -s;
    }
    return s * std::sqrt (d);
}

// A rotation by a fixed angle about a centre: world = centre + R * local.
struct Frame
{
    Vec2 centre;
    double c = 1.0, s = 0.0;
    // Sine and cosine are computed once here, so every mapping after this uses only multiplies and
    // adds.
    Frame (Vec2 centreIn, double degrees) : centre (centreIn), c (dcos (degToRad (degrees))), s (dsin (degToRad (degrees))) {}
    Vec2 toLocal (Vec2 w) const
    {
        const Vec2 d = w - centre;
        // Applies the inverse rotation (the transpose), so toWorld (toLocal (w)) gives w back up
        // to rounding. Example at 90 degrees: world centre + (0, 1) maps to local (1, 0).
        return { d.x * c + d.y * s, -d.x * s + d.y * c };
    }
    Vec2 toWorld (Vec2 l) const { return { centre.x + l.x * c - l.y * s, centre.y + l.x * s + l.y * c }; }
};

// ---------------------------------------------------------------- colour, canvas, layers

struct Rgb
{
    double r = 0, g = 0, b = 0;
};
inline Rgb rgb8 (int r, int g, int b) { return { r / 255.0, g / 255.0, b / 255.0 }; }
inline Rgb mix (Rgb a, Rgb b, double t) { return { lerp (a.r, b.r, t), lerp (a.g, b.g, t), lerp (a.b, b.b, t) }; }
inline Rgb scale (Rgb a, double k) { return { a.r * k, a.g * k, a.b * k }; }
// No clamping, so channels can leave 0..1.
inline Rgb add (Rgb a, double v) { return { a.r + v, a.g + v, a.b + v }; }

struct Canvas
{
    int width = 0, height = 0;
    // Row-major, three floats per pixel, starting all zero (black).
    std::vector<float> px; // r, g, b per pixel, 0..1

    Canvas (int w, int h) : width (w), height (h), px ((size_t) w * h * 3, 0.0f) {}
    // No bounds check: x must be in [0, width) and y in [0, height).
    Rgb get (int x, int y) const
    {
        const float* p = &px[((size_t) y * width + x) * 3];
        return { p[0], p[1], p[2] };
    }
    void set (int x, int y, Rgb c)
    {
        float* p = &px[((size_t) y * width + x) * 3];
        // Narrows to float without clamping.
        p[0] = (float) c.r;
        p[1] = (float) c.g;
        p[2] = (float) c.b;
    }
};

// Pixel rectangle [x0, x1) x [y0, y1).
struct Box
{
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    // A box wholly off the canvas comes back with x1 <= x0 or y1 <= y0, so loops over it run zero
    // times.
    Box clipped (int w, int h) const { return { std::max (x0, 0), std::max (y0, 0), std::min (x1, w), std::min (y1, h) }; }
    Box grown (int m) const { return { x0 - m, y0 - m, x1 + m, y1 + m }; }
};

// Coverage of one paper piece over a pixel box.
struct Mask
{
    Box box;
    std::vector<float> a;

    // A box with negative extent gets an empty array instead of a huge size.
    explicit Mask (Box b) : box (b), a ((size_t) std::max (0, b.width()) * std::max (0, b.height()), 0.0f) {}
    float at (int x, int y) const
    {
        // Reads outside the box give zero coverage, so blur and shadow code can sample freely.
        if (x < box.x0 || y < box.y0 || x >= box.x1 || y >= box.y1)
            return 0.0f;
        return a[(size_t) (y - box.y0) * box.width() + (x - box.x0)];
    }
    // Unlike at, no bounds check: the point must lie inside box.
    float& ref (int x, int y) { return a[(size_t) (y - box.y0) * box.width() + (x - box.x0)]; }
};

// Three box-blur passes in each direction (close to a Gaussian), on a mask grown to hold the spread.
inline Mask blurred (const Mask& m, int radius)
{
    // Three passes each spread coverage by radius pixels, so a margin of 3 * radius + 1 keeps the
    // whole spread. Example: radius 2 grows the box by 7 on every side.
    Mask out (m.box.grown (3 * radius + 1));
    for (int y = m.box.y0; y < m.box.y1; ++y)
        for (int x = m.box.x0; x < m.box.x1; ++x)
            out.ref (x, y) = m.at (x, y);
    if (radius <= 0)
        return out;
    const int w = out.box.width(), h = out.box.height();
    // Sized to the longer side so the same buffers serve rows and columns.
    std::vector<double> line ((size_t) std::max (w, h)), tmp ((size_t) std::max (w, h));
    // Running-sum box filter treating samples outside [0, n) as zero, always divided by 2r + 1.
    // Example: r 1 on three ones gives 2/3, 1, 2/3.
    auto pass = [radius] (std::vector<double>& src, std::vector<double>& dst, int n) {
        double sum = 0.0;
        const double norm = 1.0 / (2 * radius + 1);
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < n) ? src[(size_t) i] : 0.0;
        for (int i = 0; i < n; ++i)
        {
            dst[(size_t) i] = sum * norm;
            const int add = i + radius + 1, drop = i - radius;
            if (add < n) sum += src[(size_t) add];
            if (drop >= 0) sum -= src[(size_t) drop];
        }
    };
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x) line[(size_t) x] = out.a[(size_t) y * w + x];
        // Swapping after every pass leaves the latest result in line.
        for (int k = 0; k < 3; ++k) { pass (line, tmp, w); std::swap (line, tmp); }
        for (int x = 0; x < w; ++x) out.a[(size_t) y * w + x] = (float) line[(size_t) x];
    }
    // Columns are blurred after rows, so the two directions together make a 2-D blur.
    for (int x = 0; x < w; ++x)
    {
        for (int y = 0; y < h; ++y) line[(size_t) y] = out.a[(size_t) y * w + x];
        for (int k = 0; k < 3; ++k) { pass (line, tmp, h); std::swap (line, tmp); }
        for (int y = 0; y < h; ++y) out.a[(size_t) y * w + x] = (float) line[(size_t) y];
    }
    return out;
}

struct ShadowStyle
{
    // dx and dy move the shadow right and down; blur is the box-filter radius.
    int dx = 0, dy = 0, blur = 0; // image pixels
    double opacity = 0.0;
};

// Darkens the canvas under a soft, offset copy of the piece (a warm multiply).
inline void castShadow (Canvas& canvas, const Mask& piece, const ShadowStyle& s)
{
    if (s.opacity <= 0.0)
        return;
    const Mask soft = blurred (piece, s.blur);
    // The blurred box moved by the offset and clipped, so only canvas pixels the shadow can reach
    // are visited.
    const Box target = Box { soft.box.x0 + s.dx, soft.box.y0 + s.dy, soft.box.x1 + s.dx, soft.box.y1 + s.dy }.clipped (canvas.width, canvas.height);
    const Rgb tint = rgb8 (60, 30, 20);
    for (int y = target.y0; y < target.y1; ++y)
        for (int x = target.x0; x < target.x1; ++x)
        {
            // Samples the soft mask at the unshifted point, which is what moves the shadow by (dx,
            // dy).
            const double k = s.opacity * soft.at (x - s.dx, y - s.dy);
            if (k <= 0.0)
                continue;
            const Rgb c = canvas.get (x, y);
            // Each channel is multiplied by lerp (1, tint, k); the tint's red is highest and blue
            // lowest, so the shadow reads warm. Example: k 1 scales red by 60/255.
            canvas.set (x, y, { c.r * (1.0 - k) + c.r * tint.r * k, c.g * (1.0 - k) + c.g * tint.g * k, c.b * (1.0 - k) + c.b * tint.b * k });
        }
}

// Lays the piece's colours over the canvas through its coverage.
template <typename ColourFn>
void laydown (Canvas& canvas, const Mask& piece, ColourFn colour)
{
    // Only the piece's box is visited, clipped to the canvas.
    const Box b = piece.box.clipped (canvas.width, canvas.height);
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x)
        {
            const double a = piece.at (x, y);
            // Uncovered pixels are skipped, so colour is only called where the piece shows.
            if (a <= 0.0)
                continue;
            // Coverage acts as alpha: 1 replaces the canvas colour, 0.5 averages it with the
            // piece's.
            canvas.set (x, y, mix (canvas.get (x, y), colour (x, y), a));
        }
}

} // namespace art
