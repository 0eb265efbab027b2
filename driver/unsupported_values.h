// UnsupportedValues: the one answer to job values the printer does not offer. Every route
// (the CUPS filter, the printer application) and every request that carries a job's
// attributes (Validate-Job, Print-Job, Create-Job) follows it:
//
//   a job that asks for fidelity (ipp-attribute-fidelity=true) is refused, and told every
//   value that is not offered;
//   otherwise each such value is replaced by the printer's default, the job goes on, and
//   the client is told what was replaced and what is used instead.
//
// A Validate-Job therefore answers exactly what a Print-Job with the same attributes gets.
#ifndef ZQDRIVER_UNSUPPORTED_VALUES_H
#define ZQDRIVER_UNSUPPORTED_VALUES_H

#include <string>
#include <vector>

namespace zqdriver {

// What becomes of a job's value that the printer does not offer.
enum class Fidelity {
    UseDefault,  // the default is used instead, and the client is told
    Refuse,      // the job is refused (ipp-attribute-fidelity=true)
};

// The fidelity a job's ipp-attribute-fidelity value ("true", "yes", "on") asks for.
Fidelity FidelityOf(const std::string& value);

struct UnsupportedValue {
    std::string name;   // the job's option or attribute: "media", "media-source", ...
                        // ("": why is the whole text)
    std::string value;  // as the job gave it
    std::string why;    // "A3 is not offered by DemoPrinter"
    std::string used;   // what prints instead ("" when nothing is named)

    std::string Text() const;    // "media=A3: A3 is not offered by DemoPrinter"
    std::string Notice() const;  // Text() + "; A4 is used instead"
};

enum class Verdict {
    Accept,      // every value is offered
    Substitute,  // the job goes on with the defaults; SubstitutionNotice tells the client
    Refuse,      // the job is refused; RefusalText tells the client
};

Verdict Judge(Fidelity fidelity, const std::vector<UnsupportedValue>& values);

// Every value's Text(), joined by "; ".
std::string RefusalText(const std::vector<UnsupportedValue>& values);
// Every value's Notice(), joined by "; ".
std::string SubstitutionNotice(const std::vector<UnsupportedValue>& values);

// The paper a borderless request keeps when its size has no borderless paper: said, not
// hidden ("A5 has no borderless paper: printed with margins.").
std::string NoBorderlessNotice(const std::string& paper);

}  // namespace zqdriver

#endif  // ZQDRIVER_UNSUPPORTED_VALUES_H
