// settings.ini store with the behaviour of the Windows private-profile functions: sections
// and keys match without regard to case, a write touches only its own key, and everything
// else in the file (comments, unknown sections and keys, blank lines) survives a save.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

class IniFile {
 public:
  // Reads the file. A missing file gives an empty document and counts as success; false
  // means the file exists but could not be read (saving over it would lose its content).
  bool load(const std::string& path);
  // The file's bytes. A UTF-8 byte-order mark (as some Windows editors write one) is
  // skipped, and UTF-16 with its mark is read as the same text; a save writes UTF-8
  // without a mark.
  void parse(std::string_view bytes);

  // The value of the first matching key in the first matching section, trimmed and with
  // one pair of surrounding quotes removed; nullopt when the section or key is missing.
  std::optional<std::string> get(std::string_view section, std::string_view key) const;
  // Missing key, or a value without leading digits: the default.
  int32_t getInt(std::string_view section, std::string_view key, int32_t defaultValue) const;
  std::string getString(std::string_view section, std::string_view key,
                        const std::string& defaultValue) const;

  // Replaces the key's value in place, or appends the key to its section, or appends the
  // section with the key at the end. False (and nothing changed) for a value with a line
  // break, which could not be read back as one value.
  bool set(std::string_view section, std::string_view key, std::string_view value);

  std::string text() const;
  // Writes the whole document atomically over path.
  bool save(const std::string& path) const;

 private:
  void endLastLine();

  std::vector<std::string> lines_;  // without '\n'; a line of a CRLF file keeps its '\r'
  bool crlf_ = false;
  bool finalNewline_ = true;
};

// Reads an integer the way the private-profile reader does: blanks skipped, an optional
// sign, then the leading digits. No digits at all gives the default; values beyond the
// 32-bit range saturate.
int32_t ParseProfileInt(std::string_view text, int32_t defaultValue);

// One-call helpers in the manner of GetPrivateProfileInt / GetPrivateProfileString /
// WritePrivateProfileString.
int32_t ReadProfileInt(const std::string& path, std::string_view section, std::string_view key,
                       int32_t defaultValue);
std::string ReadProfileString(const std::string& path, std::string_view section,
                              std::string_view key, const std::string& defaultValue);
bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value);

// True when the file at path may not be replaced: it has no write permission bit at all
// (a file made read-only on purpose, which counts even for root, whom access() lets write
// anything) or this process may not write it. A file that does not exist yet is read-only
// when its existing folder may not be written.
bool IsReadOnlyFile(const std::string& path);

// Writes contents into a temporary file in path's folder and renames it over path, so a
// crash or a full disk never leaves a truncated file behind. A symbolic link at path is
// followed: its target is replaced, the link stays. A read-only file (IsReadOnlyFile) is
// left as it is and gives false.
bool WriteFileAtomically(const std::string& path, std::string_view contents);

}  // namespace qm
