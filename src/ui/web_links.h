// The addresses the window opens: product page, support page and the help page. Each can
// be changed without rebuilding through an environment variable.
#pragma once

#include <QUrl>

namespace qm {

// $QUILLMARSH_HOMEPAGE_URL, else the build's (-DQM_HOMEPAGE_URL); empty when neither
// names one, and then nothing links to it.
QUrl HomepageUrl();
// $QUILLMARSH_SUPPORT_URL, else the build's (-DQM_SUPPORT_URL); empty when none.
QUrl SupportUrl();
// $QUILLMARSH_HELP_URL, else help.html beside the executable, else the installed copy.
QUrl HelpUrl();

}  // namespace qm
