// The one shape in which both engines report what a job could not do: the subject (which thing), the
// kind (what went wrong, an enum of the engine's) and a detail (what the system adds: an error text, a
// number; empty otherwise). Engines never word an issue for the user; each front end words the kinds in
// its own language (the windows in Chinese, zub in English).
#pragma once

#include <string>

namespace zubri {

// Subject's fields stay the issue's own (issue.path, issue.archive), so an issue reads as what it is
// about; {subject fields..., kind, detail} initialises one, {{}, kind, detail} one without a subject.
template <typename Kind, typename Subject>
struct JobIssue : Subject {
    Kind kind{};
    std::string detail;
};

} // namespace zubri
