// The fixtures shared with the other CUPS tests: scratch directories, fixture printers and
// job parsing (../filter), the libcups read-back (../filter_cups), the sample printer with
// its PPD and running programs (../cups).
#include "../filter/filter_harness_util.cpp"
#include "../filter_cups/cups_readback_util.cpp"
#include "../cups/cups_fixture_util.cpp"
