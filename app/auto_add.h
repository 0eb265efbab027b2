// Auto-add: the model whose device ID a found USB or network printer reports.
#ifndef NORVANE_AUTO_ADD_H
#define NORVANE_AUTO_ADD_H

// PAPPL's auto-add callback ("autoadd" sub-command, papplSystemSetPrinterDrivers): the
// driver name of the model whose IEEE 1284 device ID (the one in its PPD) the printer's ID
// matches, or nullptr. `data` is the ModelDrivers.
const char* AutoAddModel(const char* device_info, const char* device_uri,
                         const char* device_id, void* data);

#endif  // NORVANE_AUTO_ADD_H
