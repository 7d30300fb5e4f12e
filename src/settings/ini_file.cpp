/*
 * Reads and edits INI settings files kept as a list of raw lines, so saving changes only the keys
 * that were set and keeps comments, order, unknown keys and line endings. load reads the whole
 * file (at most kMaxIniBytes); parse turns UTF-16 with a byte-order mark into UTF-8, drops UTF-8
 * marks and splits on '\n', leaving any '\r' inside its line. crlf_ comes from the first line and
 * finalNewline_ from the end of the text; set uses both for the lines it adds, and text() uses
 * finalNewline_ to join the lines back. Keys and sections match without regard to ASCII case, and
 * save replaces the file through a temporary file renamed over it.
 */
#include "settings/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace qm {
namespace {

constexpr size_t kMaxIniBytes = 16 * 1024 * 1024;

bool IsBlank(char c) {
  // '\n' is not blank because lines are split on it first; '\r' is, so a CRLF line compares like
  // an LF one.
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only A-Z fold, so "Bitrate" matches "BITRATE" but bytes outside ASCII, UTF-8 included, must be
// identical.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// "[Name]" -> Name; nullopt for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
  std::string_view t = Trim(line);
  if (t.empty() || t.front() != '[') return std::nullopt;
  t.remove_prefix(1);
  const size_t close = t.find(']');
  // Without ']' the rest of the line is the name ("[Video" gives "Video"); text after ']' is
  // ignored.
  if (close != std::string_view::npos) t = t.substr(0, close);
  return Trim(t);
}

bool IsComment(std::string_view line) {
  std::string_view t = Trim(line);
  return !t.empty() && t.front() == ';';
}

// The key of a "key=value" line; nullopt for comments, headers and lines without '='.
std::optional<std::string_view> KeyName(std::string_view line) {
  // The header test comes before the '=' search, so "[a=b]" is a section, not a key.
  if (IsComment(line) || SectionName(line)) return std::nullopt;
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return Trim(line.substr(0, eq));
}

std::string_view ValueOf(std::string_view line) {
  // Only reached for lines KeyName accepted, so '=' is present. One pair of matching quotes of
  // either kind is stripped: "\"a b\"" gives a b, while a lone quote stays.
  std::string_view v = Trim(line.substr(line.find('=') + 1));
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  return v;
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// One code point as 1 to 4 bytes; U+00E9 gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// UTF-16 text after its byte-order mark, as UTF-8; a unit without its partner becomes
// U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  auto unitAt = [&](size_t i) {
    const auto a = static_cast<uint8_t>(bytes[i]);
    const auto b = static_cast<uint8_t>(bytes[i + 1]);
    return static_cast<uint32_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
  };
  std::string out;
  out.reserve(bytes.size() / 2);
  // An odd trailing byte is dropped. A pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
  // U+1F600 and skips the low unit.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint32_t code = unitAt(i);
    if (code >= 0xD800 && code < 0xDC00 && i + 3 < bytes.size()) {
      const uint32_t low = unitAt(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    // A high unit without a low one, or a low unit on its own, lands here.
    if (code >= 0xD800 && code < 0xE000) code = 0xFFFD;
    AppendUtf8(out, code);
  }
  return out;
}

// The text of settings.ini's bytes: UTF-16 with its byte-order mark as UTF-8, any other
// bytes as they are.
std::string IniText(std::string_view bytes) {
  // FF FE is little-endian, FE FF big-endian; the mark itself is not decoded.
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE")
    return Utf16ToUtf8(bytes.substr(2), false);
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF")
    return Utf16ToUtf8(bytes.substr(2), true);
  return std::string(bytes);
}

// A file descriptor that is closed on every path out.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the result; a failed close can mean lost data.
  bool close() {
    // fd_ is cleared before closing so the destructor does not close the descriptor a second time.
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // write may take fewer bytes than offered; the rest is written on the next turn, and EINTR is
    // retried.
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

// Leading blanks and one sign, then digits up to the first non-digit ("12abc" gives 12); no digit
// gives the default. Accumulation stops once past INT32_MAX + 1, so the int64 cannot overflow, and
// the result saturates: "-2147483648" gives INT32_MIN, "99999999999" gives INT32_MAX.
int32_t ParseProfileInt(std::string_view text, int32_t defaultValue) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return defaultValue;
  int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (magnitude <= int64_t{INT32_MAX} + 1) magnitude = magnitude * 10 + (text[i] - '0');
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

bool IniFile::load(const std::string& path) {
  lines_.clear();
  crlf_ = false;
  finalNewline_ = true;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // A missing file is success with no lines, so set and save can create it; any other open failure
  // is false.
  if (fd.get() < 0) return errno == ENOENT;
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;  // e.g. a folder of that name
    }
    // A settings file is a few hundred bytes; refuse to swallow something absurd.
    if (text.size() + static_cast<size_t>(n) > kMaxIniBytes) return false;
    text.append(chunk, static_cast<size_t>(n));
  }
  parse(text);
  return true;
}

