// make_page: writes one synthetic A4 test page as binary PPM for the benchmarks.
//
//   make_page photo|random|blank out.ppm [width height]
//
// photo   smooth colour gradients with a little noise, like a scanned photograph: few equal
//         neighbours, so most of the line goes out as literal stretches
// random  every byte random: the worst case of the line encoder (no runs at all)
// blank   every byte 0xFF (an all-white page)
// The pages are the same on every run (fixed seeds).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ppm_stream.h"

namespace {

uint64_t SplitMix64(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

unsigned char Clamp(double v) {
    if (v < 0) return 0;
    if (v > 255) return 255;
    return static_cast<unsigned char>(v);
}

void PhotoLine(unsigned char* out, int width, int height, int y, uint64_t& rng) {
    const double fy = static_cast<double>(y) / height;
    for (int x = 0; x < width; ++x) {
        const double fx = static_cast<double>(x) / width;
        // Three slowly varying fields, one per channel, plus a soft vignette.
        double r = 128 + 90 * std::sin(6.0 * fx + 2.0 * fy) + 30 * std::cos(11.0 * fy);
        double g = 120 + 80 * std::sin(4.0 * fy - 3.0 * fx) + 25 * std::sin(9.0 * fx * fy);
        double b = 110 + 70 * std::cos(5.0 * fx + 5.0 * fy) + 20 * std::sin(13.0 * fx);
        double d = (fx - 0.5) * (fx - 0.5) + (fy - 0.5) * (fy - 0.5);
        double vignette = 1.0 - 0.6 * d;
        uint64_t noise = SplitMix64(rng);
        // Sensor-like noise of -3..+3 per channel.
        out[3 * x + 0] = Clamp(r * vignette + static_cast<int>(noise % 7) - 3);
        out[3 * x + 1] = Clamp(g * vignette + static_cast<int>((noise >> 8) % 7) - 3);
        out[3 * x + 2] = Clamp(b * vignette + static_cast<int>((noise >> 16) % 7) - 3);
    }
}

void RandomLine(unsigned char* out, int width, uint64_t& rng) {
    int bytes = width * 3;
    int i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t v = SplitMix64(rng);
        std::memcpy(out + i, &v, 8);
    }
    uint64_t v = SplitMix64(rng);
    for (; i < bytes; ++i, v >>= 8) out[i] = static_cast<unsigned char>(v);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: make_page photo|random|blank out.ppm [width height]\n");
        return 2;
    }
    const char* kind = argv[1];
    int width = 2479;
    int height = 3508;
    if (argc == 5) {
        width = std::atoi(argv[3]);
        height = std::atoi(argv[4]);
    }
    if (width <= 0 || height <= 0 || width > 100000 || height > 100000) {
        std::fprintf(stderr, "make_page: bad size\n");
        return 2;
    }
    int mode = std::strcmp(kind, "photo") == 0 ? 0 : std::strcmp(kind, "random") == 0 ? 1
             : std::strcmp(kind, "blank") == 0 ? 2 : -1;
    if (mode < 0) {
        std::fprintf(stderr, "make_page: unknown kind %s\n", kind);
        return 2;
    }
    FilePtr out(std::fopen(argv[2], "wb"));
    if (!out || WritePpmPageHeader(out.get(), width, height) != 0) {
        std::fprintf(stderr, "make_page: cannot write %s\n", argv[2]);
        return 1;
    }
    std::vector<unsigned char> line(static_cast<size_t>(width) * 3, 0xFF);
    uint64_t rng = mode == 0 ? 0x5EED0001ULL : 0x5EED0002ULL;
    for (int y = 0; y < height; ++y) {
        if (mode == 0) PhotoLine(line.data(), width, height, y, rng);
        if (mode == 1) RandomLine(line.data(), width, rng);
        if (std::fwrite(line.data(), 1, line.size(), out.get()) != line.size()) {
            std::fprintf(stderr, "make_page: cannot write %s\n", argv[2]);
            return 1;
        }
    }
    if (std::fclose(out.release()) != 0) {
        std::fprintf(stderr, "make_page: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
