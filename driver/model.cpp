// A model's description from its own files: function list, stored settings, paper info,
// PaperDimension and ImagingArea, with PPD and PWG names for every paper.
#include "model.h"

#include <cups/cups.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace zqdriver {

namespace {

// Turns a model's text files into one ModelInfo. LoadModel fills the settings table first, then
// reads raster sizes, paper dimensions and imaging areas into maps keyed by paper name. It joins
// these for each page size the table allows, and NamePaper gives each joined paper its PPD and PWG
// names. The set of PPD names already used is shared across that loop, so table order decides
// which paper gets a standard name. Errors come back as a non-zero code with the text in *error.
struct FileCloser {
    void operator()(FILE* fp) const { std::fclose(fp); }
};

std::string InfPath(const std::string& root, const std::string& model, const char* fileName)
{
    std::string name = fileName;
    const size_t at = name.find("%s");
    // Plain text replacement, not printf: for model "M1", "zq%sfunc" becomes "zqM1func". A name
    // without "%s" is used as it is. Only the first "%s" is replaced.
    if (at != std::string::npos) name.replace(at, 2, model);
    return root + model + "/inf/" + name;
}

// The paper info file: four header words, then "word width height" records; a record
// belongs to the paper named before the ":" of its word. The first record of a name wins.
int ReadPaperInfo(const std::string& path, std::map<std::string, std::pair<int, int>>* sizes,
                  std::string* error)
{
    std::ifstream in(path);
    if (!in) {
        *error = "cannot open " + path;
        return ERR_OPEN_FILE;
    }
    std::string word;
    for (int i = 0; i < 4; ++i) {
        if (!(in >> word)) {
            *error = path + ": no header";
            return ERR_PAPERINF_FORMAT;
        }
    }
    long width = 0;
    long height = 0;
    while (in >> word) {
        // One bad record fails the whole file, even for a paper the model does not offer.
        if (!(in >> width >> height) || width <= 0 || height <= 0 || width > 32767 ||
            height > 32767) {
            *error = path + ": bad record " + word;
            return ERR_PAPERINF_FORMAT;
        }
        const size_t colon = word.find(':');
        if (colon != std::string::npos) {
            // emplace does not overwrite, which is what makes the first record win. With a record
            // "A4:x 2480 3508" the key is "A4"; a word without ":" is checked but not stored.
            sizes->emplace(word.substr(0, colon), std::make_pair(int(width), int(height)));
        }
    }
    return 0;
}

// A geometry file: the first line that starts with "<name>:" gives up to `count` integers.
int ReadGeometry(const std::string& path, std::map<std::string, std::vector<int>>* lines,
                 int count, std::string* error)
{
    std::unique_ptr<FILE, FileCloser> fp(std::fopen(path.c_str(), "r"));
    if (!fp) {
        *error = "cannot open " + path;
        return ERR_OPEN_FILE;
    }
    char line[kLineSize];
    while (ReadLine(line, kLineSize, fp.get()) != nullptr) {
        const char* colon = std::strchr(line, ':');
        // Skips lines without a name and comment lines, which may contain a ":" too.
        if (colon == nullptr || colon == line || line[0] == '#') continue;
        const std::string name(static_cast<const char*>(line), colon);
        // A blank before the ":" means ordinary text, not a paper name. A name already stored is
        // skipped, so later lines cannot change it.
        if (name.find_first_of(" \t") != std::string::npos || lines->count(name) != 0) continue;
        std::istringstream numbers(colon + 1);
        std::vector<int> values(static_cast<size_t>(count));
        bool complete = true;
        for (int& v : values) complete = complete && static_cast<bool>(numbers >> v);
        // A line with too few numbers is not stored, so a later complete line of the same name can
        // still count. Numbers beyond count are ignored.
        if (complete) lines->emplace(name, values);
    }
    return 0;
}

bool Near(int points, int hundredthsMm)
{
    // The files hold whole points while PWG sizes are in hundredths of a millimetre, so one point
    // of rounding is allowed: 21000 is 595.28 points, rounds to 595, and 594 to 596 match.
    return std::abs(points - static_cast<int>(PWG_TO_POINTS(hundredthsMm) + 0.5)) <= 1;
}

bool Standard(const pwg_media_t* media)
{
    // CUPS can also return a made-up "custom_" entry for a size it does not know; that must not
    // pass as a standard name.
    return media != nullptr && std::strncmp(media->pwg, "custom_", 7) != 0;
}

// PPD choice and PWG name: the value name where it is a standard PPD name of this size
// (either orientation), else the standard name of the size, else the value name with a
// custom PWG name. Borderless papers add ".Fullbleed" to the PPD choice.
void NamePaper(PaperSize* paper, std::set<std::string>* usedPpd)
{
    const pwg_media_t* byName = pwgMediaForPPD(paper->valueName.c_str());
    // Looked up by size as well, for papers whose value name is the driver's own: "ZqA4_B" at 595
    // x 842 points can still be named as A4.
    const pwg_media_t* bySize =
        pwgMediaForSize(PWG_FROM_POINTS(paper->widthPt), PWG_FROM_POINTS(paper->heightPt));
    std::string ppd;
    // The name alone is not enough: a value called like a standard paper but with other dimensions
    // must not get that paper's PWG name. Width and height may be swapped, for sizes fed sideways.
    if (Standard(byName) &&
        ((Near(paper->widthPt, byName->width) && Near(paper->heightPt, byName->length)) ||
         (Near(paper->widthPt, byName->length) && Near(paper->heightPt, byName->width)))) {
        ppd = paper->valueName;
        paper->pwgName = byName->pwg;
    } else if (Standard(bySize) && bySize->ppd != nullptr) {
        ppd = bySize->ppd;
        paper->pwgName = bySize->pwg;
    } else {
        // PWG names are lower case letters, digits, "-" and ".".
        std::string lower;
        for (char c : paper->valueName) {
            // The cast to unsigned char is needed because isalnum and tolower are undefined for
            // negative char values. "ZqPhotoL_S" becomes "zqphotol-s".
            lower += std::isalnum(static_cast<unsigned char>(c))
                         ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
                         : '-';
        }
        char name[256] = "";
        pwgFormatSizeName(name, sizeof name, "custom", lower.c_str(),
                          PWG_FROM_POINTS(paper->widthPt), PWG_FROM_POINTS(paper->heightPt),
                          nullptr);
        ppd = paper->valueName;
        paper->pwgName = name;
    }
    // Only the PPD choice gets the suffix. The PWG name stays that of the size, and
    // ApplyZeroMargins relies on this to find the borderless variant.
    if (paper->borderless) ppd += ".Fullbleed";
    // A second paper that resolves to a taken choice falls back to its value name: if "A4" is in
    // use, another paper of that size keeps its own name.
    if (!usedPpd->insert(ppd).second) {
        ppd = paper->valueName;
        usedPpd->insert(ppd);
    }
    paper->ppdName = ppd;
}

}  // namespace

