// The driver's model description and option mapping on the bundled sample printer: every
// CUPS/PPD and IPP name and value lands on the right settings row and value name, and what
// the model does not offer is refused with the option and value named.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "filter_harness.h"
#include "ppd_writer.h"
#include "zqdriver.h"

namespace {

using zqdriver::OptionResult;

// Fixture for the tests on the sample model. googletest builds a new fixture object for each test,
// so every test starts from a freshly loaded model_; tests that change settings do so on a copy of
// its table.
class SampleModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so the tests can use model_
        // without checking the load again. The error text is printed with the failure.
        std::string error;
        ASSERT_EQ(zqdriver::LoadModel(std::string(ZQ_SOURCE_DIR) + "/sample/", "DemoPrinter",
                                      &model_, &error), 0)
            << error;
    }
    zqdriver::ModelInfo model_;
};

TEST_F(SampleModelTest, PapersCarryRasterSizeGeometryAndStandardNames)
{
    // One paper looked up by its settings value name. Pixels and points describe the same sheet
    // and agree at 300 dpi: for A4, 2479 * 72 / 300 = 594.96, which is 595 points, and 3508 * 72 /
    // 300 = 841.92, which is 842.
    struct PaperCase {
        const char* value;
        int pixelWidth, pixelHeight, widthPt, heightPt;
        const char* ppd;
        const char* pwg;
        bool borderless;
    };
    // A4 and ZqA4_B have the same size and the same standard name; only the PPD name and the
    // borderless flag tell them apart, so both must be checked. JISB5 shows a value name that
    // differs from its PPD name, B5.
    const std::vector<PaperCase> cases = {
        {"A4", 2479, 3508, 595, 842, "A4", "iso_a4_210x297mm", false},
        {"ZqA4_B", 2479, 3508, 595, 842, "A4.Fullbleed", "iso_a4_210x297mm", true},
        {"JISB5", 2150, 3038, 516, 729, "B5", "jis_b5_182x257mm", false},
        {"ZqPostC4x6_S", 1200, 1800, 288, 432, "4x6", "na_index-4x6_4x6in", false},
        {"DoublePostcardRotated", 2363, 1750, 567, 420, "DoublePostcardRotated",
         "jpn_oufuku_148x200mm", false},
        {"EnvYou2", 1346, 1913, 323, 459, "EnvC6", "iso_c6_114x162mm", false},
        {"IndianLegal", 2538, 4075, 609, 978, "IndianLegal", "", false},
    };
    // This is the full count of the sample's paper list, so adding a paper to the sample or
    // removing one means changing the number here.
    EXPECT_EQ(model_.papers.size(), 37u);
    for (const PaperCase& c : cases) {
        SCOPED_TRACE(c.value);
        const zqdriver::PaperSize* p = model_.FindPaper(c.value);
        // Fatal because p is dereferenced below. It ends the whole test, so the rows after a
        // missing paper are not tried.
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->pixelWidth, c.pixelWidth);
        EXPECT_EQ(p->pixelHeight, c.pixelHeight);
        EXPECT_EQ(p->widthPt, c.widthPt);
        EXPECT_EQ(p->heightPt, c.heightPt);
        EXPECT_EQ(p->ppdName, c.ppd);
        // A row with an empty pwg expects a generated custom name. The fallback is a fixed prefix
        // for one paper, so a second such row would need its own expected text.
        const std::string pwg = *c.pwg != '\0' ? c.pwg : "custom_indianlegal_";
        // rfind with position 0 can only match at the start, which makes this a prefix test: the
        // size part that follows a custom name is left open.
        EXPECT_EQ(p->pwgName.rfind(pwg, 0), 0u) << p->pwgName;
        EXPECT_EQ(p->borderless, c.borderless);
    }
    // The second "Postcard" of the table is not a paper of its own.
    int postcards = 0;
    // Goes through the list itself because FindPaper hands back a single paper and could not show
    // a duplicate. Each comparison adds 0 or 1.
    for (const auto& p : model_.papers) postcards += p.valueName == "Postcard";
    EXPECT_EQ(postcards, 1);
}

