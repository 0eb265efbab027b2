// One PAPPL driver per printer model found under the install root: the model's papers,
// media types and sources, sides, colour modes, print qualities and blank-page skipping,
// as its function list allows, with its stored settings as the printer's defaults.
#ifndef NORVANE_APP_MODEL_DRIVERS_H
#define NORVANE_APP_MODEL_DRIVERS_H

#include <pappl/pappl.h>

#include <memory>
#include <string>
#include <vector>

#include "zqdriver.h"

// IPP name of the blank-page skipping vendor attribute (ZQSkipBlank).
extern const char kSkipBlankAttr[];

struct ModelDriver {
    zqdriver::ModelInfo model;
    std::string name;         // driver name: the model name
    std::string description;  // "Norvane <model>"
    std::vector<std::string> media;    // PWG media names, each once, in table order
    std::vector<std::string> sources;  // media-source keywords the model allows
    std::vector<std::string> types;    // media-type keywords the model allows
};

struct ModelDrivers {
    zqdriver::ToolPaths tools;
    std::vector<std::unique_ptr<ModelDriver>> models;
    std::vector<pappl_pr_driver_t> table;  // extension: the ModelDriver
    std::vector<std::string> problems;     // models that could not be loaded, and why
};

// Loads every model below the install root once; later calls return the same object.
ModelDrivers& LoadModelDrivers();

// The model of a printer (its driver's extension), or nullptr.
const ModelDriver* ModelOf(pappl_printer_t* printer);

// The IPP keyword of a settings value for one exposed option of the model, or "".
std::string IppChoice(const zqdriver::ModelInfo& model, int row, const std::string& valueName);

// PAPPL driver callback: fills the driver data and the extra printer attributes.
bool ModelDriverCallback(pappl_system_t* system, const char* driver_name,
                         const char* device_uri, const char* device_id,
                         pappl_pr_driver_data_t* data, ipp_t** attrs, void* cbdata);

#endif  // NORVANE_APP_MODEL_DRIVERS_H
