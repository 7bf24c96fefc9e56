// The rainbow arch as a region of the 750 x 500 editor window: everything between
// a top curve (the outer edge of the arch) and a bottom curve (the inner edge, the
// diagonal cut of the arch's left end and the top of the cloud its right end sinks
// into). The mask and the background both take their rainbow from this one region.
#pragma once

#include <cstdint>
#include <vector>

namespace art::rainbow {

constexpr int kImageWidth = 1536;
constexpr int kImageHeight = 1024;
constexpr double kWindowWidth = 750.0;
constexpr double kWindowHeight = 500.0;
constexpr double kScale = 2.048; // image pixels per window pixel, on both axes

// Subsamples per image pixel along each axis when measuring coverage.
constexpr int kSubsamples = 8;
constexpr int kSamplesPerPixel = kSubsamples * kSubsamples;

// Window x where the arch's left tip begins.
double leftEnd();
// Outer edge of the arch (window y as a function of window x).
double topEdge (double wx);
// Inner edge of the arch, continued below the arch's two cut ends.
double innerEdge (double wx);
// Diagonal cut across the bands at the arch's left end.
double leftCut (double wx);
// Upper outline of the cloud that swallows the arch's right end.
double cloudTop (double wx);
// The lower bound of the region: the nearest of the three lower outlines.
double bottomEdge (double wx);

bool insideWindow (double wx, double wy);

struct Puff
{
    double cx, cy, r; // window units
};
// The circles whose upper rims make up cloudTop().
const std::vector<Puff>& cloudTopPuffs();

// For every image pixel, how many of its kSamplesPerPixel subsamples fall inside the region.
std::vector<uint8_t> coverageCounts();

// Mask alpha for a coverage count.
inline uint8_t alphaFromCount (int count) { return (uint8_t) ((count * 255 + kSamplesPerPixel / 2) / kSamplesPerPixel); }

} // namespace art::rainbow
