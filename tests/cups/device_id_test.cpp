// The model's IEEE 1284 device ID: what the PPD carries and which printer IDs the printer
// application's auto-add takes for the model.
#include <gtest/gtest.h>

#include <string>

#include "zqdriver.h"

namespace {

TEST(DeviceIdTest, ModelIdNamesMakerModelAndCommandSets)
{
    EXPECT_EQ(zqdriver::ModelDeviceId("DemoPrinter"), "MFG:Norvane;MDL:DemoPrinter;CMD:PJL,PWGRASTER;");
    EXPECT_TRUE(zqdriver::DeviceIdMatches(zqdriver::ModelDeviceId("DemoPrinter"), "DemoPrinter"));
}

TEST(DeviceIdTest, PrinterIdsMatchByMakerAndModelOnly)
{
    struct Case {
        const char* id;
        bool matches;  // for the model "DemoPrinter"
    };
    const Case cases[] = {
        {"MFG:Norvane;MDL:DemoPrinter;CMD:PJL,PWGRASTER;", true},
        {"MANUFACTURER:NORVANE;MODEL:demoprinter;COMMAND SET:PJL;", true},  // long keys, case
        {"CMD:PJL;MDL:DemoPrinter;CLS:PRINTER;MFG:Norvane", true},          // order, no last ";"
        {" MFG:Norvane; MDL:DemoPrinter;", true},                           // blanks before keys
        {"MFG:Norvane;MDL:DemoPrinter2;", false},                          // another model
        {"MFG:Norvane;MDL:Demo;", false},                                  // a prefix of it
        {"MFG:Other;MDL:DemoPrinter;", false},                             // another maker
        {"MDL:DemoPrinter;", false},                                       // no maker
        {"MFG:Norvane;", false},                                           // no model
        {"MFG:Norvane;MDLDemoPrinter;", false},                            // no colon
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zqdriver::DeviceIdMatches(c.id, "DemoPrinter"), c.matches) << c.id;
    }
}

}  // namespace
