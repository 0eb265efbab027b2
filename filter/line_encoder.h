// Pieces of the raster line encoder shared by its two halves: line compression
// (line_encoder.cpp) and the page loop with its line groups (band_encoder.cpp).
#ifndef PWGFILTER_LINE_ENCODER_H
#define PWGFILTER_LINE_ENCODER_H

#include <cstdint>

#include "filter.h"

// Gray = (R * red + G * green + B * blue) >> 56 in unsigned 64-bit arithmetic: the exact
// products of the nearest doubles to 0.30, 0.59 and 0.11, truncated.
constexpr uint64_t kGrayWeightRed = 21617278211378380ULL;
constexpr uint64_t kGrayWeightGreen = 42513980482377480ULL;
constexpr uint64_t kGrayWeightBlue = 7926335344172073ULL;

// Makes enc.workBuffer large enough for every line of the encoder (see EncodeLine), so
// that no line needs an allocation. 0, or -1 when the memory cannot be had (the encoder
// is then unchanged).
int ReserveWorkBuffer(LineEncoder& enc);

#endif  // PWGFILTER_LINE_ENCODER_H