TEST_F(SampleModelTest, EveryOptionNameMapsToItsRowAndValue)
{
    // An option as a sender writes it, the settings row it must reach and the value name that must
    // then be selected there.
    struct MapCase {
        const char* name;
        const char* value;
        int row;
        const char* expected;
    };
    using namespace zqdriver;
    // The row depends on the value as well as on the option name: media reaches the paper size
    // with a5, the input slot with Tray2 and the media type with stationery-heavyweight. PPD and
    // IPP spellings of one setting meet in the same value, as cupsPrintQuality=High and
    // print-quality=5 both select Fine.
    const std::vector<MapCase> cases = {
        {"PageSize", "A5", kPageSize, "A5"},
        {"PageRegion", "Letter", kPageSize, "Letter"},
        {"PageSize", "A4.Fullbleed", kPageSize, "ZqA4_B"},
        {"media", "a5", kPageSize, "A5"},
        {"media", "na_letter_8.5x11in", kPageSize, "Letter"},
        {"media", "iso_a4_210x297mm", kPageSize, "A4"},
        {"media", "jpn_hagaki_100x148mm", kPageSize, "Postcard"},
        {"media", "B5", kPageSize, "JISB5"},
        {"media", "Tray2", kInputSlot, "Tray2"},
        {"media", "stationery-heavyweight", kMediaType, "Thick"},
        {"MediaType", "Recycled", kMediaType, "Recycled"},
        {"media-type", "stationery", kMediaType, "Plain"},
        {"media-type", "stationery-lightweight", kMediaType, "Thin"},
        {"media-type", "labels", kMediaType, "Label"},
        {"media-type", "envelope", kMediaType, "Env"},
        {"InputSlot", "MPTray", kInputSlot, "MPTray"},
        {"media-source", "auto", kInputSlot, "AutoSelect"},
        {"media-source", "tray-1", kInputSlot, "Tray1"},
        {"media-source", "by-pass-tray", kInputSlot, "MPTray"},
        {"media-source", "manual", kInputSlot, "Manual"},
        {"cupsPrintQuality", "Draft", kResolution, "Draft"},
        {"cupsPrintQuality", "High", kResolution, "Fine"},
        {"print-quality", "4", kResolution, "Normal"},
        {"print-quality", "5", kResolution, "Fine"},
        {"ColorModel", "Gray", kMonoColor, "Mono"},
        {"ColorModel", "RGB", kMonoColor, "FullColor"},
        {"ColorModel", "Auto", kMonoColor, "Auto"},
        {"print-color-mode", "monochrome", kMonoColor, "Mono"},
        {"print-color-mode", "color", kMonoColor, "FullColor"},
        {"print-color-mode", "auto", kMonoColor, "Auto"},
        {"Duplex", "DuplexNoTumble", kDuplex, "DuplexNoTumble"},
        {"sides", "two-sided-short-edge", kDuplex, "DuplexTumble"},
        {"sides", "one-sided", kDuplex, "None"},
        {"Collate", "False", kCollate, "OFF"},
        {"collate", "true", kCollate, "ON"},
        {"multiple-document-handling", "separate-documents-uncollated-copies", kCollate, "OFF"},
        {"ZQSkipBlank", "True", kSkipBlank, "ON"},
        {"ZQSkipBlank", "OFF", kSkipBlank, "OFF"},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        // Each case gets its own copy of the loaded table, so a selection made by an earlier case
        // cannot satisfy a later one.
        SettingsTable job = model_.table;
        std::string error;
        ASSERT_EQ(ApplyOption(model_, &job, c.name, c.value, &error), OptionResult::Applied) << error;
        EXPECT_EQ(job.Selected(c.row), c.expected);
    }
    // Copies is checked apart from the list because it is held as a number in nValue, not as a
    // selected value name. 999 is the top of the accepted range and must still be applied.
    SettingsTable job = model_.table;
    std::string error;
    EXPECT_EQ(ApplyOption(model_, &job, "copies", "999", &error), OptionResult::Applied);
    EXPECT_EQ(job.Item(kCopies).nValue, 999);
    // Ignored is a result of its own: an option the driver does not map neither changes a setting
    // nor counts as a refusal.
    EXPECT_EQ(ApplyOption(model_, &job, "number-up", "2", &error), OptionResult::Ignored);
}

