// Small helpers for driving the filter's stages directly in tests.
#ifndef PWGFILTER_TEST_STAGE_UTIL_H
#define PWGFILTER_TEST_STAGE_UTIL_H

#include <cstdint>
#include <string>
#include <vector>

#include "filter.h"

// A job record for pages of width x height pixels (bytesPerLine = width * 3).
JobParams MakeJob(int width, int height, int colorMode);

// Puts one page of RGB raster into g_BandBuffer, as the job loop does before its stages.
void LoadBand(const std::vector<unsigned char>& rgb);
// Empties g_BandBuffer again.
void ReleaseBand();

// Selects a value of a list row of the filter's settings table by value name (so that
// GetCurrentValue(key) gives it). False when the key or the value is unknown.
bool SelectSetting(const char* key, const char* value);

// Makes `in` read the given bytes (from a removed temporary file that the stream owns).
// 0, or -1 when the file cannot be made.
int OpenBytesInput(InputStream& in, const std::string& content);

// Fills n bytes with reproducible pseudo-random values drawn from `alphabet` distinct
// byte values (small alphabets give many equal neighbours).
std::vector<unsigned char> RandomBytes(uint64_t seed, size_t n, int alphabet);

#endif  // PWGFILTER_TEST_STAGE_UTIL_H
