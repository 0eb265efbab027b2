// One raster line of a job (width pixels, 8-bit gray, black or 24-bit RGB) as a line of the
// paper's raster: `out` holds out_width RGB pixels (gray expanded), or with `gray` out_width
// gray bytes (RGB converted with white kept 255), white where the input has none. Returns
// false for a pixel format that is not one of those.
#ifndef NORVANE_APP_RASTER_LINE_H
#define NORVANE_APP_RASTER_LINE_H

#include <cups/raster.h>

bool ConvertRasterLine(const unsigned char* in, unsigned width, unsigned bits_per_pixel,
                       cups_cspace_t space, unsigned char* out, unsigned out_width,
                       bool gray = false);

#endif  // NORVANE_APP_RASTER_LINE_H