TEST_F(SampleModelTest, ImpossibleValuesAreRefusedNamingOptionAndValue)
{
    struct RefusalCase {
        const char* name;
        const char* value;
        const char* error;
    };
    const std::vector<RefusalCase> cases = {
        {"MediaType", "Glossy", "MediaType=Glossy: Glossy is not offered by DemoPrinter"},
        {"media-type", "photographic-glossy",
         "media-type=photographic-glossy: photographic-glossy is not offered by DemoPrinter"},
        // A standard size the model has no paper for is named as CUPS names it.
        {"media", "iso_a3_297x420mm", "media=iso_a3_297x420mm: A3 is not offered by DemoPrinter"},
        {"media", "a3", "media=a3: A3 is not offered by DemoPrinter"},
        {"media", "a5,Tray9", "media=Tray9: unknown value"},
        {"PageSize", "Custom.100x100",
         "PageSize=Custom.100x100: 35.27x35.27mm is not offered by DemoPrinter"},
        {"PageSize", "Foo", "PageSize=Foo: unknown value"},
        {"Duplex", "Yes", "Duplex=Yes: unknown value"},
        {"print-quality", "6", "print-quality=6: unknown value"},
        {"copies", "0", "copies=0: out of range 1..999"},
        {"copies", "many", "copies=many: out of range 1..999"},
        // The text becomes one line of the filter's standard error: control characters in
        // the value must not start a line of the sender's choosing.
        {"media", "x\nATTR: marker-levels=1", "media=x?ATTR: marker-levels=1: unknown value"},
        {"Duplex", "No\r\x7f\x1b", "Duplex=No???: unknown value"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        zqdriver::SettingsTable job = model_.table;
        std::string error;
        EXPECT_EQ(zqdriver::ApplyOption(model_, &job, c.name, c.value, &error), OptionResult::Refused);
        // The whole text is compared, so any change to the wording of a refusal has to be made in
        // the table above too.
        EXPECT_EQ(error, c.error);
    }
}

// Where a job's settings come from: stored settings < queue defaults < job options; a value
// the model does not offer keeps what was selected before it, with one warning line, or
// refuses the job when it asks for fidelity.
TEST_F(SampleModelTest, JobSettingsComeFromDefaultsThenJobOptions)
{
    // One job: the queue defaults and job options going in, and the status, selections, warnings
    // and page range coming out. The three selections are left empty and not compared when status
    // is -1.
    struct SourceCase {
        const char* what;
        std::map<std::string, std::string> defaults;
        zqdriver::OptionList options;
        zqdriver::Fidelity fidelity;
        int status;
        std::string pageSize, mediaType, inputSlot;
        std::vector<std::string> warnings;  // or the refusal, when status is -1
        // Without page-ranges the range is 1 to UINT_MAX, which means all pages. An open range
        // such as 4- sets only the start and gives 4 to UINT_MAX.
        unsigned first, last;               // page-ranges
    };
    using zqdriver::Fidelity;
    // With a3,Tray2 the parts are handled separately: a3 is dropped with a warning and the default
    // A5 stays, while Tray2 is still selected. ipp-attribute-fidelity counts for the whole job,
    // even when it is listed after the value it refuses. A bad queue default fails under
    // UseDefault as well.
    const std::vector<SourceCase> cases = {
        {"defaults then options", {{"PageSize", "A5"}, {"MediaType", "Thick"}},
         {{"media", "letter"}, {"page-ranges", "2-3"}}, Fidelity::UseDefault, 0, "Letter",
         "Thick", "AutoSelect", {}, 2, 3},
        {"an unoffered size gives way to the queue's default",
         {{"PageSize", "A5"}}, {{"media", "a3,Tray2"}}, Fidelity::UseDefault, 0, "A5", "Plain",
         "Tray2", {"media=a3: A3 is not offered by DemoPrinter; A5 is used instead"}, 1, UINT_MAX},
        {"an unknown type gives way", {}, {{"MediaType", "Glossy"}, {"page-ranges", "4-"}},
         Fidelity::UseDefault, 0, "A4", "Plain", "AutoSelect",
         {"MediaType=Glossy: Glossy is not offered by DemoPrinter; Plain is used instead"}, 4,
         UINT_MAX},
        {"fidelity refuses", {}, {{"media", "a3"}}, Fidelity::Refuse, -1, "", "", "",
         {"media=a3: A3 is not offered by DemoPrinter"}, 1, UINT_MAX},
        {"the job asks for fidelity", {},
         {{"PageSize", "Foo"}, {"ipp-attribute-fidelity", "true"}}, Fidelity::UseDefault, -1, "",
         "", "", {"PageSize=Foo: unknown value"}, 1, UINT_MAX},
        {"fidelity names every value", {}, {{"media", "a3"}, {"MediaType", "Glossy"}},
         Fidelity::Refuse, -1, "", "", "",
         {"media=a3: A3 is not offered by DemoPrinter; MediaType=Glossy: Glossy is not offered "
          "by DemoPrinter"},
         1, UINT_MAX},
        {"a borderless name picks the borderless paper", {}, {{"media", "A4.Fullbleed"}},
         Fidelity::UseDefault, 0, "ZqA4_B", "Plain", "AutoSelect", {}, 1, UINT_MAX},
        {"a size without a borderless paper is kept, with margins", {},
         {{"PageSize", "A5.Fullbleed"}}, Fidelity::UseDefault, 0, "A5", "Plain", "AutoSelect",
         {"A5 has no borderless paper: printed with margins."}, 1, UINT_MAX},
        {"a queue default the model does not offer", {{"MediaType", "Glossy"}}, {},
         Fidelity::UseDefault, -1, "", "", "",
         {"The queue's default MediaType=Glossy: Glossy is not offered by DemoPrinter"}, 1,
         UINT_MAX},
    };
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.what);
        zqdriver::JobSettings settings;
        // The order of the three calls gives the precedence, since each step overwrites only what
        // it names. In the first case the size goes from the model's A4 to the default A5 to the
        // job's Letter, Thick stays from the defaults and AutoSelect from the model.
        zqdriver::StartFromModel(model_, &settings);
        std::string error;
        int status = zqdriver::ApplyDefaults(model_, c.defaults, &settings, &error);
        // Job options are applied only on top of good defaults; otherwise error keeps the message
        // about the default, which is what the last case compares.
        if (status == 0)
            status = zqdriver::ApplyJobOptions(model_, c.options, c.fidelity, &settings, &error);
        ASSERT_EQ(status, c.status) << error;
        if (status != 0) {
            // A refusal is one string even when several values are at fault, joined by semicolons,
            // so it is wrapped in a vector to compare it with the warnings column.
            EXPECT_EQ(std::vector<std::string>{error}, c.warnings);
            continue;
        }
        EXPECT_EQ(settings.table.Selected(zqdriver::kPageSize), c.pageSize);
        EXPECT_EQ(settings.table.Selected(zqdriver::kMediaType), c.mediaType);
        EXPECT_EQ(settings.table.Selected(zqdriver::kInputSlot), c.inputSlot);
        // Comparing the whole list also catches a surplus warning; an empty list demands that
        // there be none.
        EXPECT_EQ(settings.warnings, c.warnings);
        EXPECT_EQ(settings.pages.first, c.first);
        EXPECT_EQ(settings.pages.last, c.last);
    }
}