void IniFile::parse(std::string_view bytes) {
  const std::string decoded = IniText(bytes);
  std::string_view text = decoded;
  if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
  lines_.clear();
  // Empty text counts as ended so a key added to a new file ends with a newline.
  finalNewline_ = text.empty() || text.back() == '\n';
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // Nor is the mark of another file pasted in part of a section's name.
    if (line.substr(0, kUtf8Bom.size()) == kUtf8Bom) line.remove_prefix(kUtf8Bom.size());
    lines_.emplace_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  // Judged from the first line only; set gives every line it adds a '\r' when it is true.
  crlf_ = !lines_.empty() && !lines_.front().empty() && lines_.front().back() == '\r';
}

std::optional<std::string> IniFile::get(std::string_view section, std::string_view key) const {
  bool inSection = false;
  bool seenSection = false;
  for (const std::string& line : lines_) {
    if (auto name = SectionName(line)) {
      // Only the first section of a name counts, as with the private-profile reader.
      if (inSection) return std::nullopt;
      // seenSection keeps a later section of the same name from matching; within the section the
      // first key of that name wins.
      inSection = !seenSection && SameName(*name, section);
      seenSection = seenSection || inSection;
      continue;
    }
    if (!inSection) continue;
    auto name = KeyName(line);
    if (name && SameName(*name, key)) return std::string(ValueOf(line));
  }
  return std::nullopt;
}

int32_t IniFile::getInt(std::string_view section, std::string_view key,
                        int32_t defaultValue) const {
  const std::optional<std::string> value = get(section, key);
  // A key that is present but not a number also gives the default.
  return value ? ParseProfileInt(*value, defaultValue) : defaultValue;
}

std::string IniFile::getString(std::string_view section, std::string_view key,
                               const std::string& defaultValue) const {
  std::optional<std::string> value = get(section, key);
  return value ? std::move(*value) : defaultValue;
}

bool IniFile::set(std::string_view section, std::string_view key, std::string_view value) {
  // A line break would split the line and '=' would end the key early; the file is left unchanged
  // and false returned.
  if (value.find_first_of("\r\n") != std::string_view::npos) return false;
  if (key.empty() || key.find_first_of("=\r\n") != std::string_view::npos) return false;
  const std::string eol = crlf_ ? "\r" : "";

  size_t header = lines_.size();
  for (size_t i = 0; i < lines_.size(); ++i) {
    auto name = SectionName(lines_[i]);
    if (name && SameName(*name, section)) {
      header = i;
      break;
    }
  }
  // No such section: it is appended at the end with its key.
  if (header == lines_.size()) {
    endLastLine();
    lines_.push_back("[" + std::string(section) + "]" + eol);
    lines_.push_back(std::string(key) + "=" + std::string(value) + eol);
    return true;
  }

  size_t insertAt = header + 1;
  // insertAt follows the last key line, so a new key goes after the section's keys but before
  // trailing comments or blank lines: with "[A]", "x=1", "", "[B]" it lands right after "x=1".
  for (size_t i = header + 1; i < lines_.size() && !SectionName(lines_[i]); ++i) {
    auto name = KeyName(lines_[i]);
    if (!name) continue;
    if (SameName(*name, key)) {
      std::string& line = lines_[i];
      const bool hadCr = !line.empty() && line.back() == '\r';
      // The key's spelling and spacing before '=' are kept; the value is written bare, with no
      // quotes added.
      line.resize(line.find('=') + 1);
      line.append(value);
      if (hadCr) line.push_back('\r');
      return true;
    }
    insertAt = i + 1;
  }
  // Appending after the last line means that line now needs its newline.
  if (insertAt == lines_.size()) endLastLine();
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt),
                std::string(key) + "=" + std::string(value) + eol);
  return true;
}

