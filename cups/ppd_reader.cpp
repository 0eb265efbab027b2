// Reads the model name and the *Default lines of a queue's PPD.
#include "ppd_reader.h"

#include <fstream>

#include "ppd_writer.h"

namespace zqcups {

namespace {

// Carriage returns count as blanks too, so a PPD with CRLF line ends gives the same values as one
// with plain newlines.
std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    // The length is last - first + 1: " A4" followed by a carriage return has first 1 and last 2,
    // so two characters are kept.
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

int ReadQueuePpd(const std::string& path, QueuePpd* out)
{
    *out = QueuePpd{};
    std::ifstream in(path);
    if (!in) return -1;
    const std::string modelKey = std::string("*") + kModelAttribute + ":";
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(modelKey, 0) == 0) {
            std::string value = Trim(line.substr(modelKey.size()));
            // A lone quote mark fails the size test and stays as it is.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            out->model = value;
        } else if (line.rfind("*Default", 0) == 0) {
            const size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            // The name starts after the eight characters of "*Default": in "*DefaultPageSize: A4"
            // the colon is at 16, so substr(8, 8) gives "PageSize". A repeated keyword overwrites
            // the earlier value.
            out->defaults[line.substr(8, colon - 8)] = Trim(line.substr(colon + 1));
        }
    }
    return in.bad() ? -1 : 0;
}

}  // namespace zqcups
