// Repeated values in a request. PAPPL 1.3.1 builds the set of requested-attributes by
// adding every group a value names ("all" adds every attribute it knows) for each value in
// turn, so a small request that repeats "all" thousands of times takes minutes of a core.
// Before PAPPL sees a request, every keyword attribute of its operation group keeps each
// value once, in the order given, and a request naming more distinct keywords than
// kMaxKeywordValues is refused.
#ifndef NORVANE_APP_REQUEST_VALUES_H
#define NORVANE_APP_REQUEST_VALUES_H

#include <cups/ipp.h>

#include <string>

constexpr int kMaxKeywordValues = 1000;

// Removes the repeated keyword values of the request's operation attributes. 0, or -1 with
// *error set when an attribute holds more than kMaxKeywordValues distinct values.
int DeduplicateKeywords(ipp_t* request, std::string* error);

#endif  // NORVANE_APP_REQUEST_VALUES_H
