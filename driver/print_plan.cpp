// The pages a job prints and how its copies are made.
#include "print_plan.h"

namespace zqdriver {

unsigned PageRange::CountIn(unsigned pages) const
{
    const unsigned from = first < 1 ? 1 : first;
    const unsigned to = last < pages ? last : pages;
    // Comparing before subtracting keeps the unsigned result from wrapping: 5-6 of 4 pages gives
    // from 5, to 4, so 0; 2- of 4 pages gives 4 - 2 + 1 = 3.
    return from > to ? 0 : to - from + 1;
}

std::string PageRange::Text() const
{
    return std::to_string(first) + "-" + (last == UINT_MAX ? std::string() : std::to_string(last));
}

int CheckPagesPrinted(const PageRange& range, unsigned documentPages, std::string* error)
{
    // Tested first because CountIn also gives 0 for an empty document, and the range would be
    // blamed.
    if (documentPages == 0) {
        *error = "The document has no pages.";
        return -1;
    }
    if (range.CountIn(documentPages) == 0) {
        *error = "page-ranges " + range.Text() + " selects no page of the document's " +
                 std::to_string(documentPages) + (documentPages == 1 ? " page." : " pages.");
        return -1;
    }
    return 0;
}

CopyPlan PlanCopies(const SettingsTable& job)
{
    CopyPlan plan;
    plan.copies = job.Item(kCopies).nValue > 1 ? job.Item(kCopies).nValue : 1;
    // An empty duplex selection counts as one-sided; any value but "None" means two sides.
    plan.sidesPerSheet = job.Selected(kDuplex) == "None" || job.Selected(kDuplex).empty() ? 1 : 2;
    if (plan.copies == 1) return plan;
    // Collate is tested before the sides, so collated two-sided jobs also repeat as a whole.
    if (job.Selected(kCollate) == "ON") {
        plan.method = CopyMethod::WholeJob;
    } else if (plan.sidesPerSheet == 2) {
        // Repeating by page would put both copies of a page on one sheet, [1|1] [2|2].
        plan.method = CopyMethod::BySheet;
    } else {
        plan.method = CopyMethod::ByPage;
        plan.filterCopies = plan.copies;
    }
    return plan;
}

SettingsTable FilterSettings(const SettingsTable& job, const CopyPlan& plan)
{
    SettingsTable filter = job;
    // pwgfilter makes copies only when Collate is OFF; every other plan gives it one copy.
    const int copies = plan.method == CopyMethod::ByPage ? plan.filterCopies : 1;
    // Three collated copies give 1 here; RenderPipeline has WriteCollatedCopies make the three,
    // and passing 3 on could multiply them.
    filter.Item(kCopies).nValue = static_cast<short>(copies);
    return filter;
}

}  // namespace zqdriver
