/*
 * Provides the window frame that the scanning stations derive from: a form of editors, a read-only
 * log grid and a red row counter. Derived classes add their boxes and log columns, then call
 * startLog, which creates the data set from the fields registered so far. Enter in a scan box
 * reaches the window's handler through an event filter, with the text trimmed and the call run
 * under a guard. Handlers record a success with logRow and show a refusal with stop.
 */
#include "station.h"

#include "projectfun.h"

#include "dataset/dataset.h"
#include "dataset/guard.h"
#include "db/connection.h"
#include "grid/grid.h"
#include "ui/messages.h"

#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QVBoxLayout>

namespace yarvik {

namespace {

// Enter in a scan box, whatever else the box does with keys.
class EnterFilter : public QObject
{
public:
    EnterFilter(QLineEdit *box, std::function<void()> onEnter)
        : QObject(box)
        , m_onEnter(std::move(onEnter))
    {
        box->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                m_onEnter();
                // Consuming the key keeps it from QLineEdit and the parent window, so
                // returnPressed is not emitted for these boxes.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onEnter;
};

} // namespace

void closeWithF12(QWidget *window)
{
    auto *exit = new QShortcut(QKeySequence(Qt::Key_F12), window);
    exit->setObjectName(QStringLiteral("scExit"));
    // Limits the key to the window that holds the focus. With Qt's default window-wide context,
    // several MDI children in one main window would make F12 ambiguous, and none would close.
    exit->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(exit, &QShortcut::activated, window, &QWidget::close);
}

TfrmStation::TfrmStation(const QString &formName, const QString &caption, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(formName);
    setWindowTitle(caption);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(760, 480);
    closeWithF12(this);
    m_body = new QVBoxLayout(this);
    m_form = new QFormLayout;
    m_body->addLayout(m_form);

    CDS_Log = new vds::DataSet(this);
    CDS_Log->setObjectName(QStringLiteral("CDS_Log"));
    DBGrid_Log = new vgrid::Grid(this);
    DBGrid_Log->setObjectName(QStringLiteral("DBGrid_Log"));
    DBGrid_Log->setEditable(false);
    m_body->addWidget(DBGrid_Log, 1);
    lbCount = new QLabel(QStringLiteral("本次记录数：0"), this);
    lbCount->setObjectName(QStringLiteral("lbCount"));
    lbCount->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    m_body->addWidget(lbCount);
}

QSize TfrmStation::sizeHint() const
{
    return {760, 480};
}

void TfrmStation::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Nothing else takes the focus in a new MDI child, and the scanner types into whatever has it.
    if (!m_shown && m_startBox) {
        // Set once, so a window hidden and shown again keeps the focus where the operator left it.
        m_shown = true;
        m_startBox->setFocus();
    }
}

vdb::Connection &TfrmStation::connection() const
{
    if (!ModuleCnn)
        throw vdb::DbError(QStringLiteral("没有数据库连接"));
    return *ModuleCnn;
}

void TfrmStation::addRow(const QString &caption, QWidget *editor)
{
    m_form->addRow(caption, editor);
}

QLineEdit *TfrmStation::addScanBox(const QString &objectName, const QString &caption,
                                   std::function<void(const QString &)> onEnter)
{
    auto *box = new QLineEdit(this);
    box->setObjectName(objectName);
    QFont f = box->font();
    f.setPointSizeF(f.pointSizeF() * 1.3);
    box->setFont(f);
    addRow(caption, box);
    // The first box added becomes the start box; a later setStartBox replaces it, which matters
    // only until the window is first shown.
    if (!m_startBox)
        m_startBox = box;
    new EnterFilter(box, [this, box, onEnter] {
        const QString text = box->text().trimmed();
        vds::runGuarded(this, [&] { onEnter(text); });
    });
    return box;
}

void TfrmStation::addLogColumn(const QString &field, const QString &caption, int width, bool integer)
{
    CDS_Log->addField(field, integer ? vds::FieldType::Integer : vds::FieldType::String, integer ? 0 : 50);
    CDS_Log->setFieldCaption(field, caption); // the grid's header shows it
    DBGrid_Log->addColumn(QStringLiteral("col_") + field, field, caption, width);
    // The order of these calls fixes the order of the values that logRow expects.
    m_logFields.append(field);
}

void TfrmStation::startLog()
{
    CDS_Log->createDataSet();
    DBGrid_Log->setDataSet(CDS_Log);
}

void TfrmStation::logRow(const QVariantList &values)
{
    CDS_Log->append();
    // Values pair with columns by position and the shorter list ends the loop: with columns
    // ProductCode and IndexId, {code, 3} stores 3 in IndexId, and a third value would be ignored.
    for (int i = 0; i < m_logFields.size() && i < values.size(); ++i)
        CDS_Log->setValue(m_logFields.at(i), values.at(i));
    CDS_Log->post();
    lbCount->setText(QStringLiteral("本次记录数：%1").arg(CDS_Log->fetchedCount()));
}

void TfrmStation::clearLog()
{
    CDS_Log->createDataSet();
    lbCount->setText(QStringLiteral("本次记录数：0"));
}

void TfrmStation::stop(const QString &text)
{
    vui::Messages::stop(this, text, HostMainCaption());
}

void TfrmStation::information(const QString &text)
{
    vui::Messages::information(this, text, HostMainCaption());
}

} // namespace yarvik
