#pragma once
// The product's facts shown by the help menu, the About box and the splash.
#include <QString>
#include <QUrl>

namespace pressmark::gui {

inline const QString kProductName = QStringLiteral("Pressmark");
inline const QString kProductVersionText = QStringLiteral("Version: 2.1");

// The product's home page, opened by "Help", "Home Page" and the About box
// link: the build's PRESSMARK_HOME_PAGE. An address with a scheme is used as
// it stands; a path is a file of the installation, relative to the folder
// above the program's own (the install prefix), or the source tree's README
// for a program started from the build tree.
QUrl ProductHomePage();

}  // namespace pressmark::gui
