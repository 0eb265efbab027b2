// JPEG and PNG documents decoded to RGB.
#include "job/image_page.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace {

// Turns a JPEG or PNG file into packed rows of RGB bytes with a resolution, and turns such an
// image by quarters. DecodeImage resets the output, picks the decoder by format and makes an error
// text of a failed allocation. Both decoders check the pixel count before they allocate. A JPEG is
// read behind a setjmp barrier, then mirrored and turned by its Exif orientation; a PNG is decoded
// by libpng, and a second pass over the file looks for its resolution.
struct FileCloser {
    void operator()(FILE* fp) const { fclose(fp); }
};
using File = std::unique_ptr<FILE, FileCloser>;

constexpr unsigned kDefaultDpi = 72;

// libjpeg reports a failure by calling error_exit, which must not return.
struct JpegError {
    // Must stay the first member: OnJpegError casts the pointer to it back to the whole JpegError.
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr info)
{
    auto* error = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    // Lands at the setjmp in ReadJpeg. The message is formatted first, because the decompressor is
    // destroyed there.
    longjmp(error->jump, 1);
}

// The Exif orientation (1 to 8) that an APP1 marker's data names, 1 when it names none. The
// tag is looked for in the first image file directory only, where cameras write it.
int ExifOrientation(const unsigned char* data, size_t size)
{
    // The 6-byte Exif identifier and the 8-byte TIFF header must both be present. Offsets from
    // here on count from the TIFF header.
    if (size < 6 + 8 || std::memcmp(data, "Exif\0\0", 6) != 0)
        return 1;
    const unsigned char* tiff = data + 6;
    const size_t length = size - 6;
    const bool bigEndian = tiff[0] == 'M' && tiff[1] == 'M';
    if (!bigEndian && !(tiff[0] == 'I' && tiff[1] == 'I'))
        return 1;
    // The two readers check no bounds: every call needs its range checked against length
    // beforehand.
    const auto u16 = [&](size_t at) -> unsigned {
        return bigEndian ? tiff[at] << 8 | tiff[at + 1] : tiff[at + 1] << 8 | tiff[at];
    };
    const auto u32 = [&](size_t at) -> size_t {
        return bigEndian ? size_t{u16(at)} << 16 | u16(at + 2) : size_t{u16(at + 2)} << 16 | u16(at);
    };
    if (u16(2) != 42)
        return 1;
    const size_t directory = u32(4);
    // Subtracting after the first test keeps a huge offset from wrapping, as directory + 2 could
    // with a 32-bit size_t.
    if (directory > length || length - directory < 2)
        return 1;
    const unsigned entries = u16(directory);
    for (unsigned i = 0; i < entries; ++i) {
        // Entries of 12 bytes follow the 2-byte count: with the directory at 8, entry 1 starts at
        // 8 + 2 + 12 = 22.
        const size_t entry = directory + 2 + 12 * size_t{i};
        // A directory cut short ends the search, and the image counts as upright.
        if (entry + 12 > length)
            break;
        if (u16(entry) == 0x0112 && u16(entry + 2) == 3) {  // Orientation, a SHORT
            // A single SHORT sits in the first two bytes of the entry's 4-byte value field,
            // whichever the byte order.
            const unsigned value = u16(entry + 8);
            return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
        }
    }
    return 1;
}

// The image flipped left to right.
void MirrorImage(DecodedImage* image)
{
    for (unsigned y = 0; y < image->height; ++y) {
        unsigned char* row = image->rgb.data() + static_cast<size_t>(y) * image->width * 3;
        // Each swap settles two pixels, so half the width is enough: in a row of 5, pixels 0 and 4
        // and then 1 and 3 change places, and 2 stays.
        for (unsigned x = 0; x < image->width / 2; ++x)
            std::swap_ranges(row + 3 * x, row + 3 * x + 3,
                             row + 3 * (static_cast<size_t>(image->width) - 1 - x));
    }
}

