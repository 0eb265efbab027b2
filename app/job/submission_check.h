// SubmissionCheck: the job attributes of Validate-Job, Print-Job and Create-Job checked
// against what the printer offers before PAPPL sees the request, and answered by the
// driver's one rule (unsupported_values.h): with ipp-attribute-fidelity the request is
// refused (client-error-attributes-or-values-not-supported, the values in the unsupported
// group); without it the values are taken out of the request, so that the job prints with
// the printer's defaults, and the answer (successful-ok-ignored-or-substituted-attributes,
// the values in the unsupported group) and the job's state message say what is used instead.
//
// PAPPL 1.3.1 decides by the operation instead (Validate-Job refuses what Print-Job prints
// with the default), ignores ipp-attribute-fidelity, and does not look at media-source and
// media-type at all (a job naming a tray the printer lacks was accepted and then aborted).
//
// Checked: media, media-col (media-size-name or media-size, media-source, media-type),
// print-color-mode, printer-resolution, sides, and the values PAPPL would ignore in Print-Job
// but refuse in Validate-Job (orientation-requested, multiple-document-handling,
// print-content-optimize, job-sheets, print-darkness, print-speed). A value of the wrong
// syntax is left to PAPPL, which refuses it whatever the operation.
#ifndef NORVANE_APP_SUBMISSION_CHECK_H
#define NORVANE_APP_SUBMISSION_CHECK_H

#include <pappl/pappl.h>

#include <string>
#include <vector>

#include "zqdriver.h"

class SubmissionCheck {
public:
    explicit SubmissionCheck(pappl_client_t* client) : client_(client) {}

    // False when the request is refused (the refusal is the response). True otherwise,
    // with the values the printer does not offer taken out of the request and the answer's
    // status and unsupported group set.
    bool MayProceed();

    // After PAPPL has answered: the job it created names what was replaced in its
    // job-state-message.
    void NoteOnJob() const;

private:
    struct Found {
        zqdriver::UnsupportedValue value;
        ipp_t* owner;           // the request, or the media-col holding the attribute
        ipp_attribute_t* attr;  // the request's attribute, or a member of its media-col
    };
    void ReportUnsupported(const std::vector<Found>& found) const;
    void CheckRequest(pappl_printer_t* printer, std::vector<Found>* found) const;

    pappl_client_t* client_;
    std::string notice_;  // what was replaced, "" when nothing
};

#endif  // NORVANE_APP_SUBMISSION_CHECK_H
