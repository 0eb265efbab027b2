// Job loop of pwgfilter.
#include "filter.h"
