// Reading of the header in front of every page: binary PPM ("P6", three bytes a pixel) or
// binary PGM ("P5", one gray byte a pixel), in any mix within a job.
//
// The header is four tokens (magic, width, height, maximum colour value), each followed by
// exactly one whitespace character; a "#" where a token would start begins a comment that
// runs to the next carriage return or line feed. The numbers are only traced: the size of
// the raster comes from the paper geometry, not from the header.
#include <cstring>

#include "filter.h"
#include "zqfiletool.h"

namespace {

constexpr size_t kTokenBufferSize = 71;                  // 70 characters and a zero
constexpr size_t kMaxTokenLength = kTokenBufferSize - 1;

enum class Expect { Magic, Width, Height, MaxVal };

bool IsSeparator(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

int ReadPpmHeader(InputStream& in, int* samplesPerPixel) {
    char tokenBuffer[kTokenBufferSize] = {};
    size_t tokenLength = 0;
    Expect expect = Expect::Magic;
    bool inComment = false;
    bool readAny = false;
    int width = 0;
    int height = 0;
    int maxval = 0;
    int samples = kSamplesRgb;

    for (;;) {
        const int c = InputGetc(in);
        if (c < 0) return readAny ? -1 : 1;
        readAny = true;

        if (inComment) {
            if (c == '\r' || c == '\n') inComment = false;
            continue;
        }
        if (c == '#' && tokenLength == 0) {
            inComment = true;
            continue;
        }
        if (!IsSeparator(c)) {
            if (tokenLength >= kMaxTokenLength) return -1;
            tokenBuffer[tokenLength++] = static_cast<char>(c);
            continue;
        }

        // A separator ends the token; it must be the only one after it.
        if (tokenLength == 0) return -1;
        switch (expect) {
            case Expect::Magic:
                if (tokenLength != 2 || tokenBuffer[0] != 'P') return -1;
                if (tokenBuffer[1] == '6') {
                    samples = kSamplesRgb;
                } else if (tokenBuffer[1] == '5') {
                    samples = kSamplesGray;
                } else {
                    return -1;
                }
                expect = Expect::Width;
                break;
            case Expect::Width:
                width = ParseDecimal(tokenBuffer);
                expect = Expect::Height;
                break;
            case Expect::Height:
                height = ParseDecimal(tokenBuffer);
                expect = Expect::MaxVal;
                break;
            case Expect::MaxVal:
                maxval = ParseDecimal(tokenBuffer);
                DebugTrace("PPM Header:width(%d) length(%d) maxColor(%d)\n", width, height, maxval);
                if (samplesPerPixel != nullptr) *samplesPerPixel = samples;
                return 0;
        }
        std::memset(tokenBuffer, 0, sizeof tokenBuffer);
        tokenLength = 0;
    }
}
