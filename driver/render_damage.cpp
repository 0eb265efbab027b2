// The pages a renderer could not draw whole, from its messages.
#include "render_damage.h"

#include <algorithm>

namespace zqdriver {

namespace {

// Ghostscript's message for a page it could draw only in part (or not at all).
constexpr char kPageDrawingError[] = "Page drawing error";

std::string Trimmed(const std::string& line)
{
    const size_t start = line.find_first_not_of(" \t*");
    const size_t end = line.find_last_not_of(" \t\r");
    return start == std::string::npos ? "" : line.substr(start, end - start + 1);
}

std::string PageList(const std::vector<int>& pages, int firstPage)
{
    std::string text;
    for (size_t i = 0; i < pages.size(); ++i) {
        if (i > 0) text += i + 1 == pages.size() ? " and " : ", ";
        text += std::to_string(pages[i] + firstPage - 1);
    }
    return text;
}

}  // namespace

void DamageWatch::Note(const std::string& line, int page)
{
    if (line.find(kPageDrawingError) == std::string::npos || page < 1) return;
    if (first_.empty()) first_ = Trimmed(line);
    if (std::find(pages_.begin(), pages_.end(), page) == pages_.end()) {
        pages_.insert(std::upper_bound(pages_.begin(), pages_.end(), page), page);
    }
}

std::string DamageWatch::Text(int firstPage) const
{
    if (pages_.empty()) return "";
    return std::string("The document is damaged: page") + (pages_.size() > 1 ? "s " : " ") +
           PageList(pages_, firstPage) + (pages_.size() > 1 ? " were" : " was") +
           " not drawn whole (Ghostscript: " + first_ + ")";
}

}  // namespace zqdriver
