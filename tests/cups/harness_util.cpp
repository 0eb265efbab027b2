// The filter test harness (scratch directories, fixture printers, job parsing), shared with
// the tests of ../filter.
#include "../filter/filter_harness_util.cpp"
