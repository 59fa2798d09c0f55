// What the open window does with a file a later start hands over, in-process
// on the offscreen platform: loaded as "..." loads one, but never while a
// dialog or menu of the window is open, where it would change the text under
// a question the user is answering.
#include "Hand_Over.h"
#include "Handed_File.h"
#include "Memo.h"
#include "Test_Support.h"
#include "conv_html.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

using app::Hand_Over_Listener;
using ui::TForm1;
using ui::TMemo;

class tst_Handed_File : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void waitsForOpenDialog_data();
    void waitsForOpenDialog();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<TForm1> form_;
};

void tst_Handed_File::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    usePrivateHome(*dir_);
    QVERIFY(QDir().mkpath(dir_->filePath(u"prog"_s)));
    form_ = std::make_unique<TForm1>(dir_->filePath(u"prog/"_s));
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void tst_Handed_File::cleanup()
{
    form_.reset();
    dir_.reset();
}

void tst_Handed_File::waitsForOpenDialog_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("message box") << u"box"_s;
    QTest::newRow("context menu") << u"menu"_s;
}

void tst_Handed_File::waitsForOpenDialog()
{
    QFETCH(QString, kind);
    // The signal alone: the socket's side is tested with real processes.
    Hand_Over_Listener listener{QString()};
    app::openHandedFiles(listener, *form_);
    const QString page = dir_->filePath(u"page.html"_s);
    writeBytes(page, "<p>x</p>\n");
    auto *path = findControl<QLineEdit>(form_.get(), u"Ed_newbaza"_s);
    const QString before = path->text();

    QMessageBox box(QMessageBox::Question, u"Verlinta"_s, u"?"_s, QMessageBox::Ok, form_.get());
    QMenu menu(form_.get());
    menu.addAction(u"x"_s);
    bool heldBack = false;
    QTimer::singleShot(100, this, [&] {
        emit listener.fileHandedOver(page);
        QTest::qWait(800);
        heldBack = path->text() == before
                   && findControl<TMemo>(form_.get(), u"Mem_log"_s)->wholeText().isEmpty();
        if (kind == u"box")
            box.done(QMessageBox::Ok);
        else
            menu.close();
    });
    if (kind == u"box")
        box.exec();
    else
        menu.exec(form_->mapToGlobal(QPoint(10, 10)));
    QVERIFY(heldBack);
    QTRY_COMPARE(path->text(), page);
    QCOMPARE(findControl<TMemo>(form_.get(), u"Mem_log"_s)->wholeText(), u"<p>x</p>\r\n"_s);
}

QTEST_MAIN(tst_Handed_File)
#include "tst_handed_file.moc"
