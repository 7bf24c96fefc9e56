#include "rainbow_region.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace art::rainbow {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Monotone piecewise-cubic Hermite curve (Fritsch-Butland slopes): smooth, and it
// never overshoots between its points. Straight continuation beyond the ends.
class MonotoneCurve
{
public:
    MonotoneCurve (std::vector<double> xIn, std::vector<double> yIn) : xs (std::move (xIn)), ys (std::move (yIn))
    {
        const size_t n = xs.size();
        std::vector<double> h (n - 1), d (n - 1);
        for (size_t k = 0; k + 1 < n; ++k)
        {
            h[k] = xs[k + 1] - xs[k];
            d[k] = (ys[k + 1] - ys[k]) / h[k];
        }
        ms.assign (n, 0.0);
        ms[0] = d[0];
        ms[n - 1] = d[n - 2];
        for (size_t k = 1; k + 1 < n; ++k)
        {
            if (d[k - 1] * d[k] <= 0.0)
                ms[k] = 0.0;
            else
                ms[k] = 3.0 * (h[k - 1] + h[k]) / ((2.0 * h[k] + h[k - 1]) / d[k - 1] + (h[k] + 2.0 * h[k - 1]) / d[k]);
        }
    }

    double operator() (double x) const
    {
        if (x <= xs.front())
            return ys.front() + ms.front() * (x - xs.front());
        if (x >= xs.back())
            return ys.back() + ms.back() * (x - xs.back());
        const size_t k = (size_t) (std::upper_bound (xs.begin(), xs.end(), x) - xs.begin()) - 1;
        const double h = xs[k + 1] - xs[k];
        const double t = (x - xs[k]) / h;
        const double t2 = t * t, t3 = t2 * t;
        return (2 * t3 - 3 * t2 + 1) * ys[k] + (t3 - 2 * t2 + t) * h * ms[k]
             + (-2 * t3 + 3 * t2) * ys[k + 1] + (t3 - t2) * h * ms[k + 1];
    }

private:
    std::vector<double> xs, ys, ms;
};

// The outer edge passes through the measured tops of the arch's columns; each
// value sits a fifth of a window pixel above the first opaque row.
const MonotoneCurve& topCurve()
{
    static const MonotoneCurve curve ({ 318, 350, 400, 450, 520, 600, 650, 700, 749 },
                                      { 165.8, 136.8, 85.8, 54.8, 36.8, 52.8, 78.8, 121.8, 259.3 });
    return curve;
}

// The inner edge: gentle on the left, crowning near x 485, then plunging steeply
// into the cloud near x 585. Bottom values sit half a window pixel below the last opaque row.
const MonotoneCurve& innerCurve()
{
    static const MonotoneCurve curve ({ 338, 345, 352, 362, 380, 400, 425, 450, 485, 520, 545, 560, 572, 580, 586, 592, 598 },
                                      { 300, 272, 260, 250, 238, 227.5, 217, 209.5, 205.2, 208.5, 222, 242, 268, 296, 330, 362, 396 });
    return curve;
}

constexpr double kLeftEnd = 317.15;
// The cut through the left end runs from the tip down to the inner edge. The hit test
// reads window row 173 at x 318 from the mask pixel spanning window y 172.85 to 173.34
// and x 317.87 to 318.36, across which the steep cut climbs by more than a window pixel;
// starting the cut at 172.1 leaves that pixel clear, so the tip ends at row 172.
constexpr double kCutX0 = 318.0, kCutY0 = 172.1, kCutSlope = (254.5 - kCutY0) / (350.0 - kCutX0);

} // namespace

double leftEnd() { return kLeftEnd; }
double topEdge (double wx) { return topCurve() (wx); }

double innerEdge (double wx)
{
    if (wx < 338.0)
        return kInfinity;
    return innerCurve() (wx);
}

double leftCut (double wx) { return kCutY0 + kCutSlope * (wx - kCutX0); }

const std::vector<Puff>& cloudTopPuffs()
{
    // Each puff's rim passes through one measured bottom of the arch's right leg. The last
    // one crosses x 749 at y 269.25, between the mask rows the hit test reads for window rows
    // 269 (y 268.55 to 269.04) and 270 (y 269.53 to 270.02), so the leg ends at row 269.
    static const std::vector<Puff> puffs {
        { 648.6, 367.8, 70.0 },
        { 655.0, 324.5, 30.0 },
        { 702.0, 303.5, 34.0 },
        { 752.0, 299.1, 30.0 },
    };
    return puffs;
}

double cloudTop (double wx)
{
    double top = kInfinity;
    for (const Puff& p : cloudTopPuffs())
    {
        const double dx = wx - p.cx;
        if (dx * dx < p.r * p.r)
            top = std::min (top, p.cy - std::sqrt (p.r * p.r - dx * dx));
    }
    return top;
}

double bottomEdge (double wx) { return std::min (std::min (leftCut (wx), innerEdge (wx)), cloudTop (wx)); }

bool insideWindow (double wx, double wy)
{
    if (wx < kLeftEnd || wx > kWindowWidth)
        return false;
    return wy >= topEdge (wx) && wy <= bottomEdge (wx);
}

std::vector<uint8_t> coverageCounts()
{
    std::vector<uint8_t> counts ((size_t) kImageWidth * kImageHeight, 0);
    const int subColumns = kImageWidth * kSubsamples;
    // The two bounds of every subsample column, in image units.
    std::vector<double> top ((size_t) subColumns), bottom ((size_t) subColumns);
    std::vector<bool> live ((size_t) subColumns);
    for (int i = 0; i < subColumns; ++i)
    {
        const double ix = (i + 0.5) / kSubsamples;
        const double wx = ix / kScale;
        live[(size_t) i] = wx >= kLeftEnd && wx <= kWindowWidth;
        top[(size_t) i] = topEdge (wx) * kScale;
        bottom[(size_t) i] = bottomEdge (wx) * kScale;
    }
    for (int y = 0; y < kImageHeight; ++y)
        for (int x = 0; x < kImageWidth; ++x)
        {
            int count = 0;
            for (int sx = 0; sx < kSubsamples; ++sx)
            {
                const size_t col = (size_t) (x * kSubsamples + sx);
                if (! live[col] || top[col] > y + 1 || bottom[col] < y)
                    continue;
                for (int sy = 0; sy < kSubsamples; ++sy)
                {
                    const double iy = y + (sy + 0.5) / kSubsamples;
                    if (iy >= top[col] && iy <= bottom[col])
                        ++count;
                }
            }
            counts[(size_t) y * kImageWidth + x] = (uint8_t) count;
        }
    return counts;
}

} // namespace art::rainbow
