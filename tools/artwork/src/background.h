// The editor's background: a paper collage of an orange sky over green ground, a dark
// tilted control panel on the left and a rainbow sinking into a cloud on the right.
#pragma once

#include <cstdint>
#include <vector>

namespace art {

struct BackgroundSettings
{
    // Strength of the fine speckle in the paper grain, in 8-bit steps (peak).
    // It carries most of the image's detail and so sets how well it compresses.
    double speckle = 12.0;
};

// RGBA pixels of the 1536 x 1024 background, every alpha 255. The rainbow's bands are
// laid through `rainbowCounts` (coverage counts of the rainbow region per pixel).
std::vector<uint8_t> paintBackground (const std::vector<uint8_t>& rainbowCounts, const BackgroundSettings& settings);

// Area-averaged reduction of an RGBA image to the given size.
std::vector<uint8_t> shrink (const std::vector<uint8_t>& rgba, int width, int height, int newWidth, int newHeight);

} // namespace art
