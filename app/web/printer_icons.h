// The printers' icon in the three sizes PAPPL uses (PNG data from app/web/icons/, compiled in).
#ifndef NORVANE_PRINTER_ICONS_H
#define NORVANE_PRINTER_ICONS_H

#include <cstddef>

struct IconData {
    const unsigned char* data;
    size_t size;
};

IconData PrinterIconSmall();   // 48 x 48
IconData PrinterIconMedium();  // 128 x 128
IconData PrinterIconLarge();   // 512 x 512

#endif  // NORVANE_PRINTER_ICONS_H
