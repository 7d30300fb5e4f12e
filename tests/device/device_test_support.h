// Temporary folders standing in for a mounted stick, and a private mount namespace for
// the tests that need to change the mount table.
#pragma once

#include <string>
#include <vector>

#include "support/media_fixtures.h"

namespace qm::test {

// A temporary folder whose entries are named as `folder / "name"`.
class TempFolder : public TempDir {
 public:
  std::string operator/(const std::string& name) const { return file(name); }
};

void WriteFile(const std::string& path, const std::string& content);
// Content of a file; "<missing>" when it cannot be read.
std::string ReadFile(const std::string& path);
void MakeFolder(const std::string& path);
bool Exists(const std::string& path);
// Names in a folder, sorted, without "." and "..".
std::vector<std::string> ListFolder(const std::string& path);

// Runs `body` in a forked child inside a mount namespace of its own with every mount
// private, so nothing it mounts reaches the rest of the system. `body` returns an empty
// string on success or what went wrong. The result is "" on success, "SKIP: why" when the
// namespace cannot be made (not root, no CAP_SYS_ADMIN, seccomp), otherwise the failure.
std::string RunInPrivateMountNamespace(std::string (*body)(const std::string& folder),
                                       const std::string& folder);

}  // namespace qm::test
