// The bundled sample printer (sample/DemoPrinter) has sound files for every paper size.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "file_text.h"
#include "filter.h"
#include "filter_harness.h"
#include "zqfiletool.h"

namespace {

const std::string kSampleInf = std::string(ZQ_SOURCE_DIR) + "/sample/DemoPrinter/inf/";

class SamplePrinterTest : public ::testing::Test {
protected:
    void SetUp() override { ResetSettingsTable(); }
    void TearDown() override { ResetSettingsTable(); }
};

TEST_F(SamplePrinterTest, EveryPageSizeHasItsRasterAndPaperSize) {
    // The geometry files are read from the install root: copy them into a fixture printer.
    pwgtest::FixturePrinter printer;
    printer.WriteFile("ImagingArea", ReadFileText(kSampleInf + "ImagingArea"));
    printer.WriteFile("PaperDimension", ReadFileText(kSampleInf + "PaperDimension"));
    std::snprintf(g_RcInfo.szPrinterName, sizeof g_RcInfo.szPrinterName, "%s",
                  printer.Name().c_str());
    const std::string paperInfo = kSampleInf + "DemoPrinter.pinf";

    ParamItem& pageSize = g_RcInfo.pItems[1];
    ASSERT_EQ(pageSize.nValueCount, 38);
    for (short i = 0; i < pageSize.nValueCount; ++i) {
        pageSize.nIndex = i;
        SCOPED_TRACE(pageSize.ppszValues[i]);
        JobParams job{};
        ASSERT_EQ(ReadPaperInfo(paperInfo.c_str(), job), 0);
        ASSERT_EQ(ReadPaperGeometry(job, &g_RcInfo), 0);
        EXPECT_GT(job.paperWidth, 0);
        EXPECT_GT(job.paperHeight, 0);
        // The raster is the paper at 300 dpi, as a renderer draws it.
        EXPECT_EQ(job.pixelWidth, (job.paperWidth * 300 + 36) / 72);
        EXPECT_EQ(job.pixelHeight, (job.paperHeight * 300 + 36) / 72);
    }
}

TEST_F(SamplePrinterTest, SettingsFilesNameThePrinter) {
    for (const std::string& path : {kSampleInf + "zqDemoPrinterrc",
                                   std::string(ZQ_SOURCE_DIR) + "/sample/demo_settings.rc"}) {
        ResetSettingsTable();
        ASSERT_EQ(ReadSettingsFile(path.c_str(), &g_RcInfo), 0) << path;
        EXPECT_STREQ(g_RcInfo.szPrinterName, "DemoPrinter");
        EXPECT_STREQ(GetCurrentValue("PageSize"), "A4");
    }
}

}  // namespace
