// PJL framing of the printer job: the job header in front of the first page and the end of
// job after the last one.
#include <cstdlib>
#include <cstring>
#include <new>

#include "filter.h"

namespace {

// Builds the text that wraps the raster pages, sending every piece through WriteOutput.
// StartPjlJob turns the job parameters into "@PJL" lines by looking up printer codes in the
// tables, adds user and title lines from the environment, and ends by switching the printer to
// raster data. It must run before the first page header is written, and EndPjlJob after the last
// page. Write results are not checked here: a failed write stays recorded in the output stream,
// where OutputFailed reports it.
constexpr char kUel[] = "\x1b%-12345X";

// Paper names known to the borderless test; a name is borderless when it holds "_B".
constexpr const char* kPaperNameTable[] = {
    "A3",          "ZqA3_B_S",      "Tabloid_S",     "ZqLedger_B_B",
    "B4_S",        "ZqB4_B_B",      "A4",            "ZqA4_B",
    "Letter",      "ZqLetter_B",    "Legal",         "Folio",
    "Executive",   "B5",            "A5",            "A6",
    "ZqA6_B",      "ZqPostC4x6_S",  "ZqPostC4x6_B",  "ZqIndexC5x8_S",
    "ZqIndexC5x8_B", "ZqPhotoL_S",  "ZqPhotoL_B",    "ZqPhoto2L_S",
    "ZqPhoto2L_B", "Postcard",      "ZqHagaki_B",    "DoublePostcardRotated",
    "EnvC5",       "EnvDL",         "Env10",         "EnvMonarch",
    "EnvYou4",     "EnvChou3",      "EnvChou4",      "EnvKaku2",
    "Zq12cmDisc_B", "ISOB5",        "TabloidExtra",  "SuperB",
    "B6",          "EnvC6",         "195x270mm",     "IndiaLegal",
    "MexicanLegal",
};
static_assert(sizeof kPaperNameTable / sizeof kPaperNameTable[0] == 45);

// Each text carries its own line feed, because the caller writes the "@PJL SET ...=" prefix and
// then the text, and nothing else ends the line.
struct CodeName {
    int16_t code;
    const char* text;
};

// Text after "@PJL SET PAPER=", by PageSize printer code.
constexpr CodeName kPaperNames[] = {
    {5, "LEGAL\n"},       {7, "EXECUTIVE\n"},     {9, "A4\n"},
    {11, "A5\n"},         {13, "B5\n"},           {14, "FOLIO\n"},
    {20, "COM10\n"},      {27, "DL\n"},           {28, "C5\n"},
    {34, "JISB5\n"},      {37, "MONARCH\n"},      {43, "POSTCARD\n"},
    {69, "JISB6\n"},      {70, "A6\n"},           {73, "JENVCHOU3\n"},
    {74, "A4LONG\n"},     {75, "ROC16K\n"},       {76, "SIXTEENK184X260\n"},
    {77, "SIXTEENK195X270\n"}, {78, "MEXICANLEGAL\n"}, {79, "INDIALEGAL\n"},
    {80, "CHOU4\n"},      {82, "WPOSTCARD\n"},    {91, "ENVCHOU4\n"},
    {265, "P4X6\n"},      {266, "P5X8\n"},        {272, "LBAN\n"},
    {273, "2LBAN\n"},     {295, "P3X5\n"},        {306, "YOU2\n"},
};
constexpr const char* kDefaultPaperName = "LETTER\n";

// Text after "@PJL SET MEDIATYPE=", by MediaType printer code.
constexpr CodeName kMediaNames[] = {
    {1, "THIN\n"},       {2, "THICK\n"},     {3, "THICK2\n"},   {5, "RECYCLED\n"},
    {6, "BOND\n"},       {7, "ENVELOPES\n"}, {8, "ENVTHIN\n"},  {9, "ENVTHICK\n"},
    {10, "POSTCARD\n"},  {11, "LABEL\n"},    {12, "GLOSSY\n"},  {13, "INKJET\n"},
};
constexpr const char* kDefaultMediaName = "REGULAR\n";

// Text after "@PJL SET SOURCETRAY=", by InputSlot printer code.
constexpr CodeName kTrayNames[] = {
    {1, "TRAY1\n"}, {2, "TRAY2\n"}, {258, "MPTRAY\n"}, {4, "MANUAL\n"},
};
constexpr const char* kDefaultTrayName = "AUTO\n";

// Envelope sizes get wider top and bottom margins.
constexpr int16_t kEnvelopeCodes[] = {20, 27, 28, 37, 73, 80, 91, 306};

// Scans from the front and takes the first match, so the tables need no sorted order (258 stands
// before 4 in kTrayNames). An unlisted code yields the fallback: paper code 9 gives A4, code 1
// gives LETTER.
template <size_t N>
const char* NameByCode(const CodeName (&table)[N], int16_t code, const char* fallback) {
    for (const CodeName& entry : table) {
        if (entry.code == code) return entry.text;
    }
    return fallback;
}

bool IsEnvelope(int16_t code) {
    for (int16_t envelope : kEnvelopeCodes) {
        if (envelope == code) return true;
    }
    return false;
}

void Put(const char* text) { WriteOutput(text, static_cast<int64_t>(std::strlen(text))); }

// The value of an environment variable, or nullptr when it is unset or empty.
const char* PresentEnv(const char* name) {
    const char* value = std::getenv(name);
    return (value != nullptr && value[0] != '\0') ? value : nullptr;
}

// Writes prefix, '"', the value without double quotes and control characters, '"' and the
// line end, as five separate writes.
void PutQuotedLine(const char* prefix, const char* value, const char* lineEnd) {
    const size_t length = std::strlen(value);
    // If this allocation fails, kept stays 0 and the line still goes out complete, with an empty
    // quoted value.
    std::unique_ptr<char[]> filtered(new (std::nothrow) char[length + 1]);
    size_t kept = 0;
    if (filtered) {
        for (size_t i = 0; i < length; ++i) {
            // As a signed char, a byte from 0x80 up would be negative and fall under the 0x20 test
            // below, which would strip UTF-8 text.
            const auto c = static_cast<unsigned char>(value[i]);
            // A quote would end the PJL string early and a line feed would end the command,
            // leaving the rest to be read as a new one.
            if (c == '"' || c < 0x20) continue;
            filtered[kept++] = static_cast<char>(c);
        }
    }
    Put(prefix);
    Put("\"");
    WriteOutput(filtered.get(), static_cast<int64_t>(kept));
    Put("\"");
    Put(lineEnd);
}

}  // namespace

