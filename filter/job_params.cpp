// Job parameters: the settings file, the paper info file and the paper geometry files.
//
// The paper info file is a stream of whitespace-separated items: four header words, then
// records "<word> <width> <height>". The geometry files (ImagingArea, PaperDimension) are read
// line by line; only the first line of the selected paper is parsed. Both readers scan with a
// small bounded scanner that follows the rules of the C library's formatted input (a word is a
// run of non-blank characters, a number an optional sign and at least one digit, blanks
// between items are skipped) but never copies a word: an over-long word is a format error,
// never an overflow.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "filter.h"
#include "zqfiletool.h"
#include "zqshared.h"

namespace {

// Rows of the settings table that the filter turns into job parameters.
enum SettingsRow {
    kRowMediaType = 0,
    kRowPageSize = 1,
    kRowInputSlot = 2,
    kRowResolution = 3,
    kRowCopies = 4,
    kRowCollate = 5,
    kRowMonoColor = 7,
    kRowDuplex = 19,
};

// Longest words the file formats allow.
constexpr size_t kMaxHeaderWord = 63;
constexpr size_t kMaxRecordWord = 1024;
constexpr size_t kMaxGeometryWord = 255;

// A cursor over text. `atEnd` is set once a look at the next character has run into the end,
// which is when a stream notices its end of file.
struct TextScanner {
    std::string_view text;
    size_t pos = 0;
    bool atEnd = false;

    int Peek() {
        if (pos >= text.size()) {
            atEnd = true;
            return -1;
        }
        return static_cast<unsigned char>(text[pos]);
    }
};

void SkipBlanks(TextScanner& in) {
    while (IsWhitespace(in.Peek())) ++in.pos;
}

enum class ScanResult { kOk, kMissing, kTooLong };

// A word: blanks skipped, then the run of non-blank characters. The word is not copied; its
// characters stay in the scanned text.
ScanResult ScanWord(TextScanner& in, size_t maxLength, std::string_view* word) {
    SkipBlanks(in);
    const size_t start = in.pos;
    int c;
    while ((c = in.Peek()) >= 0 && !IsWhitespace(c)) ++in.pos;
    const size_t length = in.pos - start;
    if (length == 0) return ScanResult::kMissing;
    if (length > maxLength) return ScanResult::kTooLong;
    *word = in.text.substr(start, length);
    return ScanResult::kOk;
}

// A decimal integer: blanks skipped, an optional sign, at least one digit. A value beyond the
// 64-bit range stays at the nearest end of it.
bool ScanInteger(TextScanner& in, int64_t* value) {
    SkipBlanks(in);
    bool negative = false;
    int c = in.Peek();
    if (c == '+' || c == '-') {
        negative = c == '-';
        ++in.pos;
        c = in.Peek();
    }
    if (c < '0' || c > '9') return false;
    int64_t result = 0;
    bool saturated = false;
    while ((c = in.Peek()) >= '0' && c <= '9') {
        const int digit = c - '0';
        if (!saturated) {
            if (result > (INT64_MAX - digit) / 10) {
                saturated = true;
            } else {
                result = result * 10 + digit;
            }
        }
        ++in.pos;
    }
    if (saturated) {
        *value = negative ? INT64_MIN : INT64_MAX;
    } else {
        *value = negative ? -result : result;
    }
    return true;
}

// The 16-bit field keeps the low 16 bits of the number.
int16_t Low16(int64_t value) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(value) & 0xFFFFu));
}

// True when the word names the paper: the value name immediately followed by ":".
bool NamesPaper(std::string_view word, std::string_view pageSize) {
    return word.size() > pageSize.size() && word.substr(0, pageSize.size()) == pageSize &&
           word[pageSize.size()] == ':';
}

// Searches the paper info text for the paper's record. 0 with the raster size set,
// ERR_PAPERINF_FORMAT or ERR_PAPERINF_NOT_FOUND (nothing reported here).
int FindPaperInfo(std::string_view text, std::string_view pageSize, int16_t* width,
                  int16_t* height) {
    TextScanner in{text};
    bool headerRead = false;
    while (!in.atEnd) {
        if (!headerRead) {
            for (int i = 0; i < 4; ++i) {
                std::string_view word;
                if (ScanWord(in, kMaxHeaderWord, &word) != ScanResult::kOk) {
                    return ERR_PAPERINF_FORMAT;
                }
            }
            headerRead = true;
        } else {
            std::string_view word;
            int64_t w = 0;
            int64_t h = 0;
            if (ScanWord(in, kMaxRecordWord, &word) != ScanResult::kOk ||
                !ScanInteger(in, &w) || !ScanInteger(in, &h)) {
                return ERR_PAPERINF_FORMAT;
            }
            if (NamesPaper(word, pageSize)) {
                *width = Low16(w);
                *height = Low16(h);
                return 0;
            }
        }
        SkipBlanks(in);  // the line end after the group, and any blanks
    }
    return ERR_PAPERINF_NOT_FOUND;
}

// Parses a geometry line: a word (at most 255 characters) and `count` integers, blanks of any
// kind and number between them. False when an item is missing or the word is too long.
bool ParseGeometryLine(const char* line, int count, int64_t* values) {
    TextScanner in{std::string_view(line)};
    std::string_view word;
    if (ScanWord(in, kMaxGeometryWord, &word) != ScanResult::kOk) return false;
    for (int i = 0; i < count; ++i) {
        if (!ScanInteger(in, &values[i])) return false;
    }
    return true;
}

