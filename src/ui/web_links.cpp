/*
 * Resolves the three addresses the window opens. Homepage and support take the environment
 * variable when it is non-empty, else the build define, and give an empty QUrl when the result is
 * invalid. Help tries its variable, then help.html beside the executable, then the relative share
 * path, and finally the compiled-in install path, returned even if absent.
 */
#include "ui/web_links.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// No address by default: pages that do not exist are not linked to.
#ifndef QM_HOMEPAGE_URL
#define QM_HOMEPAGE_URL ""
#endif
#ifndef QM_SUPPORT_URL
#define QM_SUPPORT_URL ""
#endif
#ifndef QM_HELP_INSTALL_PATH
#define QM_HELP_INSTALL_PATH "/usr/local/share/quillmarsh/help.html"
#endif

namespace qm {
namespace {

QUrl FromEnvironment(const char* name, const char* fallback) {
  const QString value = qEnvironmentVariable(name);
  const QUrl url(value.isEmpty() ? QString::fromUtf8(fallback) : value);
  return url.isValid() ? url : QUrl();
}

}  // namespace

QUrl HomepageUrl() {
  return FromEnvironment("QUILLMARSH_HOMEPAGE_URL", QM_HOMEPAGE_URL);
}

QUrl SupportUrl() {
  return FromEnvironment("QUILLMARSH_SUPPORT_URL", QM_SUPPORT_URL);
}

QUrl HelpUrl() {
  const QString configured = qEnvironmentVariable("QUILLMARSH_HELP_URL");
  // fromUserInput turns a bare path or host name into a file or web URL.
  if (!configured.isEmpty()) return QUrl::fromUserInput(configured);
  const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath("help.html");
  if (QFileInfo::exists(beside)) return QUrl::fromLocalFile(beside);
  // Installed layout: <prefix>/bin/quillmarsh and <prefix>/share/quillmarsh/help.html.
  const QString relative =
      QDir(QCoreApplication::applicationDirPath()).filePath("../share/quillmarsh/help.html");
  if (QFileInfo::exists(relative))
    return QUrl::fromLocalFile(QFileInfo(relative).canonicalFilePath());
  return QUrl::fromLocalFile(QString::fromUtf8(QM_HELP_INSTALL_PATH));
}

}  // namespace qm