// The image as a viewer shows it: the stored pixels turned and flipped as the Exif
// orientation says (2 mirrored, 3 upside down, 4 mirrored upside down, 5 mirrored and
// turned a quarter counter-clockwise, 6 turned a quarter clockwise, 7 mirrored and turned a
// quarter clockwise, 8 turned a quarter counter-clockwise).
void ShowUpright(int orientation, DecodedImage* image)
{
    // Indexed by the orientation itself, so entry 0 only fills the place. Orientation 6, a
    // clockwise quarter, is stored as three counter-clockwise ones. The mirror has to come first:
    // turning before mirroring would exchange the results of 5 and 7.
    static const struct {
        bool mirror;
        int quarterTurns;  // counter-clockwise, after the mirror
    } kTransforms[9] = {{false, 0}, {false, 0}, {true, 0}, {false, 2}, {true, 2},
                        {true, 1},  {false, 3}, {true, 3}, {false, 1}};
    if (orientation < 1 || orientation > 8)
        return;
    if (kTransforms[orientation].mirror)
        MirrorImage(image);
    TurnImage(kTransforms[orientation].quarterTurns, image);
}

// One CMYK row (4 bytes a pixel) as RGB. Adobe's JPEGs store the inks inverted (255: none).
void CmykToRgb(const unsigned char* cmyk, unsigned width, bool inverted, unsigned char* rgb)
{
    for (unsigned x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        // Both forms are brought to one scale, where 255 means no ink and 0 full ink.
        const unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
        for (int i = 0; i < 3; ++i) {
            const unsigned c = inverted ? cmyk[i] : 255u - cmyk[i];
            // Adding 127 rounds to the nearest value: c = k = 200 gives 40127 / 255 = 157, where
            // plain truncation would give 156.
            rgb[i] = static_cast<unsigned char>((c * k + 127) / 255);
        }
    }
}