// Result of looking for the paper's line in a geometry file.
enum class LineSearch { kFound, kNotFound };

// Reads lines until one begins with the paper's name and a colon; leaves it in `line`.
LineSearch FindPaperLine(FILE* fp, std::string_view pageSize, char* line, int size) {
    while (ReadLine(line, size, fp) != nullptr) {
        if (std::strncmp(line, pageSize.data(), pageSize.size()) == 0 &&
            line[pageSize.size()] == ':') {
            return LineSearch::kFound;
        }
    }
    return LineSearch::kNotFound;
}

// Whole content of a file; false when it cannot be read.
bool ReadWholeFile(FILE* fp, std::string* content) {
    char chunk[64 * 1024];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, fp)) > 0) content->append(chunk, n);
    return std::ferror(fp) == 0;
}

const char* PageSizeName(const RcInfo* pRcInfo) {
    const char* name = GetParamValueByKey("PageSize", pRcInfo);
    return name != nullptr ? name : "";
}

}  // namespace

const char* GetCurrentValue(const char* key) { return GetParamValueByKey(key, &g_RcInfo); }

int LoadJobParams(JobParams& job) {
    const int status = ReadSettingsFile(job.rcPath, &g_RcInfo);
    if (status != 0) return status;
    return FillJobParams(&g_RcInfo, job);
}

int FillJobParams(const RcInfo* pRcInfo, JobParams& job) {
    job.mediaType = GetPjpInnerValue(kRowMediaType, pRcInfo);
    job.quality = GetPjpInnerValue(kRowResolution, pRcInfo);
    job.duplex = GetPjpInnerValue(kRowDuplex, pRcInfo);
    job.paperCode = GetPjpInnerValue(kRowPageSize, pRcInfo);
    job.inputSlot = GetPjpInnerValue(kRowInputSlot, pRcInfo);
    job.colorMode = GetPjpInnerValue(kRowMonoColor, pRcInfo);
    job.collate = GetPjpInnerValue(kRowCollate, pRcInfo);
    job.copies = pRcInfo->pItems[kRowCopies].nValue;

    int status = ReadPaperInfo(job.paperInfoPath, job);
    if (status != 0) return status;
    status = ReadPaperGeometry(job, pRcInfo);
    if (status != 0) return status;
    job.bytesPerLine = static_cast<int32_t>(job.pixelWidth) * 3;
    return 0;
}

int ReadPaperInfo(const char* path, JobParams& job) {
    const char* pageSize = GetCurrentValue("PageSize");
    if (pageSize == nullptr) pageSize = "";
    FilePtr fp(path != nullptr ? std::fopen(path, "r") : nullptr);
    if (!fp) return ReportError(ERR_OPEN_FILE, path);
    std::string content;
    if (!ReadWholeFile(fp.get(), &content)) return ReportError(ERR_PAPERINF_FORMAT, pageSize);
    fp.reset();

    int16_t width = 0;
    int16_t height = 0;
    const int status = FindPaperInfo(content, pageSize, &width, &height);
    if (status != 0) return ReportError(status, pageSize);
    job.pixelWidth = width;
    job.pixelHeight = height;
    return 0;
}

int ReadPaperGeometry(JobParams& job, const RcInfo* pRcInfo) {
    const char* pageSize = PageSizeName(pRcInfo);
    char areaPath[kMaxPathLength + 1];
    char dimensionPath[kMaxPathLength + 1];
    if (FormPrinterPath(areaPath, sizeof areaPath, pRcInfo->szPrinterName, "ImagingArea") != 0) {
        return ReportError(ERR_OPEN_FILE, pRcInfo->szPrinterName);
    }
    if (FormPrinterPath(dimensionPath, sizeof dimensionPath, pRcInfo->szPrinterName,
                        "PaperDimension") != 0) {
        return ReportError(ERR_OPEN_FILE, pRcInfo->szPrinterName);
    }
    char line[kLineSize];

    bool areaHasPaper = false;
    {
        FilePtr fp(std::fopen(areaPath, "r"));
        if (!fp) return ReportError(ERR_OPEN_FILE, areaPath);
        if (FindPaperLine(fp.get(), pageSize, line, sizeof line) == LineSearch::kFound) {
            int64_t values[4];
            if (!ParseGeometryLine(line, 4, values)) return ERR_IMAGINGAREA_FORMAT;
            areaHasPaper = true;
        }
    }

    FilePtr fp(std::fopen(dimensionPath, "r"));
    if (!fp) return ReportError(ERR_OPEN_FILE, dimensionPath);
    if (FindPaperLine(fp.get(), pageSize, line, sizeof line) == LineSearch::kFound) {
        int64_t values[2];
        if (!ParseGeometryLine(line, 2, values)) {
            return ReportError(ERR_PAPERDIMENSION_FORMAT, pageSize);
        }
        job.paperWidth = Low16(values[0]);
        job.paperHeight = Low16(values[1]);
        return 0;
    }
    if (!areaHasPaper) return ReportError(ERR_PAPERINF_NOT_FOUND, pageSize);
    return 0;
}
