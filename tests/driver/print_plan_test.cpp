// The print plan's rules on their own: which pages a page range selects, when a job is left
// with nothing to print, and who makes the copies of a job in which order.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "print_plan.h"
#include "settings_table.h"

namespace {

using zqdriver::CopyMethod;
using zqdriver::CopyPlan;
using zqdriver::PageRange;
using zqdriver::SettingsTable;

PageRange Range(unsigned first, unsigned last)
{
    // Pages count from 1 and last is included; UINT_MAX as last stands for an open end.
    PageRange range;
    range.first = first;
    range.last = last;
    return range;
}

TEST(PageRangeTest, CountsThePagesOfTheDocumentItSelects)
{
    // The count follows from the range cut to the document: 3-6 of 4 pages leaves 3 to 4, which is
    // 2, and 0-2 starts at page 1 and also gives 2. A range that is reversed or past the end gives
    // 0 rather than wrapping around. The text keeps the bounds as given, uncut, and leaves out an
    // open end.
    const struct {
        const char* name;
        PageRange range;
        unsigned documentPages;
        unsigned count;
        const char* text;
    } cases[] = {
        {"every page", Range(1, UINT_MAX), 4, 4, "1-"},
        {"inside", Range(2, 3), 4, 2, "2-3"},
        {"across the end", Range(3, 6), 4, 2, "3-6"},
        {"from a page on", Range(2, UINT_MAX), 4, 3, "2-"},
        {"the last page", Range(4, 9), 4, 1, "4-9"},
        {"past the end", Range(5, 6), 4, 0, "5-6"},
        {"first 0 counts from 1", Range(0, 2), 4, 2, "0-2"},
        {"reversed", Range(3, 2), 4, 0, "3-2"},
        {"an empty document", Range(1, UINT_MAX), 0, 0, "1-"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.range.CountIn(c.documentPages), c.count) << c.name;
        EXPECT_EQ(c.range.Text(), c.text) << c.name;
    }
    // An open end alone is not enough for All(); the range must also start at the first page.
    EXPECT_TRUE(Range(1, UINT_MAX).All());
    EXPECT_FALSE(Range(2, UINT_MAX).All());
    EXPECT_TRUE(Range(2, 3).Holds(3));
    EXPECT_FALSE(Range(2, 3).Holds(4));
}

TEST(CheckPagesPrintedTest, AJobLeftWithNoPageFailsWithTheReason)
{
    // One selected page is enough: 4-9 of 4 pages still prints page 4. An empty document has its
    // own message, even when the range asks for every page.
    const struct {
        const char* name;
        PageRange range;
        unsigned documentPages;
        const char* error;  // "": the job prints
    } cases[] = {
        {"inside", Range(2, 3), 4, ""},
        {"across the end", Range(4, 9), 4, ""},
        {"every page", Range(1, UINT_MAX), 1, ""},
        {"past the end", Range(5, 6), 4, "page-ranges 5-6 selects no page of the document's 4 pages."},
        {"past a one-page document", Range(2, UINT_MAX), 1,
         "page-ranges 2- selects no page of the document's 1 page."},
        {"no pages", Range(1, UINT_MAX), 0, "The document has no pages."},
    };
    for (const auto& c : cases) {
        std::string error;
        // The result is -1 exactly when a message is expected; otherwise it is 0 and the error
        // string stays empty.
        EXPECT_EQ(zqdriver::CheckPagesPrinted(c.range, c.documentPages, &error), *c.error ? -1 : 0)
            << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

// The table with a list row set to the value of that name.
void Select(SettingsTable* table, int row, const char* value)
{
    // A reference, so setting nIndex below changes the table itself.
    ParamItem& item = table->Item(row);
    for (short i = 0; i < item.nValueCount; ++i)
        if (std::strcmp(item.ppszValues[i], value) == 0)
            item.nIndex = i;
    // Catches a name that is not in the list, which would leave the old index in place. The
    // assertion ends only this function; the calling test goes on.
    ASSERT_EQ(table->Selected(row), value);
}

TEST(PlanCopiesTest, CopiesAreMadeByPageByJobOrBySheet)
{
    // Collation makes no difference to a single copy. With more copies it chooses the whole job,
    // while uncollated jobs repeat pages when one-sided and sheets when two-sided.
    const struct {
        const char* name;
        short copies;
        const char* collate;
        const char* duplex;
        CopyMethod method;
        int sidesPerSheet;
        int filterCopies;  // Copies that pwgfilter is given
    } cases[] = {
        {"one copy", 1, "OFF", "None", CopyMethod::Once, 1, 1},
        {"one copy, collated", 1, "ON", "None", CopyMethod::Once, 1, 1},
        {"one copy, two-sided", 1, "OFF", "DuplexNoTumble", CopyMethod::Once, 2, 1},
        {"uncollated one-sided: pwgfilter repeats each page", 3, "OFF", "None",
         CopyMethod::ByPage, 1, 3},
        {"collated: the whole job is repeated", 2, "ON", "None", CopyMethod::WholeJob, 1, 1},
        {"collated two-sided", 2, "ON", "DuplexTumble", CopyMethod::WholeJob, 2, 1},
        {"uncollated two-sided: each sheet is repeated", 2, "OFF", "DuplexNoTumble",
         CopyMethod::BySheet, 2, 1},
        {"uncollated short-edge", 2, "OFF", "DuplexTumble", CopyMethod::BySheet, 2, 1},
        {"copies 0 counts as one", 0, "OFF", "None", CopyMethod::Once, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsTable job;
        job.Item(zqdriver::kCopies).nValue = c.copies;
        Select(&job, zqdriver::kCollate, c.collate);
        Select(&job, zqdriver::kDuplex, c.duplex);
        const CopyPlan plan = zqdriver::PlanCopies(job);
        EXPECT_EQ(plan.method, c.method);
        // Counts below 1 are raised to 1, as in the last row.
        EXPECT_EQ(plan.copies, c.copies > 1 ? c.copies : 1);
        EXPECT_EQ(plan.sidesPerSheet, c.sidesPerSheet);
        EXPECT_EQ(plan.RepeatsOutput(),
                  c.method == CopyMethod::WholeJob || c.method == CopyMethod::BySheet);
        // Only ByPage leaves the copies to pwgfilter. In the repeating methods it must be given 1,
        // or the copies would multiply: 2 from the filter repeated 2 times would make 4.
        EXPECT_EQ(zqdriver::FilterSettings(job, plan).Item(zqdriver::kCopies).nValue,
                  c.filterCopies);
    }
}

}  // namespace
