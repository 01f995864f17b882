// A test run of bagextract against the extraction that follows it.
#pragma once

#include <cstddef>
#include <string>

#include "process.h"

// Expects the test run (its outcome, and what it wrote on standard error)
// to have foreseen the extraction: the same problems, each "Would skip"
// for "Skipped", the same lines, figures and exit status. `members` is the
// archive's count; `what` names the case in failures.
void ExpectTestRunAgrees(const Outcome &tested, std::string foreseen, const Outcome &extracted,
                         std::string told, std::size_t members, const std::string &what);
