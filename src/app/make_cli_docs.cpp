// Writes the manual pages and completion scripts of a release into a folder:
//   qm_make_cli_docs <folder> <version> <date>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/cli_docs.h"

namespace {

bool Write(const std::string& path, const std::string& text) {
  // With trunc, a shorter text leaves no old bytes behind.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  // The stream's state is checked after close, so it covers both the write and the final flush.
  if (file) return true;
  std::fprintf(stderr, "qm_make_cli_docs: cannot write %s\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // A wrong argument count exits with 2, and a failed write exits with 1.
  if (argc != 4) {
    std::fprintf(stderr, "usage: qm_make_cli_docs FOLDER VERSION DATE\n");
    return 2;
  }
  const std::string folder = argv[1];
  const qm::ManualRelease release{argv[2], argv[3]};
  // The && chain stops at the first failed write, so no later file is written and only that path
  // is printed.
  const bool ok = Write(folder + "/quillmarsh-cli.1", qm::CliManualPage(release)) &&
                  Write(folder + "/quillmarsh.1", qm::WindowManualPage(release)) &&
                  Write(folder + "/quillmarsh-cli", qm::CliBashCompletion()) &&
                  Write(folder + "/_quillmarsh-cli", qm::CliZshCompletion());
  return ok ? 0 : 1;
}
