// PNG jobs: libpng with every error caught, then PAPPL's image placement.
#include "png_job.h"

#include "image_page.h"
#include "job_output.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Decodes PNG and JPEG documents into pixels in memory and hands them to papplJobFilterImage for
// printing. For a PNG, PrintPngJob opens the file and fetches the size limits, and DecodePng fills
// a PngImage or leaves an error text in it. The pixels belong to the caller only after a
// successful decode; on failure DecodePng has freed them already. PrintJpegJob takes the same path
// with DecodeImage, whose result frees itself.
const char kDriverFormat[] = "application/pdf";

namespace {

// One decoded image: 8-bit gray (depth 1) or RGB (depth 3) rows, white behind transparency.
struct PngImage {
    unsigned char* pixels = nullptr;  // malloc'd, width * height * depth bytes
    int width = 0, height = 0, depth = 0;
    int ppi = 0;                      // 0 when unknown or not square
    bool tooLarge = false;
    // A plain array, so the error handler can fill it without creating an object whose destructor
    // the longjmp would skip.
    char error[256] = "";
};

// libpng requires that an error handler does not return, so this one jumps back to the setjmp in
// DecodePng. The image is the pointer given to png_create_read_struct; a longer message is cut to
// fit.
void OnPngError(png_structp png, png_const_charp message)
{
    auto* image = static_cast<PngImage*>(png_get_error_ptr(png));
    snprintf(image->error, sizeof(image->error), "%s", message ? message : "unknown error");
    png_longjmp(png, 1);
}

// Warnings are dropped and decoding goes on.
void OnPngWarning(png_structp, png_const_charp) {}

// Reads the whole image; false with image->error or image->tooLarge set. Plain C inside:
// libpng leaves by longjmp on an error, past every frame up to here.
bool DecodePng(FILE* file, size_t maxSize, int maxWidth, int maxHeight, PngImage* image)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, image, OnPngError,
                                             OnPngWarning);
    if (!png) {
        snprintf(image->error, sizeof(image->error), "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // Volatile because it is assigned after setjmp and read after a longjmp; an ordinary local
    // would then have an indeterminate value.
    png_bytep* volatile rows = nullptr;
    // setjmp returns 0 at first; a png_error further down comes back here with a nonzero value and
    // its message already stored. The cleanup works at each stage, since free accepts the null
    // pointers of buffers not yet allocated.
    if (!info || setjmp(png_jmpbuf(png))) {
        if (!info)
            snprintf(image->error, sizeof(image->error), "out of memory");
        free(rows);
        free(image->pixels);
        // Cleared so that the caller is not left with a pointer to freed memory.
        image->pixels = nullptr;
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return false;
    }
    png_init_io(png, file);
    // Must come before png_read_info, which checks the header's dimensions against these limits.
    png_set_user_limits(png, static_cast<png_uint_32>(maxWidth),
                        static_cast<png_uint_32>(maxHeight));
    png_read_info(png, info);

    png_set_expand(png);  // palette to RGB, gray below 8 bits to 8, tRNS to alpha
    png_set_scale_16(png);
    png_set_interlace_handling(png);
    // Applies the conversions chosen above to info. The channels, bit depth and row size read
    // below describe the converted rows, so they must be asked for after this call.
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int channels = png_get_channels(png, info);
    // Channels 1 to 4 are gray, gray with alpha, RGB and RGB with alpha, giving depths 1, 1, 3 and
    // 3. Where there is alpha, it is the sample at index depth.
    const int depth = channels >= 3 ? 3 : 1;
    const bool alpha = channels == 2 || channels == 4;
    // The row pointers and the blending below assume 8-bit samples and rows without padding.
    if (png_get_bit_depth(png, info) != 8 || channels < 1 || channels > 4 ||
        png_get_rowbytes(png, info) != static_cast<size_t>(width) * channels)
        png_error(png, "unexpected pixel layout");
    // Counts the alpha channel too, as the buffer holds it while decoding: 4000 x 3000 with RGB
    // and alpha needs 48,000,000 bytes, though 36,000,000 remain afterwards. The flag is set first
    // because png_error does not return.
    if (static_cast<size_t>(width) * height * static_cast<size_t>(channels) > maxSize) {
        image->tooLarge = true;
        png_error(png, "the image is too large to print");
    }
    // Both are 0 when the file gives no usable resolution. 300 by 300 gives 300; 300 by 150 gives
    // 0.
    const png_uint_32 xppi = png_get_x_pixels_per_inch(png, info);
    const png_uint_32 yppi = png_get_y_pixels_per_inch(png, info);
    image->ppi = xppi == yppi && xppi < 100000 ? static_cast<int>(xppi) : 0;

    image->pixels =
        static_cast<unsigned char*>(malloc(static_cast<size_t>(width) * height * channels));
    rows = static_cast<png_bytep*>(malloc(sizeof(png_bytep) * height));
    if (!image->pixels || !rows)
        png_error(png, "out of memory");
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = image->pixels + static_cast<size_t>(y) * width * channels;
    png_read_image(png, rows);

    // Transparency over white paper, in place (each pixel moves down or stays).
    if (alpha) {
        const size_t count = static_cast<size_t>(width) * height;
        unsigned char* out = image->pixels;
        for (size_t i = 0; i < count; ++i) {
            const unsigned char* in = image->pixels + i * channels;
            const unsigned a = in[depth];
            // Adding 127 rounds to the nearest value: a sample of 100 at alpha 128 gives (12800 +
            // 32385 + 127) / 255 = 177. Alpha 0 gives white and alpha 255 leaves the sample
            // unchanged.
            for (int c = 0; c < depth; ++c)
                *out++ = static_cast<unsigned char>((in[c] * a + 255 * (255 - a) + 127) / 255);
        }
    }
    free(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    image->depth = depth;
    return true;
}

}  // namespace

bool PrintPngJob(pappl_job_t* job, pappl_device_t* device, void*)
{
    const char* filename = papplJobGetFilename(job);
    FILE* file = filename ? fopen(filename, "rb") : nullptr;
    if (!file) {
        ReportJobError(job, "Cannot open the PNG document.");
        return false;
    }
    int maxWidth = 0, maxHeight = 0;
    const size_t maxSize =
        papplSystemGetMaxImageSize(papplPrinterGetSystem(papplJobGetPrinter(job)),
                                   &maxWidth, &maxHeight);
    PngImage image;
    const bool decoded = DecodePng(file, maxSize, maxWidth, maxHeight, &image);
    // Closed before the result is looked at, so both outcomes release the file.
    fclose(file);
    if (!decoded) {
        const bool tooLarge =
            image.tooLarge || strstr(image.error, "exceeds user limit") != nullptr;
        const std::string message =
            tooLarge ? "The PNG image is too large to print (at most " +
                           std::to_string(maxWidth) + "x" + std::to_string(maxHeight) +
                           " pixels)."
                     : std::string("The PNG document cannot be read: ") + image.error + ".";
        ReportJobError(job, message);
        papplJobSetReasons(job,
                           tooLarge ? PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR
                                    : PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                           PAPPL_JREASON_NONE);
        return false;
    }
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "PNG image of %dx%d pixels, %s, %d ppi.", image.width,
                image.height, image.depth == 3 ? "colour" : "gray", image.ppi);
    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 1, image.depth == 3);
    const bool printed =
        options && papplJobFilterImage(job, device, options, image.pixels, image.width,
                                       image.height, image.depth, image.ppi, false);
    papplJobDeletePrintOptions(options);
    // Freed whether or not the page was printed, and only once papplJobFilterImage has returned.
    free(image.pixels);
    return printed;
}

bool PrintJpegJob(pappl_job_t* job, pappl_device_t* device, void*)
{
    const char* filename = papplJobGetFilename(job);
    if (!filename) {
        ReportJobError(job, "The JPEG document is not there (the job was started before it "
                            "arrived).");
        return false;
    }
    DecodedImage image;
    std::string error;
    if (DecodeImage(filename, "image/jpeg", &image, &error) != 0) {
        ReportJobError(job, "The JPEG document cannot be read: " + error + ".");
        papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
        return false;
    }
    // As for PNG, unequal resolutions count as unknown.
    const int ppi = image.xDpi == image.yDpi ? static_cast<int>(image.xDpi) : 0;
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "JPEG image of %ux%u pixels, %d ppi.", image.width,
                image.height, ppi);
    // Colour is always asked for, as the image is passed on with three samples per pixel.
    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 1, true);
    const bool printed =
        options && papplJobFilterImage(job, device, options, image.rgb.data(),
                                       static_cast<int>(image.width),
                                       static_cast<int>(image.height), 3, ppi, false);
    papplJobDeletePrintOptions(options);
    return printed;
}
