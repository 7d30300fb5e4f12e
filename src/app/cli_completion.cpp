/*
 * Builds the bash and zsh completion scripts for quillmarsh-cli from CliOptionTable, so they offer
 * the options, choices and file filters the table defines. The bash script is a fixed template
 * whose @EXTENSIONS@, @CASES@ and @OPTIONS@ markers are filled with text built per option. The zsh
 * script is assembled line by line as _arguments specs. Both use ChoiceWords and
 * ExtensionAlternation. ShellQuoted wraps anything placed between single quotes, and ZshEscaped
 * anything that _arguments parses.
 */
#include <string_view>

#include "app/cli_docs.h"
#include "app/cli_options.h"

namespace qm {
namespace {

// The option's fixed choices, else the values it suggests.
std::string ChoiceWords(const CliOption& o) {
  // Choices come before suggestions, separated by spaces. An option with neither yields an empty
  // string, which both generators read as having no word list.
  std::string words;
  for (const CliChoice& c : o.choices) {
    if (!words.empty()) words += ' ';
    words += c.name;
  }
  for (const char* suggestion : o.suggestions) {
    if (!words.empty()) words += ' ';
    words += suggestion;
  }
  return words;
}

// "avi|asf|...": the extensions as a bash or zsh alternation.
std::string ExtensionAlternation() {
  // Relies on single spaces between the extensions: "avi asf mpg" becomes "avi|asf|mpg".
  std::string list(kVideoExtensions);
  for (char& c : list) {
    if (c == ' ') c = '|';
  }
  return list;
}

// Text inside single quotes of a shell script.
std::string ShellQuoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // Each quote closes the string, adds an escaped quote and reopens it, so it's becomes
    // 'it'\''s'.
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Text inside an _arguments spec: its brackets and colons are syntax there.
std::string ZshEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    // A choice such as 4:3 becomes 4\:3, and a backslash is doubled.
    if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The parts of the bash script that do not depend on the table.
constexpr std::string_view kBashHelpers = R"sh(
# Offers the words matching the value typed so far; a value with a colon (4:3) is
# completed after the colon, where bash splits the word.
_quillmarsh_cli_words() {
  local w
  for w in $1; do
    [[ $w == "$cur"* ]] || continue
    [[ $cur == *:* && $COMP_WORDBREAKS == *:* ]] && w=${w#"${cur%:*}:"}
    COMPREPLY+=("$w")
  done
}

# The path being typed (my\ clip, 'my clip) made plain for compgen; with -o filenames
# bash quotes the replies again.
_quillmarsh_cli_plain() {
  cur=$raw
  [[ $cur == [\'\"]* ]] && cur=${cur:1}
  cur=${cur//\\/}
  compopt -o filenames 2>/dev/null
}

_quillmarsh_cli_folders() {
  _quillmarsh_cli_plain
  local IFS=$'\n'
  COMPREPLY+=($(compgen -d -- "$cur"))
}

_quillmarsh_cli_any_files() {
  _quillmarsh_cli_plain
  local IFS=$'\n'
  COMPREPLY+=($(compgen -f -- "$cur"))
}

# Video files, by their ending in any case, and folders to reach them.
_quillmarsh_cli_files() {
  _quillmarsh_cli_plain
  local f
  while IFS= read -r f; do
    [[ -d $f || ${f,,} == *.@(@EXTENSIONS@) ]] && COMPREPLY+=("$f")
  done < <(compgen -f -- "$cur")
}

_quillmarsh_cli() {
  COMPREPLY=()
  # Words as typed, without bash's splits at '=' and ':' (read joins "my\ clip" into one);
  # raw is bash's own word, quotes and all.
  local line=${COMP_LINE:0:COMP_POINT} raw=${COMP_WORDS[COMP_CWORD]} cur prev i
  local -a words
  read -a words <<<"$line"
  if [[ $line == *[[:space:]] ]]; then
    cur=
    raw=
  else
    cur=${words[-1]}
    unset 'words[-1]'
  fi
  prev=${words[-1]}
  for ((i = 1; i < ${#words[@]}; i++)); do
    [[ ${words[i]} == -- ]] && { _quillmarsh_cli_files; return; }
  done
  if [[ $cur == --*=* ]]; then
    prev=${cur%%=*}
    cur=${cur#*=}
    raw=$cur
  fi
  case $prev in
@CASES@  esac
  if [[ $cur == -* ]]; then
    _quillmarsh_cli_words '@OPTIONS@'
    return
  fi
  _quillmarsh_cli_files
}
complete -F _quillmarsh_cli quillmarsh-cli
)sh";

// Replaces the one @NAME@ in text.
void Fill(std::string& text, std::string_view name, const std::string& value) {
  // Only the first occurrence is replaced, and each marker appears once in kBashHelpers. A marker
  // that is not found leaves the text unchanged.
  const size_t at = text.find(name);
  if (at != std::string::npos) text.replace(at, name.size(), value);
}

}  // namespace

std::string CliBashCompletion() {
  std::string optionWords;
  std::string cases;
  for (const CliOption& o : CliOptionTable()) {
    // Every name and alias goes into the word list that is offered when the word being typed
    // starts with a hyphen.
    optionWords += std::string(optionWords.empty() ? "" : " ") + std::string(o.name);
    if (!o.alias.empty()) optionWords += ' ' + std::string(o.alias);
    if (!o.takesValue) continue;
    // Each value-taking option gets a case arm that ends in return. A value with no choices and no
    // completion kind therefore gets no candidates, rather than options or video files.
    cases += "    " + std::string(o.name) + ")";
    if (!ChoiceWords(o).empty()) {
      cases += " _quillmarsh_cli_words " + ShellQuoted(ChoiceWords(o)) + ";";
    }
    if (o.completion == CliCompletion::Folders) cases += " _quillmarsh_cli_folders;";
    if (o.completion == CliCompletion::Files) cases += " _quillmarsh_cli_any_files;";
    cases += " return ;;\n";
  }
  std::string script(kBashHelpers);
  Fill(script, "@EXTENSIONS@", ExtensionAlternation());
  Fill(script, "@CASES@", cases);
  Fill(script, "@OPTIONS@", optionWords);
  return "# bash completion for quillmarsh-cli, written from its option table -*- shell-script "
         "-*-\n" +
         script;
}

std::string CliZshCompletion() {
  std::string specs;
  for (const CliOption& o : CliOptionTable()) {
    std::string help(1, '[');  // appended: GCC 12 misreads "[" + string as an overlapping copy
    help += ZshEscaped(o.help);
    help += ']';
    std::string spec;
    // An aliased option takes the exclusive pair form '(-h --help)'{-h,--help}'[help]', so either
    // spelling is offered once, with no value action.
    if (!o.alias.empty()) {
      spec = "'(" + std::string(o.alias) + " " + std::string(o.name) + ")'{" +
             std::string(o.alias) + "," + std::string(o.name) + "}" + ShellQuoted(help);
    } else if (!o.takesValue) {
      spec = ShellQuoted(std::string(o.name) + help);
    } else {
      // A single space is an empty action. Choices give a (word word) list, and a Folders or Files
      // kind replaces it with _files -/ or _files.
      std::string action = " ";
      if (!ChoiceWords(o).empty()) action = "(" + ZshEscaped(ChoiceWords(o)) + ")";
      if (o.completion == CliCompletion::Folders) action = "_files -/";
      if (o.completion == CliCompletion::Files) action = "_files";
      spec = ShellQuoted(std::string(o.name) + "=" + help + ":" + ZshEscaped(CliValueText(o)) +
                         ":" + action);
    }
    specs += "  " + spec + " \\\n";
  }
  // -S makes -- end the options. The final spec offers any remaining argument as a file whose
  // extension matches in any case, (#i), with (-.) limiting matches to regular files and following
  // symlinks.
  return "#compdef quillmarsh-cli\n"
         "# zsh completion for quillmarsh-cli, written from its option table.\n"
         "\n"
         "_arguments -S \\\n" +
         specs + "  '*:video file:_files -g \"*.(#i)(" + ExtensionAlternation() + ")(-.)\"'\n";
}

}  // namespace qm
