// The private cupsd of the CUPS driver's tests, for a driverless queue to the application.
#include "../cups/cups_fixture_util.cpp"
#include "../cupsd/private_cupsd_util.cpp"
