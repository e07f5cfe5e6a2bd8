#include "AboutDlg.h"

#include <QPushButton>

#include "dialog_builder.h"
#include "dialog_templates.h"
#include "resource.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    const DialogControls controls = BuildDialog(*this, FindDialogTemplate(IDD_ABOUTBOX));
    setFixedSize(size());
    connect(controls.Get<QPushButton>(IDOK), &QPushButton::clicked, this, &QDialog::accept);
}
