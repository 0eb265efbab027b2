// The filter tests' scratch directories, file helpers and libcups read-back of printer jobs,
// shared with the printer application's tests.
#include "../filter_cups/harness_util.cpp"
#include "../filter_cups/cups_readback_util.cpp"