// The per-job file is what pwgfilter reads back to the same selections, and it goes with
// its owner.
TEST_F(SampleModelTest, JobSettingsFileReadsBackAndIsRemoved)
{
    zqdriver::SettingsTable job = model_.table;
    std::string error;
    ASSERT_EQ(zqdriver::ApplyOptions(model_, &job,
                                     {{"ColorModel", "Gray"}, {"sides", "two-sided-long-edge"},
                                      {"copies", "3"}, {"media", "a5"}},
                                     &error), 0);
    std::string path;
    {
        // The inner block sets the lifetime of the file object: the file must be readable inside
        // it and gone after it. The path is copied out because file no longer exists when the
        // removal is checked.
        zqdriver::JobSettingsFile file;
        ASSERT_EQ(file.Write(job, model_.name, "", &error), 0) << error;
        path = file.Path();
        zqdriver::SettingsTable back;
        ASSERT_EQ(ReadSettingsFile(path.c_str(), back.Raw()), 0);
        EXPECT_STREQ(back.Raw()->szPrinterName, "DemoPrinter");
        // Both parts of each row are compared, since a choice lives in the selected name and a
        // number such as copies=3 in nValue.
        for (int row = 0; row < kParamCount; ++row) {
            EXPECT_EQ(back.Selected(row), job.Selected(row)) << row;
            EXPECT_EQ(back.Item(row).nValue, job.Item(row).nValue) << row;
        }
        // A fixed expectation besides the comparison with job: it fails if sides was mapped
        // wrongly before the file was written, which an equal round trip would not show.
        EXPECT_EQ(back.Selected(zqdriver::kDuplex), "DuplexNoTumble");
    }
    FILE* fp = std::fopen(path.c_str(), "r");
    EXPECT_EQ(fp, nullptr);
    // Reached with an open file only when the check above has failed; fclose must not be given a
    // null pointer.
    if (fp != nullptr) std::fclose(fp);
}

}  // namespace

