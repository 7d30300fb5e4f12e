// One filter of a picture filter chain: its libavfilter name and its argument string.
#pragma once

#include <string>

namespace qm {

struct FilterStep {
  const char* name;
  std::string args;  // may be empty
};

}  // namespace qm
