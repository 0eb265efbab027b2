// Writes a model's PPD: standard CUPS option names (PageSize, MediaType, InputSlot,
// cupsPrintQuality, ColorModel, Duplex, Collate) plus ZQSkipBlank, and the zqcupsfilter
// filter lines.
#include "ppd_writer.h"

#include <cctype>
#include <vector>

#include "device_id.h"
#include "option_map.h"

namespace zqcups {

namespace {

using zqdriver::Choice;
using zqdriver::ExposedOption;
using zqdriver::ModelInfo;
using zqdriver::PaperSize;

// PPD strings and translation texts: printable ASCII without quotes, colons or slashes.
std::string Text(const std::string& text)
{
    // Each refused byte becomes one space, so the length stays the same; a two-byte UTF-8
    // character turns into two spaces. The "<" goes as well because a PPD reads "<...>" in such
    // texts as hexadecimal bytes.
    std::string out;
    for (char c : text) {
        const bool plain = c >= 0x20 && c < 0x7f && c != '"' && c != ':' && c != '/' && c != '<';
        out += plain ? c : ' ';
    }
    return out;
}

// A quoted PPD value: printable ASCII without the quote.
std::string QuotedValue(const std::string& text)
{
    // Looser than Text(): colons and slashes stay, since a device ID is built from "key:value;"
    // pairs and would be unreadable without its colons.
    std::string out;
    for (char c : text) {
        out += c >= 0x20 && c < 0x7f && c != '"' ? c : ' ';
    }
    return out;
}

// The PostScript code of a choice, for the few options that have a standard one.
std::string Code(const ExposedOption& option, const Choice& choice)
{
    const std::string name = option.ppdName;
    if (name == "Duplex") {
        if (choice.ppd == "None") return "<</Duplex false>>setpagedevice";
        // A choice other than "None" and "DuplexTumble" turns duplex on with Tumble false, which
        // is binding on the long edge.
        return std::string("<</Duplex true/Tumble ") +
               (choice.ppd == "DuplexTumble" ? "true" : "false") + ">>setpagedevice";
    }
    if (name == "Collate") {
        return std::string("<</Collate ") + (choice.ppd == "True" ? "true" : "false") +
               ">>setpagedevice";
    }
    if (name == "MediaType") return "<</MediaType(" + choice.ppd + ")>>setpagedevice";
    if (name == "ColorModel") {
        // Only "Gray" gets the first code; each other ColorModel choice shares the second one.
        return choice.ppd == "Gray" ? "<</cupsColorSpace 18>>setpagedevice"
                                    : "<</cupsColorSpace 19>>setpagedevice";
    }
    // FormatPpd still writes the choice line for these options, with an empty quoted value, so the
    // choice can be selected although it runs no PostScript.
    return "";
}

// CUPS knows colour and gray ColorModel choices only: with an "Auto" default, cupsd makes
// every job print-color-mode=monochrome. "Auto" prints exactly as "FullColor" (a colour job
// header and colour raster), so the PPD offers RGB in its place.
void DropAutoColor(std::vector<Choice>* choices, std::string* stored)
{
    bool hasColor = false;
    for (const Choice& c : *choices) hasColor = hasColor || c.valueName == "FullColor";
    // Without a "FullColor" entry there is nothing to stand in for "Auto", so the list and the
    // stored value stay untouched.
    if (!hasColor) return;
    std::erase_if(*choices, [](const Choice& c) { return c.valueName == "Auto"; });
    // The stored value must move along with the list. Otherwise FormatPpd would find no choice for
    // "Auto" and fall back to the first one in the list, which could be gray.
    if (*stored == "Auto") *stored = "FullColor";
}

// Appends one complete paper option to the PPD text. It runs once for PageSize and once for
// PageRegion with the same default, and both use order 10, ahead of the other options, which
// FormatPpd numbers from 20.
void PaperOption(const ModelInfo& model, const std::string& keyword, const std::string& def,
                 std::string* ppd)
{
    *ppd += "*OpenUI *" + keyword + "/" + (keyword == "PageSize" ? "Media Size" : "Media Region") +
            ": PickOne\n*OrderDependency: 10 AnySetup *" + keyword + "\n*Default" + keyword +
            ": " + def + "\n";
    // p.ppdName is the key that ties these choices to the ImageableArea and PaperDimension lines
    // in FormatPpd, so all three must use the same spelling.
    for (const PaperSize& p : model.papers) {
        *ppd += "*" + keyword + " " + p.ppdName + "/" + Text(p.description) + ": \"<</PageSize[" +
                std::to_string(p.widthPt) + " " + std::to_string(p.heightPt) +
                "]/ImagingBBox null>>setpagedevice\"\n";
    }
    *ppd += "*CloseUI: *" + keyword + "\n\n";
}

}  // namespace

std::string FormatPpd(const ModelInfo& model)
{
    // Builds a DOS-style file name from the first eight letters and digits in upper case: "MX-310
    // Color" gives "MX310COL". The casts to unsigned char are needed because isalnum and toupper
    // are undefined for negative values. A name without letters or digits leaves this empty, and
    // "ZQ" is written instead.
    std::string pcName;
    for (char c : model.name) {
        if (std::isalnum(static_cast<unsigned char>(c)) && pcName.size() < 8) {
            pcName += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    // Cleaned once here and reused for several header lines. ShortNickName may hold at most 31
    // characters, so it takes a cut copy, while NickName carries the full text and the version.
    const std::string nick = Text("Norvane " + model.name);
    // "*PPD-Adobe" has to be the first line of a PPD. The kModelAttribute line further down is the
    // one ReadQueuePpd looks for; the CUPS filter loads the model's files by that name.
    std::string ppd =
        "*PPD-Adobe: \"4.3\"\n"
        "*% PPD of the " + nick + " printer, made by zqppdgen from its function list,\n"
        "*% paper info, PaperDimension and ImagingArea files and stored settings.\n"
        "*FormatVersion: \"4.3\"\n"
        "*FileVersion: \"" ZQ_VERSION "\"\n"
        "*LanguageVersion: English\n"
        "*LanguageEncoding: ISOLatin1\n"
        "*PCFileName: \"" + (pcName.empty() ? std::string("ZQ") : pcName) + ".PPD\"\n"
        "*Manufacturer: \"Norvane\"\n"
        "*Product: \"(" + Text(model.name) + ")\"\n"
        "*ModelName: \"" + nick + "\"\n"
        "*1284DeviceID: \"" + QuotedValue(zqdriver::ModelDeviceId(model.name)) + "\"\n"
        "*ShortNickName: \"" + nick.substr(0, 31) + "\"\n"
        "*NickName: \"" + nick + ", zqdriver " ZQ_VERSION "\"\n"
        "*PSVersion: \"(3010.000) 0\"\n"
        "*LanguageLevel: \"3\"\n"
        "*ColorDevice: True\n"
        "*DefaultColorSpace: RGB\n"
        "*FileSystem: False\n"
        "*Throughput: \"1\"\n"
        "*LandscapeOrientation: Plus90\n"
        "*TTRasterizer: Type42\n"
        "*cupsVersion: 2.4\n"
        "*cupsManualCopies: False\n"
        // The printers take no maintenance commands (no cleaning, no self-test page): CUPS
        // shows "none", where without this it would offer its defaults and send PostScript
        // the printers do not take.
        "*cupsCommands: \"none\"\n"
        "*cupsFilter2: \"application/vnd.cups-pdf application/vnd.zq-pwg-pjl 0 " +
        std::string(kFilterProgram) + "\"\n"
        "*cupsFilter2: \"application/vnd.cups-postscript application/vnd.zq-pwg-pjl 0 " +
        std::string(kFilterProgram) + "\"\n"
        "*" + kModelAttribute + ": \"" + Text(model.name) + "\"\n"
        "*DefaultResolution: 300dpi\n\n";

    // The stored paper may be missing from the model's list; the first paper then becomes the
    // default. This needs at least one paper in the list.
    const PaperSize* defPaper = model.FindPaper(model.table.Selected(zqdriver::kPageSize));
    if (defPaper == nullptr) defPaper = &model.papers.front();
    PaperOption(model, "PageSize", defPaper->ppdName, &ppd);
    PaperOption(model, "PageRegion", defPaper->ppdName, &ppd);
    ppd += "*DefaultImageableArea: " + defPaper->ppdName + "\n";
    // Left, bottom, right, top is the order a PPD expects: the lower left corner of the printable
    // area, then the upper right one.
    for (const PaperSize& p : model.papers) {
        ppd += "*ImageableArea " + p.ppdName + "/" + Text(p.description) + ": \"" +
               std::to_string(p.left) + " " + std::to_string(p.bottom) + " " +
               std::to_string(p.right) + " " + std::to_string(p.top) + "\"\n";
    }
    ppd += "*DefaultPaperDimension: " + defPaper->ppdName + "\n";
    for (const PaperSize& p : model.papers) {
        ppd += "*PaperDimension " + p.ppdName + "/" + Text(p.description) + ": \"" +
               std::to_string(p.widthPt) + " " + std::to_string(p.heightPt) + "\"\n";
    }
    ppd += "\n";

    // Goes up only when an option is really written, so skipped ones leave no gap: the first
    // written option gets 20, the next 21.
    int order = 20;
    for (const ExposedOption& option : zqdriver::ExposedOptions()) {
        // The paper size was already written by PaperOption, with its page dimensions.
        if (option.row == zqdriver::kPageSize) continue;
        std::vector<Choice> choices = zqdriver::ChoicesOf(model, option);
        // This is the model's own value name, not the PPD keyword, so it is compared with
        // valueName below and translated to c.ppd.
        std::string stored = model.table.Selected(option.row);
        // Works on the local copies; the model keeps its "Auto" entry.
        if (option.row == zqdriver::kMonoColor) DropAutoColor(&choices, &stored);
        // Leaves out an option the model has no values for. It must come before front(), which is
        // undefined on an empty list, and after DropAutoColor, which can shorten the list.
        if (choices.empty()) continue;
        // The first choice stands in when the stored value matches none, so the default always
        // names a choice listed below it.
        std::string def = choices.front().ppd;
        for (const Choice& c : choices) {
            if (c.valueName == stored) def = c.ppd;
        }
        const std::string name = option.ppdName;
        // The "*Default" line written here is what ReadQueuePpd later collects as the queue's
        // default, keyed by the same option name.
        ppd += "*OpenUI *" + name + "/" + option.text + ": PickOne\n*OrderDependency: " +
               std::to_string(order++) + " AnySetup *" + name + "\n*Default" + name + ": " + def +
               "\n";
        for (const Choice& c : choices) {
            ppd += "*" + name + " " + c.ppd + "/" + Text(c.text) + ": \"" + Code(option, c) + "\"\n";
        }
        ppd += "*CloseUI: *" + name + "\n\n";
    }
    ppd += "*% End of the PPD\n";
    return ppd;
}

}  // namespace zqcups
