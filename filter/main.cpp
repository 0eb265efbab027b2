// Entry of pwgfilter.
#include "filter.h"

int main() { return 1; }