// Only an exact, case-sensitive table entry counts: "ZqA4_B" and "ZqA3_B_S" are borderless,
// "ZqPhotoL_S" is not, and neither is an unlisted name that contains "_B".
bool IsBorderlessPaper(const char* name) {
    if (name == nullptr) return false;
    for (const char* entry : kPaperNameTable) {
        if (std::strcmp(entry, name) == 0) return std::strstr(entry, "_B") != nullptr;
    }
    return false;
}

int16_t StartPjlJob(JobParams& job, PageState& state) {
    // Borderless follows the PageSize name, while the PAPER line and the envelope margins follow
    // job.paperCode.
    const bool borderless = IsBorderlessPaper(GetCurrentValue("PageSize"));
    const char* owner = PresentEnv("OWNER");
    const char* title = PresentEnv("TITLE");

    Put(kUel);
    Put("@PJL \n");
    if (owner) PutQuotedLine("@PJL SET USERNAME=", owner, "\n");
    if (title) PutQuotedLine("@PJL SET JOBNAME=", title, "\n");
    if (owner) PutQuotedLine("@PJL SET LOGINUSER=", owner, "\n");
    if (title) PutQuotedLine("@PJL JOB NAME=", title, "\n");

    Put("@PJL SET PAPER=");
    Put(NameByCode(kPaperNames, job.paperCode, kDefaultPaperName));

    // Borderless is tested first, so it sets all four margins to 0 even for an envelope code.
    if (borderless) {
        Put("@PJL SET BORDERLESS=ON\n");
        Put("@PJL SET JTTOPMARGIN=0\n");
        Put("@PJL SET JTLEFTMARGIN=0\n");
        Put("@PJL SET JTRIGHTMARGIN=0\n");
        Put("@PJL SET JTBOTMARGIN=0\n");
    } else {
        Put("@PJL SET BORDERLESS=OFF\n");
        if (IsEnvelope(job.paperCode)) {
            Put("@PJL SET JTTOPMARGIN=1200\n");
            Put("@PJL SET JTBOTMARGIN=1200\n");
        } else {
            Put("@PJL SET JTTOPMARGIN=300\n");
            Put("@PJL SET JTBOTMARGIN=300\n");
        }
        Put("@PJL SET JTLEFTMARGIN=300\n");
        Put("@PJL SET JTRIGHTMARGIN=300\n");
    }

    Put(job.colorMode != 0 ? "@PJL SET RENDERMODE=COLOR\n" : "@PJL SET RENDERMODE=GRAYSCALE\n");
    // Any quality other than 2 or 0 prints as NORMAL.
    if (job.quality == 2) {
        Put("@PJL SET PRINTQUALITY=HIGH\n");
    } else if (job.quality == 0) {
        Put("@PJL SET PRINTQUALITY=DRAFT\n");
    } else {
        Put("@PJL SET PRINTQUALITY=NORMAL\n");
    }
    Put(job.duplex == 1 || job.duplex == 2 ? "@PJL SET DUPLEX=ON\n" : "@PJL SET DUPLEX=OFF\n");

    Put("@PJL SET MEDIATYPE=");
    Put(NameByCode(kMediaNames, job.mediaType, kDefaultMediaName));
    Put("@PJL SET SOURCETRAY=");
    Put(NameByCode(kTrayNames, job.inputSlot, kDefaultTrayName));
    Put("@PJL SET FIDELITY=TRUE\n");
    // This must be the last PJL line, since the printer reads what follows as raster data.
    Put("@PJL ENTER LANGUAGE=PWGRASTER\n");
    // The PWG Raster sync word: four bytes, no line end, once per job and directly before the
    // first page header.
    Put("RaS2");

    // One band spans the whole page height.
    state.bandRows = job.pixelHeight;
    // WritePageHeader counts up from here, once for each header written.
    state.pagesWritten = 0;
    return 0;
}

// The first kUel leaves the raster language so that the EOJ line is read as PJL. The title passes
// through the same filter as in the JOB line, so both names match. The bytes may stay buffered
// until FlushOutput is called.
int16_t EndPjlJob() {
    Put(kUel);
    if (const char* title = PresentEnv("TITLE")) PutQuotedLine("@PJL EOJ NAME=", title, "\r\n");
    Put(kUel);
    return 0;
}
