// The About box as it is drawn: on the X server when there is one (CI starts
// Xvfb), offscreen otherwise. Every label must show its whole text: the
// width its text needs in the label's font is at most the width the label is
// given, and the label lies inside the box.
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QTest>
#include <QTextDocument>

#include "about_form.h"
#include "product_info.h"

using namespace pressmark::gui;

class TAboutFormTest : public QObject {
    Q_OBJECT

private slots:
    void everyLabelShowsItsWholeText() {
        TaboutForm about(nullptr, {});
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QVERIFY(about.width() >= 320 && about.height() >= 200);

        int texts = 0;
        for (QLabel* label : about.findChildren<QLabel*>()) {
            if (label->text().isEmpty()) continue;  // the icon
            ++texts;
            QString shown = label->text();
            if (label->textFormat() == Qt::RichText) {
                QTextDocument document;
                document.setHtml(shown);
                shown = document.toPlainText();
            }
            const int needed = QFontMetrics(label->font()).horizontalAdvance(shown);
            const int given = label->contentsRect().width();
            QVERIFY2(needed <= given, qPrintable(QStringLiteral("%1: \"%2\" needs %3 pixels, has %4")
                                                     .arg(label->objectName(), shown)
                                                     .arg(needed)
                                                     .arg(given)));
            QVERIFY2(about.rect().contains(label->geometry()),
                     qPrintable(label->objectName() + QStringLiteral(" reaches outside the box")));
        }
        QVERIFY(texts >= 5);  // product, version, maker, contact, link
    }

    void theLinkIsTheHomePage() {
        QList<QUrl> opened;
        TaboutForm about(nullptr, [&](const QUrl& url) { opened << url; });
        auto* link = about.findChild<QLabel*>(QStringLiteral("linkLabel"));
        QVERIFY(link);
        emit link->linkActivated(link->text().section(u'"', 1, 1));
        QCOMPARE(opened, QList<QUrl>{ProductHomePage()});
    }
};

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TAboutFormTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "about_form_test.moc"
