// The one answer to job values the printer does not offer.
#include "unsupported_values.h"

#include <strings.h>

namespace zqdriver {

namespace {

template <typename Part>
std::string Joined(const std::vector<UnsupportedValue>& values, Part part)
{
    std::string text;
    // The separator depends on text being non-empty already, so parts "a" and "b" give "a; b", and
    // an empty list gives "".
    for (const UnsupportedValue& v : values) text += (text.empty() ? "" : "; ") + part(v);
    return text;
}

}  // namespace

Fidelity FidelityOf(const std::string& value)
{
    const char* v = value.c_str();
    // Case is ignored, so "TRUE" asks for refusal; other values, such as "1" or an empty one, mean
    // UseDefault.
    const bool asked = strcasecmp(v, "true") == 0 || strcasecmp(v, "yes") == 0 ||
                       strcasecmp(v, "on") == 0;
    return asked ? Fidelity::Refuse : Fidelity::UseDefault;
}

std::string UnsupportedValue::Text() const
{
    if (name.empty()) return why;
    return name + "=" + value + ": " + why;
}

std::string UnsupportedValue::Notice() const
{
    // With no substitute named, the notice is the same as Text().
    return Text() + (used.empty() ? "" : "; " + used + " is used instead");
}

Verdict Judge(Fidelity fidelity, const std::vector<UnsupportedValue>& values)
{
    // Tested before the fidelity, so a job with nothing unsupported is accepted even when it asked
    // for Refuse.
    if (values.empty()) return Verdict::Accept;
    return fidelity == Fidelity::Refuse ? Verdict::Refuse : Verdict::Substitute;
}

std::string RefusalText(const std::vector<UnsupportedValue>& values)
{
    return Joined(values, [](const UnsupportedValue& v) { return v.Text(); });
}

std::string SubstitutionNotice(const std::vector<UnsupportedValue>& values)
{
    return Joined(values, [](const UnsupportedValue& v) { return v.Notice(); });
}

std::string NoBorderlessNotice(const std::string& paper)
{
    return paper + " has no borderless paper: printed with margins.";
}

}  // namespace zqdriver
