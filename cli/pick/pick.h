// clean --pick: what a scan offered, shown in the full-screen view for a
// person to choose from, and what was chosen handed back to the clean.
#ifndef EDCLEAN_CLI_PICK_H
#define EDCLEAN_CLI_PICK_H

#include <functional>
#include <string>
#include <vector>

#include "findings.h"
#include "pick/pick_view.h"
#include "scan/offer.h"

namespace cli {

struct Picked {
    PickEnd end = PickEnd::quit;
    Findings chosen;    // with end == remove: the offered entries still selected
    std::string error;  // with end == failed: why
};

// Shows the view of `offered` (taken, not copied: a listing may be long)
// below the DIRs, `p` showing what `kept` left alone and Enter asking
// `question` about the selection, until the person confirms, quits or a
// stop signal comes.
Picked pick_findings(Findings offered, const Protected &kept, const Roots &roots, Colour colour,
                     const std::function<std::string(const Findings &)> &question);

// The lines `p` shows: each entry left alone with its reason, as
// --show-protected lists them, then the line that counts them by reason.
// The one place that reads what the protections kept.
std::vector<std::string> left_alone_lines(const Protected &kept, const Roots &roots);

}  // namespace cli

#endif