const PaperSize* ModelInfo::FindPaper(const std::string& valueName) const
{
    for (const PaperSize& p : papers) {
        if (p.valueName == valueName) return &p;
    }
    return nullptr;
}

const PaperSize* ModelInfo::FindPaperByPpd(const std::string& ppdName) const
{
    for (const PaperSize& p : papers) {
        if (p.ppdName == ppdName) return &p;
    }
    return nullptr;
}

const PaperSize* ModelInfo::FindPaperByPwg(const std::string& pwgName) const
{
    for (const PaperSize& p : papers) {
        if (p.pwgName == pwgName) return &p;
    }
    return nullptr;
}

int LoadModel(const std::string& root, const std::string& model, ModelInfo* out,
              std::string* error)
{
    *out = ModelInfo{};
    // The name is checked before it becomes part of a path, since it is used as a directory below
    // root.
    if (!IsSafeDirectoryName(model.c_str()) || model.size() >= kNameSize) {
        *error = "\"" + model + "\" is not a model name";
        return ERR_INVALID_PRINTER_NAME;
    }
    out->name = model;
    out->functionListPath = InfPath(root, model, "zq%sfunc");
    out->settingsPath = InfPath(root, model, "zq%src");
    out->paperInfoPath = InfPath(root, model, kPaperInfoName);

    if (ReadFunctionListFile(out->functionListPath, &out->table) != 0) {
        *error = "cannot open " + out->functionListPath;
        return ERR_OPEN_FILE;
    }
    // The library's reader prints its own "Error: ... !!" line on failure.
    const int status = ReadSettingsFile(out->settingsPath.c_str(), out->table.Raw());
    if (status != 0) {
        *error = status == ERR_OPEN_FILE ? "cannot open " + out->settingsPath
                                         : out->settingsPath + ": bad section header";
        return status;
    }
    std::map<std::string, std::pair<int, int>> rasters;
    std::map<std::string, std::vector<int>> dimensions;
    std::map<std::string, std::vector<int>> areas;
    const std::string infDir = root + model + "/inf/";
    int failed = ReadPaperInfo(out->paperInfoPath, &rasters, error);
    // Each reader runs only if the one before succeeded, so *error keeps the first failure.
    if (failed == 0) failed = ReadGeometry(infDir + "PaperDimension", &dimensions, 2, error);
    if (failed == 0) failed = ReadGeometry(infDir + "ImagingArea", &areas, 4, error);
    if (failed != 0) return failed;

    std::set<std::string> usedPpd;
    for (const std::string& name : out->table.AllowedValues(kPageSize)) {
        const auto raster = rasters.find(name);
        const auto dimension = dimensions.find(name);
        // A paper without a raster size or dimensions cannot be printed to scale, so it is left
        // out; this is not an error unless no paper remains.
        if (raster == rasters.end() || dimension == dimensions.end()) continue;
        PaperSize paper;
        paper.valueName = name;
        paper.description = out->table.Description(kPageSize, name);
        paper.pixelWidth = raster->second.first;
        paper.pixelHeight = raster->second.second;
        paper.widthPt = dimension->second[0];
        paper.heightPt = dimension->second[1];
        if (paper.widthPt <= 0 || paper.heightPt <= 0) continue;
        const auto area = areas.find(name);
        if (area != areas.end()) {
            paper.left = area->second[0];
            paper.bottom = area->second[1];
            paper.right = area->second[2];
            paper.top = area->second[3];
        } else {
            // Without an ImagingArea line the printable area defaults to the whole sheet, with
            // left and bottom at 0.
            paper.right = paper.widthPt;
            paper.top = paper.heightPt;
        }
        // The area must really be listed, so the default above does not count as borderless. For
        // 595 x 842, "0 0 595 842" is borderless and "9 9 586 833" is not.
        paper.borderless = area != areas.end() && paper.left <= 0 && paper.bottom <= 0 &&
                           paper.right >= paper.widthPt && paper.top >= paper.heightPt;
        // Runs after the size and borderless fields are set, because the names are derived from
        // them.
        NamePaper(&paper, &usedPpd);
        out->papers.push_back(paper);
    }
    if (out->papers.empty()) {
        *error = out->paperInfoPath + ": no paper of the model has a raster size";
        return ERR_PAPERINF_NOT_FOUND;
    }
    return 0;
}

}  // namespace zqdriver
