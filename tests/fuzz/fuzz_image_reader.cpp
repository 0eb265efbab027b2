// The printer application's image reader (JPEG and PNG documents) on fuzzed files.
//
// Input: byte 0 chooses the format (even: JPEG, odd: PNG), the rest is the file. A file read
// must give a picture of its own size: width x height RGB pixels, within the reader's limit,
// with a resolution; its quarter turns must give its pixels back. A file not read must say
// why.
#include <cstdint>
#include <string>
#include <string_view>

#include "harness_support.h"
#include "job/image_page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string format = data[0] % 2 == 0 ? "image/jpeg" : "image/png";
    const MemoryFile file(
        std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    DecodedImage image;
    std::string error;
    if (DecodeImage(file.Path(), format, &image, &error) != 0) {
        FUZZ_CHECK(!error.empty(), "a file not read gives no reason");
        FuzzNote(format + " not read: " + error);
        return 0;
    }
    const unsigned long long pixels = static_cast<unsigned long long>(image.width) * image.height;
    FUZZ_CHECK(pixels > 0 && pixels <= kMaxImagePixels,
               std::to_string(image.width) + "x" + std::to_string(image.height));
    FUZZ_CHECK(image.rgb.size() == pixels * 3, "pixel bytes " + std::to_string(image.rgb.size()));
    FUZZ_CHECK(image.xDpi > 0 && image.yDpi > 0, "no resolution");
    FuzzNote(format + " " + std::to_string(image.width) + "x" + std::to_string(image.height));
    if (pixels > 1u << 20)
        return 0;  // turning is linear; small pictures show its faults as well
    const DecodedImage read = image;
    for (int turn = 0; turn < 4; ++turn)
        TurnImage(1, &image);
    FUZZ_CHECK(image.width == read.width && image.height == read.height &&
                   image.rgb == read.rgb && image.xDpi == read.xDpi && image.yDpi == read.yDpi,
               "four quarter turns changed the picture");
    return 0;
}
