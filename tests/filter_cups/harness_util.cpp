// The filter test harness (running the real filter on fixture printers), shared with the
// tests of ../filter.
#include "../filter/filter_harness_util.cpp"
