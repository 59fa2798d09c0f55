#pragma once
// What the main window's open-file dialog needs beyond Qt's own QFileDialog.
class QFileDialog;

// Ties the name field's suggestion list to the dialog: it is hidden when the
// dialog goes and never comes up while the dialog is hidden.
void Keep_Suggestions_With(QFileDialog *dialog);
