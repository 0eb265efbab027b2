// Uncollated copies: with Collate OFF and several copies every page is printed as many times
// as there are copies, one right after the other. The input cannot be read twice, so the
// first pass of such a page reads it whole into the band buffer and the later passes print
// the page the band still holds: nothing is written to a file, and there is no second place
// that could fail where the first succeeded. A page that cannot be held (its memory cannot
// be had) fails in its first pass and the job ends with status 1.
#include "filter.h"

CopyState g_Copies;

int DecidePassCount(const JobParams& job) {
    g_Copies.passCount = (job.collate == 1 || job.copies <= 1) ? 1 : job.copies;
    return g_Copies.passCount;
}

bool PageHasCopies() { return g_Copies.passCount > 1; }

bool PassAvailable(int passIndex) {
    // Only the first pass can end without the page held whole and the job going on: when
    // the input holds no raster for it. Such a page has no output, and no copies either.
    return passIndex == 0 || BandHoldsWholePage();
}
