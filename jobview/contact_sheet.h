// A contact sheet: small pictures of a job's pages on one image, numbered, in rows; for a
// two-sided job the front and back of each sheet of paper side by side in one box.
#ifndef ZQ_JOBVIEW_CONTACT_SHEET_H
#define ZQ_JOBVIEW_CONTACT_SHEET_H

#include <cstddef>
#include <vector>

#include "job_reader.h"
#include "page_picture.h"

namespace jobview {

struct SheetOptions {
    int dpi = 20;           // size of the small pages: 20 dpi makes A4 166 x 234 pixels
    int pagesPerRow = 6;    // two-sided jobs: half as many sheets of paper per row
    size_t maxPages = 0;    // pages shown at most, 0 for all
};

class ContactSheet {
public:
    explicit ContactSheet(const SheetOptions& options = {}) : m_options(options) {}

    // Adds the small picture of a page, made from its view on paper; pages beyond
    // maxPages are left out.
    void Add(const PageInfo& page, const ImageView& paperView);
    bool Full() const { return m_options.maxPages != 0 && m_pages.size() >= m_options.maxPages; }
    size_t Pages() const { return m_pages.size(); }

    // The sheet as an RGB image; 0 x 0 when no page was added.
    Image Render() const;

private:
    struct SmallPage {
        int number;
        int sheet;
        bool twoSided;
        Image picture;
    };
    SheetOptions m_options;
    std::vector<SmallPage> m_pages;
};

}  // namespace jobview

#endif  // ZQ_JOBVIEW_CONTACT_SHEET_H