void IniFile::endLastLine() {
  // The old last line stops being last; in a CRLF file it needs its '\r' like the others.
  if (!finalNewline_ && crlf_ && !lines_.empty()) lines_.back().push_back('\r');
  finalNewline_ = true;
}

std::string IniFile::text() const {
  std::string out;
  for (size_t i = 0; i < lines_.size(); ++i) {
    out += lines_[i];
    // Every line but the last is followed by '\n'; the last only when the file had one.
    if (i + 1 < lines_.size() || finalNewline_) out += '\n';
  }
  return out;
}

bool IniFile::save(const std::string& path) const {
  return WriteFileAtomically(path, text());
}

// An unreadable or missing file gives the default, since load's result is not checked.
int32_t ReadProfileInt(const std::string& path, std::string_view section, std::string_view key,
                       int32_t defaultValue) {
  IniFile ini;
  ini.load(path);
  return ini.getInt(section, key, defaultValue);
}

std::string ReadProfileString(const std::string& path, std::string_view section,
                              std::string_view key, const std::string& defaultValue) {
  IniFile ini;
  ini.load(path);
  return ini.getString(section, key, defaultValue);
}

bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value) {
  IniFile ini;
  // An unreadable file is never replaced by one holding just this key.
  if (!ini.load(path)) return false;
  return ini.set(section, key, value) && ini.save(path);
}

bool IsReadOnlyFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    // Read-only when no write bit is set or the process may not write it.
    return (st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
  }
  if (errno != ENOENT) return false;  // nothing known: the write itself will tell
  const size_t slash = path.rfind('/');
  // A missing file is judged by its folder: "settings.ini" uses ".", "/a/b.ini" uses "/a/". A
  // folder that does not exist yet counts as writable.
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  return ::stat(folder.c_str(), &st) == 0 && ::access(folder.c_str(), W_OK) != 0;
}

bool WriteFileAtomically(const std::string& path, std::string_view contents) {
  if (path.empty() || IsReadOnlyFile(path)) return false;
  std::string target = path;
  struct stat linkSt {};
  // For a symbolic link the resolved target is written, so the rename replaces the linked file
  // rather than the link; if resolving fails the link path is used.
  if (::lstat(path.c_str(), &linkSt) == 0 && S_ISLNK(linkSt.st_mode)) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (resolved) target = resolved.get();
  }
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  // The temporary file sits beside the target so the rename stays within one file system:
  // "/a/b.ini" gives "/a/.b.ini.XXXXXX", whose X's mkstemp replaces.
  std::string temp = (slash == std::string::npos ? std::string() : folder) + "." + base + ".XXXXXX";

  UniqueFd fd(::mkstemp(temp.data()));
  if (fd.get() < 0) return false;
  struct stat st {};
  // The target's permission bits are kept; a new file gets 0644 instead of mkstemp's own mode.
  const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  bool ok = ::fchmod(fd.get(), mode) == 0 && WriteAll(fd.get(), contents) && ::fsync(fd.get()) == 0;
  ok = fd.close() && ok;
  if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
  // Any failure removes the temporary file and leaves the target as it was.
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());  // the rename itself reaches the disk
  return true;
}

}  // namespace qm
