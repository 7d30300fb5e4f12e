// --help and --version, laid out from the option table.
#include <string_view>

#include "app/cli_options.h"

#ifndef QM_VERSION
#error "QM_VERSION comes from project(VERSION) in CMakeLists.txt"
#endif

namespace qm {
namespace {

constexpr size_t kHelpColumn = 31;  // where the explanations start
constexpr size_t kLineWidth = 79;

// Appends text wrapped at kLineWidth, continuation lines indented by indent; the first
// line continues whatever is already on the last line of out.
void AppendWrapped(std::string& out, std::string_view text, size_t indent) {
  size_t lineStart = out.rfind('\n') + 1;  // npos + 1 == 0
  bool lineHasWords = false;
  while (!text.empty()) {
    const size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    if (lineHasWords && out.size() - lineStart + 1 + word.size() > kLineWidth) {
      out += '\n';
      lineStart = out.size();
      out.append(indent, ' ');
      lineHasWords = false;
    }
    if (lineHasWords) out += ' ';
    out += word;
    lineHasWords = true;
  }
  out += '\n';
}

}  // namespace

std::string CliUsageText() {
  std::string text = "Usage: quillmarsh-cli [options] FILE...\n";
  text += std::string(kCliSummary) + '\n' + std::string(kCliOverrideNote) + "\n\n";
  bool first = true;
  CliGroup group{};
  for (const CliOption& o : CliOptionTable()) {
    if (first || o.group != group) text += std::string(CliGroupName(o.group)) + ":\n";
    first = false;
    group = o.group;
    std::string label = "  ";
    if (!o.alias.empty()) label += std::string(o.alias) + ", ";
    label += o.name;
    if (o.takesValue) label += ' ' + CliValueText(o);
    text += label;
    if (label.size() + 1 > kHelpColumn) {
      text += '\n';
      text.append(kHelpColumn, ' ');
    } else {
      text.append(kHelpColumn - label.size(), ' ');
    }
    AppendWrapped(text, o.help, kHelpColumn);
  }
  text += '\n';
  AppendWrapped(text, kCliSettingsNote, 0);
  return text;
}

std::string CliVersionText() {
  return "quillmarsh-cli " QM_VERSION "\n";
}

}  // namespace qm
