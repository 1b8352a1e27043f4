#pragma once
// Blank-frame measurements on packed RGB pictures (3 bytes a pixel, red first,
// rows of exactly 3 * width bytes, top to bottom).

#include <cstdint>

namespace tavolix {

// Share of sameness between three horizontal bands and within each band,
// from 0 to 1; not-a-number for pictures under 11 rows (or no columns).
double samenessScore(const std::uint8_t *pixels, int width, int height);

// Edge share of the six staircase regions of the picture, filtered with the
// 3x3 kernel built from `detailStrength`. Sets all six `values` to 1.0 first,
// then fills them in order and stops after the second value >= `limit`.
void detailCheck(const std::uint8_t *pixels, int width, int height, float values[6], float limit,
                 int detailStrength = 12);

// Distinct colours (some channel at least 40 apart) that each fill at least
// 3 % of the picture with flat pixels (both right and lower neighbours within
// 12 on every channel). 0 when sharp edges (a step of 32 or more to a right or
// lower neighbour) make up less than 0.2 % of the picture: colours that blend
// into each other, as in a smooth gradient, form no areas. 0 for pictures
// under 2 rows or columns.
int flatColourAreas(const std::uint8_t *pixels, int width, int height);

// The sampling loop's decision: blank when the score is above `blankThreshold`
// (a fraction), or, when `detailStrength` > 0, when fewer than two regions of
// the detail check reach 0.001 and the picture has fewer than three flat
// colour areas.
bool isBlankPicture(const std::uint8_t *pixels, int width, int height, double blankThreshold,
                    int detailStrength = 12);

// Whole seconds by which a blank picture's sample time moves on for a sheet
// whose samples lie `step` seconds apart: 10 from 154 seconds on, otherwise
// step / 14 (integer division). 0 or less means the loop checks no picture.
int nudgeSeconds(int step);

// The sampling loop's give-up test after a blank picture: true when the
// offset of try `retries` (nudge * retries seconds, converted to stream ticks
// and truncated toward zero) is not below (step - nudge) seconds in ticks taken
// as a real number, so the cell is dropped instead of tried again. The stream
// time base is timeBaseNum / timeBaseDen seconds a tick (both above 0).
bool blankRetryExhausted(int step, int nudge, int retries, int timeBaseNum = 1,
                         int timeBaseDen = 1);

}  // namespace tavolix
