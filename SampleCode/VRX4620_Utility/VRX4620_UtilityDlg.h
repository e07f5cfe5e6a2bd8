// The main window: the five pages on a tab control, the status line, "Load
// Default" and "Save". It connects the library when it starts and
// disconnects it when it is destroyed.
#pragma once

#include <QDialog>

#include <array>

#include "DialogConfigTab1.h"
#include "DialogConfigTab2.h"
#include "DialogConfigTab3.h"
#include "DialogConfigTab4.h"
#include "DialogConfigTab5.h"

class QLineEdit;
class TabControl;

class CVRX4620_UtilityDlg : public QDialog {
    Q_OBJECT
public:
    explicit CVRX4620_UtilityDlg(QWidget* parent = nullptr);
    // Disconnects the library, before the pages go.
    ~CVRX4620_UtilityDlg() override;

    // Creates the pages, connects the library and starts the System page's
    // load. A failed connect is reported in a message box before it returns.
    void OnInitDialog();
    // OnInitDialog(), then runs the window until it is closed.
    int DoModal();

    void SetStatusLine(const QString& text);
    QString StatusLine() const;

    CDialogConfigTab5& EventPage() { return m_page5; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreatePages();
    void PutPagesInTabOrder();
    QRect PageRect() const;
    void ShowVersionLine();
    void OnSelChangeTab();
    void OnLoadDefault();
    void OnSave();
    void ShowAboutBox();
    // The page of tabs 0 to 3 that loads in stages, or null for tab 4.
    CConfigPage* StagedPage(int tab);

    TabControl* m_tab = nullptr;
    QLineEdit* m_status = nullptr;
    CDialogConfigTab1 m_page1;
    CDialogConfigTab2 m_page2;
    CDialogConfigTab3 m_page3;
    CDialogConfigTab4 m_page4;
    CDialogConfigTab5 m_page5;
    std::array<QWidget*, 5> m_pages{};
    std::array<QWidget*, 3> m_after_pages{};  // the status line and the two buttons
};
