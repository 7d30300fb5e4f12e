/*
 * Works out the folders the program reads and writes: the home folder from $HOME or the password
 * database, the configuration and documents folders under the XDG conventions, and the
 * executable's folder from /proc/self/exe. ResolveSettingsPath combines the executable and
 * configuration folders into the settings.ini path. The folder-creation functions build the output
 * subfolders that conversions write into. Results carry no trailing slash, except
 * ExecutableFolder's, and the root stays "/".
 */
#include "settings/user_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "settings/conversion_settings.h"
#include "settings/psp_layout.h"

namespace qm {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string_view TrimBlanks(std::string_view s) {
  // Carriage returns are stripped too, so a file saved with CRLF line ends reads the same.
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string HomeFolder() {
  std::string home = Env("HOME");
  if (home.empty()) {
    // This runs only when $HOME is unset or empty; the buffer holds the strings of the entry
    // getpwuid_r fills.
    std::vector<char> buffer(16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir) {
      home = found->pw_dir;
    }
  }
  // With neither source, the root is used, so callers always get an absolute path.
  if (home.empty()) return std::string(1, '/');
  return WithoutTrailingSlashes(home);
}

std::string ConfigFolder() {
  const std::string config = Env("XDG_CONFIG_HOME");
  // Relative values are to be ignored, so a stray variable cannot scatter files around.
  if (!config.empty() && config.front() == '/') return WithoutTrailingSlashes(config);
  return HomeFolder() + "/.config";
}

std::string DocumentsFolderFromUserDirs(std::string_view text, const std::string& home) {
  std::string result;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = TrimBlanks(text.substr(0, nl));
    // A last line without '\n' is taken whole, because npos consumes the rest of the text.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);

    constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
    // Comments, other XDG keys and lines starting with "export" are skipped, because the key must
    // begin the trimmed line.
    if (line.substr(0, kKey.size()) != kKey) continue;
    line.remove_prefix(kKey.size());
    // Shell syntax: one double-quoted word in which a backslash escapes the next character.
    std::string value;
    const bool quoted = !line.empty() && line.front() == '"';
    if (quoted) line.remove_prefix(1);
    // An unquoted value runs to the end of the trimmed line. A backslash that is the line's last
    // character is kept as it is.
    for (size_t i = 0; i < line.size(); ++i) {
      if (quoted && line[i] == '"') break;
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      value.push_back(line[i]);
    }
    std::string path;
    for (std::string_view prefix : {std::string_view("$HOME"), std::string_view("${HOME}")}) {
      // The prefix must end the value or be followed by '/'. With home "/home/u", "$HOME/Docs"
      // becomes "/home/u/Docs", while "$HOMEDIR" is not expanded and, being relative, is ignored.
      if (value.compare(0, prefix.size(), prefix) == 0 &&
          (value.size() == prefix.size() || value[prefix.size()] == '/')) {
        path = home + value.substr(prefix.size());
        break;
      }
    }
    if (path.empty() && !value.empty() && value.front() == '/') path = value;
    // Later assignments win, as when the file is sourced by a shell.
    if (!path.empty()) result = WithoutTrailingSlashes(path);
  }
  return result;
}

std::string DocumentsFolder() {
  const std::string home = HomeFolder();
  std::ifstream in(ConfigFolder() + "/user-dirs.dirs");
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    const std::string folder = DocumentsFolderFromUserDirs(text.str(), home);
    if (!folder.empty()) return folder;
  }
  // A root home would give "//Documents", so the prefix is dropped here to give "/Documents".
  return (home == "/" ? std::string() : home) + "/Documents";
}

std::string ExecutableFolder() {
  std::vector<char> buffer(PATH_MAX + 1);
  // readlink writes no terminating null, so exactly n bytes are taken. "/opt/q/bin/prog" gives
  // "/opt/q/bin/".
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return {};
  std::string path(buffer.data(), static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash + 1);
}

bool IsInstalledProgramFolder(const std::string& folder) {
  // Packages install below /usr; /bin and /sbin are the same folders on a merged system.
  for (std::string_view system : {"/usr", "/bin", "/sbin"}) {
    // The next character must be '/' or the end, so "/usr/bin" matches "/usr" but "/usrlocal" does
    // not.
    if (folder.starts_with(system) &&
        (folder.size() == system.size() || folder[system.size()] == '/')) {
      return true;
    }
  }
  // Any other prefix an install wrote (/opt/q, ~/.local): <prefix>/bin beside
  // <prefix>/share/quillmarsh.
  const std::string bin = WithoutTrailingSlashes(folder);
  // For example, "/opt/q/bin/" trims to "/opt/q/bin", and the program's share subfolder is then
  // looked for under "/opt/q".
  if (!bin.ends_with("/bin")) return false;
  return IsFolder(bin.substr(0, bin.size() - 4) + "/share/quillmarsh");
}

std::string ResolveSettingsPath(const char* overridePath, const std::string& executableFolder,
                                const std::string& configFolder) {
  if (overridePath && *overridePath) return overridePath;
  // A portable copy needs a folder that exists and that access() reports writable for the real
  // user; otherwise the per-user configuration path is used.
  if (!executableFolder.empty() && !IsInstalledProgramFolder(executableFolder) &&
      IsFolder(executableFolder) && ::access(executableFolder.c_str(), W_OK) == 0) {
    std::string folder = executableFolder;
    if (folder.back() != '/') folder.push_back('/');
    return folder + "settings.ini";
  }
  return WithoutTrailingSlashes(configFolder) + "/quillmarsh/settings.ini";
}

bool MakeFolders(const std::string& path) {
  if (path.empty()) return false;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 skips a leading '/', so the root is never created. "/a/b" tries "/a",
    // then the whole "/a/b" once find returns npos.
    pos = path.find('/', pos + 1);
    const std::string part = path.substr(0, pos);
    // Doubled or trailing slashes produce parts ending in '/', which name a folder already tried.
    if (part.empty() || part.back() == '/') continue;
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
      // A parent we may not create can still exist (permissions); only the end counts.
      if (!IsFolder(part)) return false;
    }
  }
  // An existing file in place of a parent passes the loop as EEXIST, so this last check alone
  // decides the result.
  return IsFolder(path);
}

bool PrepareOutputSubfolder(const std::string& outputFolder, VideoCodec codec) {
  if (outputFolder.empty()) return false;
  std::string folder = outputFolder;
  if (folder.back() != '/') folder.push_back('/');
  return MakeFolders(folder + PspFolderName(codec));
}

bool PrepareOutputSubfolders(const std::string& outputFolder) {
  // The two calls are separate statements, so a failure for the first subfolder still lets the
  // second be created.
  const bool mpeg4 = PrepareOutputSubfolder(outputFolder, VideoCodec::Mpeg4);
  const bool h264 = PrepareOutputSubfolder(outputFolder, VideoCodec::H264);
  return mpeg4 && h264;
}

}  // namespace qm