// Decoding happens in a function of its own without C++ objects that longjmp could skip.
// *orientation is the image's Exif orientation.
bool ReadJpeg(FILE* fp, jpeg_decompress_struct* info, JpegError* error, DecodedImage* out,
              int* orientation)
{
    // The error manager has to be in place before jpeg_create_decompress, which can itself fail.
    info->err = jpeg_std_error(&error->manager);
    error->manager.error_exit = OnJpegError;
    error->message[0] = '\0';
    // A libjpeg failure in any call below returns here. *out may then hold part of an image, and
    // the false result tells the caller not to use it.
    if (setjmp(error->jump)) {
        jpeg_destroy_decompress(info);
        return false;
    }
    jpeg_create_decompress(info);
    jpeg_stdio_src(info, fp);
    // Has to precede jpeg_read_header, since libjpeg otherwise drops APP1 data. The limit 0xffff
    // keeps a marker whole.
    jpeg_save_markers(info, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(info, TRUE);
    *orientation = 1;
    // APP1 also carries other data, such as XMP, for which ExifOrientation gives 1; the search
    // then goes on to the next marker.
    for (jpeg_saved_marker_ptr m = info->marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && *orientation == 1)
            *orientation = ExifOrientation(m->data, m->data_length);
    // libjpeg turns no CMYK into RGB: the rows come as CMYK and are turned here.
    const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    info->out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    // Gives the output size before decompression starts, so that an oversized image is refused
    // before its buffer is allocated.
    jpeg_calc_output_dimensions(info);
    const unsigned long long pixels =
        static_cast<unsigned long long>(info->output_width) * info->output_height;
    if (pixels == 0 || pixels > kMaxImagePixels) {
        // This path does not go through OnJpegError, so it writes the message that DecodeJpeg
        // reports.
        std::snprintf(error->message, sizeof error->message, "the image has %ux%u pixels",
                      info->output_width, info->output_height);
        jpeg_destroy_decompress(info);
        return false;
    }
    out->width = info->output_width;
    out->height = info->output_height;
    // Unit 1 is dots per inch and 2 dots per centimetre: 118 per centimetre gives 299.72, rounded
    // to 300. With another unit the densities are only a ratio, and the resolution stays 0 for
    // DecodeImage to fill in.
    if (info->density_unit == 1 || info->density_unit == 2) {
        const double perInch = info->density_unit == 2 ? 2.54 : 1;
        out->xDpi = static_cast<unsigned>(info->X_density * perInch + 0.5);
        out->yDpi = static_cast<unsigned>(info->Y_density * perInch + 0.5);
    }
    out->rgb.resize(static_cast<size_t>(pixels) * 3);  // may throw: caught by the caller
    jpeg_start_decompress(info);
    // libjpeg's own memory, released with the decompressor whatever happens.
    JSAMPARRAY cmykRow =
        cmyk ? (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                          info->output_width * 4, 1)
             : nullptr;
    // libjpeg advances output_scanline as it delivers rows, so it serves as both loop counter and
    // row index.
    while (info->output_scanline < info->output_height) {
        JSAMPROW row =
            out->rgb.data() + static_cast<size_t>(info->output_scanline) * out->width * 3;
        if (!cmyk) {
            jpeg_read_scanlines(info, &row, 1);
        } else if (jpeg_read_scanlines(info, cmykRow, 1) == 1) {
            CmykToRgb(cmykRow[0], out->width, info->saw_Adobe_marker, row);
        }
    }
    jpeg_finish_decompress(info);
    jpeg_destroy_decompress(info);
    return true;
}

int DecodeJpeg(const std::string& path, DecodedImage* out, std::string* error)
{
    File fp(fopen(path.c_str(), "rb"));
    if (!fp) {
        *error = "cannot open the image " + path;
        return -1;
    }
    // Owned here rather than in ReadJpeg, so that the handler below can still release it when an
    // exception leaves that function.
    jpeg_decompress_struct info{};
    JpegError jpegError{};
    bool read = false;
    int orientation = 1;
    try {
        read = ReadJpeg(fp.get(), &info, &jpegError, out, &orientation);
    } catch (const std::bad_alloc&) {
        // A failed resize bypasses the setjmp path, so the decompressor is released here;
        // DecodeImage then turns the exception into an error text.
        jpeg_destroy_decompress(reinterpret_cast<j_decompress_ptr>(&info));
        throw;
    }
    if (!read) {
        *error = std::string("cannot read the JPEG image: ") + jpegError.message;
        return -1;
    }
    ShowUpright(orientation, out);
    return 0;
}

// The resolution of a PNG file from its pHYs chunk (pixels per metre), or 0.
void ReadPngResolution(FILE* fp, DecodedImage* out)
{
    unsigned char header[8];
    // Steps over the 8-byte PNG signature without checking it, as libpng has already accepted the
    // file.
    if (fseek(fp, 0, SEEK_SET) != 0 || fread(header, 1, 8, fp) != 8) return;
    // Bounds the walk: a pHYs chunk beyond the first 64 chunks is not found, and the resolution
    // stays 0.
    for (int chunks = 0; chunks < 64; ++chunks) {
        unsigned char head[8];
        if (fread(head, 1, 8, fp) != 8) return;
        const unsigned long length = (unsigned long)head[0] << 24 | (unsigned long)head[1] << 16 |
                                     (unsigned long)head[2] << 8 | head[3];
        // PNG requires pHYs to come before the image data, so nothing useful follows.
        if (std::memcmp(head + 4, "IDAT", 4) == 0 || std::memcmp(head + 4, "IEND", 4) == 0) return;
        if (std::memcmp(head + 4, "pHYs", 4) == 0 && length == 9) {
            unsigned char p[9];
            if (fread(p, 1, 9, fp) != 9 || p[8] != 1) return;  // unit 1: metre
            const double x = (double)((unsigned long)p[0] << 24 | (unsigned long)p[1] << 16 |
                                      (unsigned long)p[2] << 8 | p[3]);
            const double y = (double)((unsigned long)p[4] << 24 | (unsigned long)p[5] << 16 |
                                      (unsigned long)p[6] << 8 | p[7]);
            // 11811 pixels per metre times 0.0254 is 299.9994; adding 0.5 before the cut makes it
            // 300 instead of 299.
            out->xDpi = static_cast<unsigned>(x * 0.0254 + 0.5);
            out->yDpi = static_cast<unsigned>(y * 0.0254 + 0.5);
            return;
        }
        if (fseek(fp, static_cast<long>(length) + 4, SEEK_CUR) != 0) return;  // data and CRC
    }
}

int DecodePng(const std::string& path, DecodedImage* out, std::string* error)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // Reads only the header, so the size can be checked before memory is allocated for the pixels.
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        *error = std::string("cannot read the PNG image: ") + image.message;
        return -1;
    }
    const unsigned long long pixels = static_cast<unsigned long long>(image.width) * image.height;
    if (pixels == 0 || pixels > kMaxImagePixels) {
        *error = "cannot read the PNG image: it has " + std::to_string(image.width) + "x" +
                 std::to_string(image.height) + " pixels";
        png_image_free(&image);
        return -1;
    }
    image.format = PNG_FORMAT_RGB;
    out->width = image.width;
    out->height = image.height;
    out->rgb.resize(static_cast<size_t>(pixels) * 3);
    // Transparent areas print as white paper.
    png_color white{0xff, 0xff, 0xff};
    // A row stride of 0 means rows without padding, the layout that the rest of the code expects.
    if (!png_image_finish_read(&image, &white, out->rgb.data(), 0, nullptr)) {
        *error = std::string("cannot read the PNG image: ") + image.message;
        png_image_free(&image);
        return -1;
    }
    // The resolution is optional: when the file cannot be opened again, the decoded image still
    // counts as a success.
    File fp(fopen(path.c_str(), "rb"));
    if (fp)
        ReadPngResolution(fp.get(), out);
    return 0;
}

}  // namespace

