// Reading a job's PWG Raster back with libcups, shared with the tests of ../filter_cups.
#include "../filter_cups/cups_readback_util.cpp"
