/*
 * Prepares what the filter's stages read, so that a test can call one stage alone. LoadBand and
 * SelectSetting change the globals g_BandBuffer and g_RcInfo, which keep their contents until
 * something resets them; ReleaseBand does so for the buffer only. The other helpers build a job
 * record, input bytes and an input stream.
 */
#include "stage_util.h"

#include <cstring>
#include <random>

#include <fcntl.h>

#include "temp_dir.h"
#include "zqfiletool.h"

JobParams MakeJob(int width, int height, int colorMode) {
    JobParams job;
    job.pixelWidth = static_cast<int16_t>(width);
    job.pixelHeight = static_cast<int16_t>(height);
    job.bytesPerLine = width * 3;
    job.colorMode = static_cast<int16_t>(colorMode);
    job.paperCode = 9;  // A4
    return job;
}

void LoadBand(const std::vector<unsigned char>& rgb) {
    // An empty raster still gets one zeroed byte, giving size 0 and capacity 1.
    const size_t size = rgb.empty() ? 1 : rgb.size();
    g_BandBuffer = BandBuffer{};  // a whole page, nothing handed yet
    g_BandBuffer.data.reset(new unsigned char[size]());
    if (!rgb.empty()) std::memcpy(g_BandBuffer.data.get(), rgb.data(), rgb.size());
    g_BandBuffer.size = static_cast<int64_t>(rgb.size());
    g_BandBuffer.capacity = static_cast<int64_t>(size);
    g_BandBuffer.held = true;
}

void ReleaseBand() { g_BandBuffer = BandBuffer{}; }

bool SelectSetting(const char* key, const char* value) {
    for (int i = 0; i < g_RcInfo.nParamCount; ++i) {
        if (std::strcmp(g_RcInfo.pItems[i].pszName, key) == 0) {
            return SelectParamValue(i, value, &g_RcInfo, 0) == 0;
        }
    }
    return false;
}

std::vector<unsigned char> RandomBytes(uint64_t seed, size_t n, int alphabet) {
    std::mt19937_64 rng(seed);
    std::vector<unsigned char> bytes(n);
    // An alphabet of 2 yields only the bytes 0 and 1. It must be at least 1, as the remainder by 0
    // is undefined.
    for (auto& b : bytes) b = static_cast<unsigned char>(rng() % static_cast<uint64_t>(alphabet));
    return bytes;
}

int OpenBytesInput(InputStream& in, const std::string& content) {
    TempDir dir;  // removed on return; the open descriptor keeps the file's bytes
    const int fd = open(dir.Write("input", content).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    return OpenInputStream(in, fd, true);  // the stream owns the descriptor from here on
}
