// The paper info reader and the ImagingArea and PaperDimension readers: their statuses and
// the sizes they take, against the plain reference readers; no crash on any file.
//
// Input: the selected PageSize value, which geometry files exist, then the paper info file,
// the ImagingArea file and the PaperDimension file.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "filter.h"
#include "harness_support.h"
#include "reference_readers.h"
#include "zqfiletool.h"

namespace {

constexpr int kPageSizeRow = 1;

// ---- Glue to the filter: the one place that knows how the paper files are read ----------

struct PaperResult {
    int infoStatus = 0;
    int geometryStatus = 0;
    JobParams job;
};

PaperResult ReadWithFilter(const ScratchPrinter& printer, int pageSizeIndex, const std::string& info) {
    ResetSettingsTable();
    g_RcInfo.pItems[kPageSizeRow].nIndex = static_cast<short>(pageSizeIndex);
    std::snprintf(g_RcInfo.szPrinterName, sizeof g_RcInfo.szPrinterName, "%s", printer.name.c_str());
    PaperResult r;
    MemoryFile infoFile(info);
    r.infoStatus = ReadPaperInfo(infoFile.Path(), r.job);
    r.geometryStatus = ReadPaperGeometry(r.job, &g_RcInfo);
    return r;
}

// -----------------------------------------------------------------------------------------

// Expected status of the geometry files (nullptr: the file does not exist) and paper size.
int ExpectedGeometry(const std::string* area, const std::string* dimension, const std::string& name,
                     int16_t size[2]) {
    if (area == nullptr) return ERR_OPEN_FILE;
    int16_t ignored[4];
    const int inArea = ReferenceGeometryLine(*area, name, 4, ignored);
    if (inArea < 0) return ERR_IMAGINGAREA_FORMAT;
    if (dimension == nullptr) return ERR_OPEN_FILE;
    const int inDimension = ReferenceGeometryLine(*dimension, name, 2, size);
    if (inDimension < 0) return ERR_PAPERDIMENSION_FORMAT;
    if (inDimension == 0) return 0;
    return inArea == 0 ? 0 : ERR_PAPERINF_NOT_FOUND;
}

void PlaceFile(const std::string& path, const std::string* content) {
    if (content != nullptr) WriteFileBytes(path, *content);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider provider(data, size);
    const int pageSizeIndex = provider.ConsumeIntegralInRange<int>(0, 37);
    const uint8_t missing = provider.ConsumeIntegral<uint8_t>();
    const std::string info = provider.ConsumeRandomLengthString(4096);
    const std::string area = provider.ConsumeRandomLengthString(4096);
    const std::string dimension = provider.ConsumeRemainingBytesAsString();
    // Rarely a geometry file is missing.
    const std::string* areaFile = (missing & 0x0f) == 0x0f ? nullptr : &area;
    const std::string* dimensionFile = (missing & 0xf0) == 0xf0 ? nullptr : &dimension;
    const ScratchPrinter printer;
    PlaceFile(printer.infDir + "ImagingArea", areaFile);
    PlaceFile(printer.infDir + "PaperDimension", dimensionFile);

    const PaperResult r = ReadWithFilter(printer, pageSizeIndex, info);
    const std::string name = GetCurrentValue("PageSize");

    int16_t raster[2] = {0, 0};
    const int infoStatus = ReferencePaperInfo(info, name, &raster[0], &raster[1]);
    FUZZ_CHECK(r.infoStatus == infoStatus, "paper info status: expected " + std::to_string(infoStatus) +
                                               ", got " + std::to_string(r.infoStatus) + " for " + name);
    FUZZ_CHECK(r.job.pixelWidth == raster[0] && r.job.pixelHeight == raster[1],
               "raster size: expected " + std::to_string(raster[0]) + "x" + std::to_string(raster[1]) +
                   ", got " + std::to_string(r.job.pixelWidth) + "x" + std::to_string(r.job.pixelHeight));

    int16_t paper[2] = {0, 0};
    const int geometryStatus = ExpectedGeometry(areaFile, dimensionFile, name, paper);
    FUZZ_CHECK(r.geometryStatus == geometryStatus, "geometry status: expected " + std::to_string(geometryStatus) +
                                                       ", got " + std::to_string(r.geometryStatus) + " for " + name);
    if (geometryStatus != 0) paper[0] = paper[1] = 0;
    FUZZ_CHECK(r.job.paperWidth == paper[0] && r.job.paperHeight == paper[1],
               "paper size: expected " + std::to_string(paper[0]) + "x" + std::to_string(paper[1]) + ", got " +
                   std::to_string(r.job.paperWidth) + "x" + std::to_string(r.job.paperHeight));
    return 0;
}
