// The document time-out: 60 seconds (the multiple-operation-time-out the printers advertise)
// unless the server option sets another; values that are no number of seconds are refused.
#include <gtest/gtest.h>

#include <cups/cups.h>

#include <string>

#include "pappl_fix/document_wait.h"

namespace {

int Read(const char* value, std::string* error)
{
    cups_option_t* options = nullptr;
    const int count = value ? cupsAddOption("document-timeout", value, 0, &options) : 0;
    const int status = ReadDocumentTimeout(count, options, error);
    cupsFreeOptions(count, options);
    return status;
}

TEST(DocumentTimeoutTest, DefaultIsSixtySecondsAndTheOptionSetsIt)
{
    std::string error;
    ASSERT_EQ(Read(nullptr, &error), 0);
    EXPECT_EQ(DocumentTimeoutSeconds(), 60);
    EXPECT_EQ(DocumentWaitCheckSeconds(), 5);

    const struct {
        const char* value;
        int status;
        int seconds;  // after the call
    } cases[] = {
        {"3", 0, 3},  {"0", -1, 3},   {"3601", -1, 3}, {"5s", -1, 3},
        {"", -1, 3},  {"-4", -1, 3},  {"3600", 0, 3600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        error.clear();
        EXPECT_EQ(Read(c.value, &error), c.status);
        EXPECT_EQ(DocumentTimeoutSeconds(), c.seconds);
        EXPECT_EQ(error.empty(), c.status == 0) << error;
    }
    ASSERT_EQ(Read("3", &error), 0);
    EXPECT_EQ(DocumentWaitCheckSeconds(), 1);  // a short time-out is looked at every second
}

}  // namespace
