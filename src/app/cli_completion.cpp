#include <string_view>

#include "app/cli_docs.h"
#include "app/cli_options.h"

namespace qm {
namespace {

std::string ChoiceWords(const CliOption& o) {
  std::string words;
  for (const CliChoice& c : o.choices) {
    if (!words.empty()) words += ' ';
    words += c.name;
  }
  return words;
}

// "avi|asf|...": the extensions as a bash or zsh alternation.
std::string ExtensionAlternation() {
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
    if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string CliBashCompletion() {
  std::string optionWords;
  std::string cases;
  for (const CliOption& o : CliOptionTable()) {
    optionWords += std::string(optionWords.empty() ? "" : " ") + std::string(o.name);
    if (!o.alias.empty()) optionWords += ' ' + std::string(o.alias);
    if (!o.takesValue) continue;
    cases += "    " + std::string(o.name) + ")";
    if (!o.choices.empty()) cases += " _quillmarsh_cli_words " + ShellQuoted(ChoiceWords(o)) + ";";
    if (o.completion == CliCompletion::kFolders) cases += " _quillmarsh_cli_folders;";
    if (o.completion == CliCompletion::kFiles) cases += " _quillmarsh_cli_files;";
    cases += " return ;;\n";
  }
  return "# bash completion for quillmarsh-cli, written from its option table -*- shell-script "
         "-*-\n"
         "\n"
         "# Offers the words matching the value typed so far; a value with a colon (4:3) is\n"
         "# completed after the colon, where bash splits the word.\n"
         "_quillmarsh_cli_words() {\n"
         "  local w\n"
         "  for w in $1; do\n"
         "    [[ $w == \"$cur\"* ]] || continue\n"
         "    [[ $cur == *:* && $COMP_WORDBREAKS == *:* ]] && w=${w#\"${cur%:*}:\"}\n"
         "    COMPREPLY+=(\"$w\")\n"
         "  done\n"
         "}\n"
         "\n"
         "_quillmarsh_cli_folders() {\n"
         "  compopt -o filenames 2>/dev/null\n"
         "  local IFS=$'\\n'\n"
         "  COMPREPLY+=($(compgen -d -- \"$cur\"))\n"
         "}\n"
         "\n"
         "# Video files, by their ending in any case, and folders to reach them.\n"
         "_quillmarsh_cli_files() {\n"
         "  compopt -o filenames 2>/dev/null\n"
         "  local f\n"
         "  while IFS= read -r f; do\n"
         "    [[ -d $f || ${f,,} == *.@(" +
         ExtensionAlternation() +
         ") ]] && COMPREPLY+=(\"$f\")\n"
         "  done < <(compgen -f -- \"$cur\")\n"
         "}\n"
         "\n"
         "_quillmarsh_cli() {\n"
         "  COMPREPLY=()\n"
         "  # Words as typed, without bash's splits at '=' and ':'.\n"
         "  local line=${COMP_LINE:0:COMP_POINT} cur prev i\n"
         "  local -a words\n"
         "  read -ra words <<<\"$line\"\n"
         "  if [[ $line == *[[:space:]] ]]; then cur=; else cur=${words[-1]}; unset 'words[-1]'; "
         "fi\n"
         "  prev=${words[-1]}\n"
         "  for ((i = 1; i < ${#words[@]}; i++)); do\n"
         "    if [[ ${words[i]} == -- ]]; then cur=${COMP_WORDS[COMP_CWORD]}; "
         "_quillmarsh_cli_files; "
         "return; fi\n"
         "  done\n"
         "  if [[ $cur == --*=* ]]; then\n"
         "    prev=${cur%%=*}\n"
         "    cur=${cur#*=}\n"
         "  fi\n"
         "  case $prev in\n" +
         cases +
         "  esac\n"
         "  if [[ $cur == -* ]]; then\n"
         "    _quillmarsh_cli_words " +
         ShellQuoted(optionWords) +
         "\n"
         "    return\n"
         "  fi\n"
         "  cur=${COMP_WORDS[COMP_CWORD]}\n"
         "  _quillmarsh_cli_files\n"
         "}\n"
         "complete -F _quillmarsh_cli quillmarsh-cli\n";
}

std::string CliZshCompletion() {
  std::string specs;
  for (const CliOption& o : CliOptionTable()) {
    std::string help(1, '[');  // appended: GCC 12 misreads "[" + string as an overlapping copy
    help += ZshEscaped(o.help);
    help += ']';
    std::string spec;
    if (!o.alias.empty()) {
      spec = "'(" + std::string(o.alias) + " " + std::string(o.name) + ")'{" +
             std::string(o.alias) + "," + std::string(o.name) + "}" + ShellQuoted(help);
    } else if (!o.takesValue) {
      spec = ShellQuoted(std::string(o.name) + help);
    } else {
      std::string action = " ";
      if (!o.choices.empty()) action = "(" + ZshEscaped(ChoiceWords(o)) + ")";
      if (o.completion == CliCompletion::kFolders) action = "_files -/";
      if (o.completion == CliCompletion::kFiles) action = "_files";
      spec = ShellQuoted(std::string(o.name) + "=" + help + ":" + ZshEscaped(CliValueText(o)) +
                         ":" + action);
    }
    specs += "  " + spec + " \\\n";
  }
  return "#compdef quillmarsh-cli\n"
         "# zsh completion for quillmarsh-cli, written from its option table.\n"
         "\n"
         "_arguments -S \\\n" +
         specs + "  '*:video file:_files -g \"*.(#i)(" + ExtensionAlternation() + ")(-.)\"'\n";
}

}  // namespace qm
