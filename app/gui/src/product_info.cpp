#include "product_info.h"

#include <QCoreApplication>
#include <QDir>

namespace pressmark::gui {

QUrl ProductHomePage() {
    const QString setting = QString::fromUtf8(PRESSMARK_HOME_PAGE);
    if (QDir::isAbsolutePath(setting)) return QUrl::fromLocalFile(setting);
    if (const QUrl url(setting); !url.scheme().isEmpty()) return url;
    // The program lives in <prefix>/bin; its documentation under <prefix>.
    return QUrl::fromLocalFile(
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../") + setting));
}

}  // namespace pressmark::gui
