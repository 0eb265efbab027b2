// PrintPlan: the pages of a document that a job prints and how its copies are made. Both
// routes (the CUPS filter and the printer application) follow these rules:
//
//   PageRange, CheckPagesPrinted   page-ranges: which pages; a job left with nothing fails
//   CopyPlan, PlanCopies           who makes the copies, and in what order
//   FilterSettings                 the settings pwgfilter is given for that plan
#ifndef ZQDRIVER_PRINT_PLAN_H
#define ZQDRIVER_PRINT_PLAN_H

#include <climits>
#include <string>

#include "settings_table.h"

namespace zqdriver {

// One range of pages, counted from 1 (IPP page-ranges, CUPS page-ranges).
struct PageRange {
    unsigned first = 1;
    unsigned last = UINT_MAX;

    bool All() const { return first <= 1 && last == UINT_MAX; }
    bool Holds(unsigned page) const { return page >= first && page <= last; }
    // The pages of a document of `pages` pages that the range selects.
    unsigned CountIn(unsigned pages) const;
    std::string Text() const;  // "2-3", "5-"
};

// A job must print at least one page: 0 when the range selects a page of a document of
// `documentPages` pages, otherwise -1 with the reason in *error ("page-ranges 5-6 selects
// no page of the document's 4 pages", "The document has no pages").
int CheckPagesPrinted(const PageRange& range, unsigned documentPages, std::string* error);

// How the copies of a job are made, from its Copies, Collate and duplex settings.
enum class CopyMethod {
    Once,        // one copy
    ByPage,      // pwgfilter repeats every page (uncollated, one-sided): 1 1 2 2
    WholeJob,    // the finished job is repeated (collated): 1 2 3 1 2 3
    BySheet,     // every sheet is repeated (uncollated, two-sided): [1|2] [1|2] [3|4] [3|4]
};

struct CopyPlan {
    CopyMethod method = CopyMethod::Once;
    int copies = 1;          // copies the job asked for
    int sidesPerSheet = 1;   // 2 when the printer prints both sides
    int filterCopies = 1;    // the Copies value pwgfilter is given

    // True when the finished printer job is rewritten with the copies (WriteCopies).
    bool RepeatsOutput() const
    {
        return method == CopyMethod::WholeJob || method == CopyMethod::BySheet;
    }
};

CopyPlan PlanCopies(const SettingsTable& job);

// The job's table as pwgfilter must see it for the plan: Copies set to filterCopies.
SettingsTable FilterSettings(const SettingsTable& job, const CopyPlan& plan);

}  // namespace zqdriver

#endif  // ZQDRIVER_PRINT_PLAN_H