int DecodeImage(const std::string& path, const std::string& format, DecodedImage* out,
                std::string* error)
{
    *out = DecodedImage();
    int status = -1;
    try {
        if (format == "image/jpeg")
            status = DecodeJpeg(path, out, error);
        else if (format == "image/png")
            status = DecodePng(path, out, error);
        else
            *error = "not an image format: " + format;
    } catch (const std::bad_alloc&) {
        *error = "not enough memory for the image";
        status = -1;
    }
    // One missing value replaces both: 300 by 0 becomes 72 by 72, not 300 by 72.
    if (status == 0 && (out->xDpi == 0 || out->yDpi == 0))
        out->xDpi = out->yDpi = kDefaultDpi;
    return status;
}

void TurnImage(int quarterTurns, DecodedImage* image)
{
    // Keeps the count in 0 to 3, so 4 does nothing and -1 becomes 3, a clockwise quarter.
    quarterTurns &= 3;
    if (quarterTurns == 0)
        return;
    const unsigned w = image->width, h = image->height;
    const bool across = quarterTurns % 2 == 1;
    const unsigned nw = across ? h : w, nh = across ? w : h;
    // A second buffer of the same size is needed, so memory use doubles while the image is turned.
    std::vector<unsigned char> turned(image->rgb.size());
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
            // Where pixel (x, y) (rows from the top) lands once turned counter-clockwise.
            unsigned nx = x, ny = y;
            // In an image 3 wide and 2 high, the top right pixel (2, 0) goes to (0, 0), the top
            // left of the new image 2 wide and 3 high.
            if (quarterTurns == 1) {
                nx = y;
                ny = w - 1 - x;
            } else if (quarterTurns == 2) {
                nx = w - 1 - x;
                ny = h - 1 - y;
            } else {
                nx = h - 1 - y;
                ny = x;
            }
            std::memcpy(&turned[(static_cast<size_t>(ny) * nw + nx) * 3],
                        &image->rgb[(static_cast<size_t>(y) * w + x) * 3], 3);
        }
    }
    image->rgb.swap(turned);
    image->width = nw;
    image->height = nh;
    // The resolutions follow their axes, so a quarter turn exchanges them; for a half turn the
    // second swap undoes this one.
    std::swap(image->xDpi, image->yDpi);
    if (!across)
        std::swap(image->xDpi, image->yDpi);
}
