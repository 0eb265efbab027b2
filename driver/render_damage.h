// DamageWatch: the pages of a document that the renderer could not draw whole. Ghostscript
// draws what it can of a damaged PDF page (a cut file, a broken content stream), says
// "Page drawing error occurred." among its messages and goes on: without this watch such a
// job ended "completed" with blank or partial sheets, the message only in a debug log.
//
// The watch is fed every renderer message line with the page being drawn at the time (the
// pages put out so far plus one); the job's owner is told the pages it names.
#ifndef ZQDRIVER_RENDER_DAMAGE_H
#define ZQDRIVER_RENDER_DAMAGE_H

#include <string>
#include <vector>

namespace zqdriver {

class DamageWatch {
public:
    // A renderer message line, seen while `page` (1, 2, ...) was being drawn.
    void Note(const std::string& line, int page);

    bool Damaged() const { return !pages_.empty(); }
    const std::vector<int>& Pages() const { return pages_; }
    // "The document is damaged: page 3 was not drawn whole (Ghostscript: Page drawing error
    // occurred.)"; "" when nothing was seen. The pages are counted from firstPage (the
    // document's page that was rendered first, for a job of a page range).
    std::string Text(int firstPage = 1) const;

private:
    std::vector<int> pages_;  // ascending, each once
    std::string first_;       // the first such message
};

}  // namespace zqdriver

#endif  // ZQDRIVER_RENDER_DAMAGE_H
