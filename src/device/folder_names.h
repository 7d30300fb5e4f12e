// Folder lookups that ignore case, as the PSP's FAT file system does.
#pragma once

#include <string>

namespace qm {

// The name of the subfolder of `folder` that equals `name` ignoring ASCII case ("mp_root"
// for "MP_ROOT"), or an empty string when there is none or `folder` cannot be read.
std::string FindSubfolderIgnoringCase(const std::string& folder, const std::string& name);

}  // namespace qm
