#pragma once

class QString;
class QWidget;

// A modal message box owned by `owner`, with the application's name as its
// caption and an OK button; returns when the user has dismissed it.
void ShowMessageBox(QWidget* owner, const QString& text);
