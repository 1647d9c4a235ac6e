#include "scanmain.h"

#include <QMdiArea>

TfrmScanMain::TfrmScanMain(QWidget *parent)
    : QMainWindow(parent)
    , m_mdiArea(new QMdiArea(this))
{
    setObjectName(QStringLiteral("frmScanMain"));
    setWindowTitle(QStringLiteral("Velmora"));
    resize(1098, 608);
    m_mdiArea->setObjectName(QStringLiteral("mdiArea"));
    setCentralWidget(m_mdiArea);
    m_host.mainWindow = this;
    m_host.mdiArea = m_mdiArea;
}
