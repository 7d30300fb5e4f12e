// Powering the computer off at the end of a run.
#pragma once

#include <functional>

namespace qm {

using ShutdownAction = std::function<void()>;

// Asks systemd-logind over the system bus to power off, without asking the user. Refused
// (no permission, no logind, no bus): nothing happens, and nothing is reported.
void PowerOffThroughLogind();

}  // namespace qm
