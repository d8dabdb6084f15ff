// The main window as it is drawn: on the X server when there is one (CI
// starts Xvfb), offscreen otherwise. Its layout gives every text the room
// its font needs, at the default size and with a larger font, and gives the
// job list what the window grows by.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "frm_form.h"
#include "scripted_services.h"

using namespace pressmark::gui;
using pressmark::gui::testing::TScript;

class TMainWindowLayoutTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QFont defaultFont_;

    // Every label and button shows its whole text (with a button's icon and
    // a little margin) and lies inside the window.
    static void verifyNothingIsCut(QWidget& window) {
        int texts = 0;
        for (QLabel* label : window.findChildren<QLabel*>()) {
            if (label->text().isEmpty() || label->window() != &window || !label->isVisibleTo(&window)) continue;
            ++texts;
            const int needed = QFontMetrics(label->font()).horizontalAdvance(label->text());
            const int given = label->contentsRect().width();
            QVERIFY2(needed <= given, qPrintable(QStringLiteral("%1: \"%2\" needs %3 pixels, has %4")
                                                     .arg(label->objectName(), label->text())
                                                     .arg(needed)
                                                     .arg(given)));
            QVERIFY2(window.rect().contains(label->geometry()),
                     qPrintable(label->objectName() + QStringLiteral(" reaches outside the window")));
        }
        QCOMPARE(texts, 5);  // Formate, Size, Compression, Destination, Links
        for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
            if (button->text().isEmpty() || button->window() != &window || !button->isVisibleTo(&window)) continue;
            const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
            const int needed = QFontMetrics(button->font()).horizontalAdvance(QString(button->text()).remove(u'&')) +
                               icon + 8;
            QVERIFY2(
                needed <= button->width(),
                qPrintable(
                    QStringLiteral("%1 is %2 wide, needs %3").arg(button->text()).arg(button->width()).arg(needed)));
            QVERIFY2(window.rect().contains(button->geometry()),
                     qPrintable(button->text() + QStringLiteral(" reaches outside the window")));
        }
    }

private slots:
    void init() { QApplication::setFont(defaultFont_); }
    void cleanup() { QApplication::setFont(defaultFont_); }

    void labelsFitAtTheDefaultSize() {
        TScript script;
        TfrmForm form(script.Services(), dir_.filePath(QStringLiteral("a.ini")));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.size(), TfrmForm::DefaultSize);
        verifyNothingIsCut(form);
    }

    // At one and a half times the font size the window grows as its texts need.
    void labelsFitWithALargerFont() {
        QFont large = defaultFont_;
        large.setPointSizeF(defaultFont_.pointSizeF() * 1.5);
        QApplication::setFont(large);
        TScript script;
        TfrmForm form(script.Services(), dir_.filePath(QStringLiteral("b.ini")));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        verifyNothingIsCut(form);
    }

    // At twice the default size the job list has the room, the choices keep theirs.
    void theJobListTakesTheRoom() {
        TScript script;
        TfrmForm form(script.Services(), dir_.filePath(QStringLiteral("c.ini")));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* list = form.findChild<QTreeWidget*>(QStringLiteral("ListView"));
        auto* paper = form.findChild<QComboBox*>(QStringLiteral("sizeComboBox"));
        const QSize listBefore = list->size(), paperBefore = paper->size();
        form.resize(TfrmForm::DefaultSize * 2);
        QTRY_COMPARE(form.size(), TfrmForm::DefaultSize * 2);
        QTRY_VERIFY(list->width() >= listBefore.width() + TfrmForm::DefaultSize.width() - 4);
        QVERIFY(list->height() >= listBefore.height() + TfrmForm::DefaultSize.height() - 4);
        QCOMPARE(paper->size(), paperBefore);
        verifyNothingIsCut(form);
        // The picture over the empty list is drawn again for its new size.
        auto* panel = form.findChild<QFrame*>(QStringLiteral("Panel"));
        auto* picture = panel->findChild<QLabel*>(QStringLiteral("PanelImage"));
        QCOMPARE(panel->geometry(), list->geometry());
        QCOMPARE(picture->geometry(), panel->contentsRect());
        QCOMPARE(picture->pixmap().deviceIndependentSize().toSize(), panel->contentsRect().size());
    }

public:
    TMainWindowLayoutTest() : defaultFont_(QApplication::font()) {}
};

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TMainWindowLayoutTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "main_window_layout_test.moc"
