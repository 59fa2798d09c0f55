#pragma once
// What the main window's open-file dialog needs beyond Qt's own QFileDialog.
#include <QFileDialog>
#include <QString>

namespace ui {

// Qt's file dialog, taking a typed name as the name it is. Qt reads double
// quotes in the name field as a list of names ("a" "b"), so my"x".h would have
// chosen x; here a name with a quote in it is the file of that very name.
class Open_Dialog : public QFileDialog
{
    Q_OBJECT

public:
    using QFileDialog::QFileDialog;

    // Once Qt's own widgets are there (after DontUseNativeDialog): the
    // suggestion list tied to the dialog, and Open enabled for a name with a
    // quote, which Qt's list reading would refuse.
    void setUp();

    // The path chosen when the dialog was last accepted: the typed name taken
    // as it is, else Qt's first selected file; empty before that.
    [[nodiscard]] QString chosenPath() const { return chosen_; }

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Room for the name, the size, the type and the date at the dialog's first size.
    void sizeColumns();
    // The file patterns of the first file type, the one both callers choose.
    [[nodiscard]] QStringList firstPatterns() const;

    QString chosen_;
    bool sized_ = false;
};

} // namespace ui
