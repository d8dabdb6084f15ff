#include "product_info.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace pressmark::gui {

QUrl ProductHomePage() {
    const QString setting = QString::fromUtf8(PRESSMARK_HOME_PAGE);
    if (QDir::isAbsolutePath(setting)) return QUrl::fromLocalFile(setting);
    if (const QUrl url(setting); !url.scheme().isEmpty()) return url;
    // The program lives in <prefix>/bin; its documentation under <prefix>.
    const QString installed = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../") +
                                              setting);
    // A program of the build tree has no installation around it.
    const QString buildTree = QDir::cleanPath(QStringLiteral(PRESSMARK_BUILD_DIR)) + u'/';
    if (!QFileInfo::exists(installed) && (QCoreApplication::applicationDirPath() + u'/').startsWith(buildTree))
        return QUrl::fromLocalFile(QStringLiteral(PRESSMARK_SOURCE_README));
    return QUrl::fromLocalFile(installed);
}

}  // namespace pressmark::gui