namespace {

// A model whose function list offers less: what it does not name is refused, except the
// value already selected; the PPD leaves out what has no choice at all.
// Print dialogs show a choice's label: words, never the settings keywords (FullColor, OFF).
TEST_F(SampleModelTest, PpdChoicesAreLabelledInWords)
{
    const std::string ppd = zqcups::FormatPpd(model_);
    for (const char* line : {"*ColorModel RGB/Color:", "*ColorModel Gray/Grayscale:",
                             "*Collate False/Off:", "*Collate True/On:",
                             "*ZQSkipBlank False/Off:", "*ZQSkipBlank True/On:"}) {
        // The leading newline ties the match to the start of a line, and the colon in each text
        // ends the label, so a longer label would not match.
        EXPECT_NE(ppd.find(std::string("\n") + line), std::string::npos) << line;
    }
    for (const char* keyword : {"/FullColor:", "/Mono:", "/OFF:", "/ON:"}) {
        // The search is case-sensitive, so the label Off passes while the keyword OFF does not.
        EXPECT_EQ(ppd.find(keyword), std::string::npos) << keyword;
    }
}

// Writes a complete small model to disk and loads it with the same LoadModel as the sample, then
// checks its papers, its answers to options and its PPD. All files must be written before the
// load.
TEST(SmallModelTest, OnlyWhatTheFunctionListNamesIsOffered)
{
    pwgtest::FixturePrinter printer;
    const std::string name = printer.Name();
    // There is no Duplex entry, Copies ends at 9 and colour offers only Mono; the refusals below
    // rest on these three gaps and on the short paper list.
    printer.WriteFile("zq" + name + "func",
                      "[SelectionItem]\nPageSize={A4,Letter}\nMediaType={Plain,Thick}\n"
                      "Copies={\"1~9\"}\nCollate={OFF,ON}\nZQMonoColor={Mono}\n");
    printer.WriteFile("zq" + name + "rc", "[" + name + "]\nZQMonoColor=Mono\n");
    printer.WriteFile(name + ".pinf", "paper info 300 dpi\nA4: 2479 3508\nLetter: 2550 3300\n");
    printer.WriteFile("PaperDimension", "A4:\t595\t842\nLetter:\t612\t792\n");
    // The four numbers are in points and leave 18 on every side of A4: 595 - 18 = 577 and 842 - 18
    // = 824.
    printer.WriteFile("ImagingArea", "A4:\t18\t18\t577\t824\n");
    zqdriver::ModelInfo model;
    std::string error;
    ASSERT_EQ(zqdriver::LoadModel(ZQ_TEST_ROOT, name, &model, &error), 0) << error;
    ASSERT_EQ(model.papers.size(), 2u);
    // Letter has no ImagingArea line: the whole paper, but not borderless.
    EXPECT_EQ(model.FindPaper("Letter")->top, 792);
    EXPECT_FALSE(model.FindPaper("Letter")->borderless);

    struct Case {
        const char* name;
        const char* value;
        OptionResult result;
    };
    // one-sided is accepted although the function list has no Duplex entry, because it is already
    // selected, while two-sided-long-edge would be a change. A5 is a known standard size but not
    // in this model's list, and 10 copies is one above the limit.
    const std::vector<Case> cases = {
        {"sides", "one-sided", OptionResult::Applied},  // the built-in selection
        {"sides", "two-sided-long-edge", OptionResult::Refused},
        {"print-color-mode", "monochrome", OptionResult::Applied},
        {"print-color-mode", "color", OptionResult::Refused},
        {"media", "iso_a5_148x210mm", OptionResult::Refused},
        {"media-type", "stationery-heavyweight", OptionResult::Applied},
        {"copies", "10", OptionResult::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        zqdriver::SettingsTable job = model.table;
        EXPECT_EQ(zqdriver::ApplyOption(model, &job, c.name, c.value, &error), c.result);
    }
    const std::string ppd = zqcups::FormatPpd(model);
    // With no choice to make, the Duplex option must not be opened in the PPD at all. Colour
    // stays, with Gray, the PPD name for Mono, as its default and without an RGB choice.
    EXPECT_EQ(ppd.find("*OpenUI *Duplex"), std::string::npos);
    EXPECT_NE(ppd.find("*DefaultColorModel: Gray\n"), std::string::npos);
    EXPECT_EQ(ppd.find("*ColorModel RGB"), std::string::npos);
}

}  // namespace
