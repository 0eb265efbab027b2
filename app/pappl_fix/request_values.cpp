// Keyword values kept once each, in place.
#include "pappl_fix/request_values.h"

#include <unordered_set>
#include <vector>

namespace {

// Drops repeated values from a request's operation attributes, in place. DeduplicateKeywords walks
// the attributes and passes on those that can hold a repeat; Deduplicate rewrites one of them, and
// its first failure ends the walk with -1.
int Deduplicate(ipp_t* request, ipp_attribute_t* attr, std::string* error)
{
    const int count = ippGetCount(attr);
    std::unordered_set<std::string> seen;
    std::vector<std::string> kept;
    for (int i = 0; i < count; ++i) {
        const char* value = ippGetString(attr, i, nullptr);
        if (value && seen.insert(value).second)
            kept.push_back(value);
    }
    // The limit counts distinct values, so 5000 copies of one keyword pass and shrink to one.
    if (static_cast<int>(kept.size()) > kMaxKeywordValues) {
        *error = std::string(ippGetName(attr)) + " names " + std::to_string(kept.size()) +
                 " different values, more than " + std::to_string(kMaxKeywordValues);
        return -1;
    }
    if (static_cast<int>(kept.size()) == count)
        return 0;
    // The values kept go last and the others are deleted from the front: libcups 2.4's
    // ippDeleteValues refuses a range that reaches the last value.
    const int dropped = count - static_cast<int>(kept.size());
    // For a, b, a, c, b the count is 5, kept is a, b, c and dropped is 2: slots 2 to 4 are
    // overwritten with a, b, c, then slots 0 and 1 go. kept holds copies, so overwriting cannot
    // spoil a value still to be written.
    for (size_t i = 0; i < kept.size(); ++i)
        ippSetString(request, &attr, dropped + static_cast<int>(i), kept[i].c_str());
    if (!ippDeleteValues(request, &attr, 0, dropped)) {
        *error = std::string("cannot shorten ") + ippGetName(attr);
        return -1;
    }
    return 0;
}

}  // namespace

int DeduplicateKeywords(ipp_t* request, std::string* error)
{
    if (!request)
        return 0;
    for (ipp_attribute_t* attr = ippFirstAttribute(request); attr;
         attr = ippNextAttribute(request)) {
        if (ippGetGroupTag(attr) != IPP_TAG_OPERATION)
            continue;
        // Name attributes are treated like keyword ones.
        const ipp_tag_t tag = ippGetValueTag(attr);
        if ((tag == IPP_TAG_KEYWORD || tag == IPP_TAG_NAME) && ippGetCount(attr) > 1 &&
            Deduplicate(request, attr, error) != 0)
            return -1;
    }
    return 0;
}
