#pragma once

#include "ui/hostcontext.h"

#include <QMainWindow>

class QMdiArea;

// The main window: the MDI parent of every module window. Created hidden before the login, shown after it.
class TfrmScanMain : public QMainWindow
{
    Q_OBJECT

public:
    explicit TfrmScanMain(QWidget *parent = nullptr);

    QMdiArea *mdiArea() const { return m_mdiArea; }
    // What the module entries receive in place of the application and screen objects.
    vui::HostContext *hostContext() { return &m_host; }

private:
    QMdiArea *m_mdiArea;
    vui::HostContext m_host;
};
