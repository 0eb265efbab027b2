// The document formats the application prints, and the recognition of a document sent as
// application/octet-stream by its first bytes.
#ifndef NORVANE_APP_DOCUMENT_FORMAT_H
#define NORVANE_APP_DOCUMENT_FORMAT_H

#include <cstddef>
#include <string>

// The raster format the drivers declare to PAPPL as the printers' own.
extern const char kRasterFormat[];
// The format a client gives when it leaves the choice to the printer.
extern const char kAutoFormat[];

// True for a document-format the printers print: PDF, PWG Raster, Apple raster, JPEG, PNG.
bool IsPrintableFormat(const std::string& format);

// The printable format whose signature starts the data, or "" when none does.
std::string RecognizeFormat(const unsigned char* data, size_t size);

#endif  // NORVANE_APP_DOCUMENT_FORMAT_H
