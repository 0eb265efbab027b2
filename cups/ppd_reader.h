// What the CUPS filter needs from the queue's PPD: the model name and the queue's defaults
// (the "*Default<Option>:" lines, which lpadmin -o rewrites).
#ifndef ZQCUPS_PPD_READER_H
#define ZQCUPS_PPD_READER_H

#include <map>
#include <string>

namespace zqcups {

struct QueuePpd {
    std::string model;                            // *ZQModelName
    std::map<std::string, std::string> defaults;  // option -> default choice
};

// 0, or -1 when the file cannot be read.
int ReadQueuePpd(const std::string& path, QueuePpd* out);

}  // namespace zqcups

#endif  // ZQCUPS_PPD_READER_H
