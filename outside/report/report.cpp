// The report library's windows. Each opens as an MDI child of the host under the name the host looks for; what they
// report is not kept here yet.

#include "entryshapes.h"
#include "moduleframe.h"

#include "text/gbk.h"

#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <type_traits>

namespace {

// One widget class serves each report entry in this file. The caller supplies the object name, the
// title and an optional text line, so entries differ only in their arguments.
class TfrmReport : public QWidget
{
public:
    // The form name is read as Latin-1 and must stay ASCII, while the caption is decoded as UTF-8
    // because the titles are Chinese.
    TfrmReport(const char *formName, const char *caption, const QString &argument = QString())
    {
        setObjectName(QString::fromLatin1(formName));
        setWindowTitle(QString::fromUtf8(caption));
        // The labels inside take no keyboard focus, so the widget has to accept it itself or
        // keyPressEvent would not see the closing keys.
        setFocusPolicy(Qt::StrongFocus);
        auto *lay = new QVBoxLayout(this);
        // Reads the title back from the window, so setWindowTitle must run first.
        auto *label = new QLabel(QStringLiteral("%1：暂无报表内容。").arg(windowTitle()), this);
        label->setObjectName(QStringLiteral("lbHint"));
        label->setAlignment(Qt::AlignCenter);
        lay->addWidget(label);
        if (!argument.isEmpty()) {
            auto *arg = new QLabel(argument, this);
            arg->setObjectName(QStringLiteral("lbArgument"));
            lay->addWidget(arg);
        }
    }

    QSize sizeHint() const override { return {760, 460}; }

protected:
    // F12, Esc and Ctrl+F4 close it, as they close every other window of the program.
    void keyPressEvent(QKeyEvent *event) override
    {
        // Masks out flags such as the keypad modifier, which would otherwise make the exact
        // comparisons below fail.
        const Qt::KeyboardModifiers mods =
            event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        const bool closes =
            (mods == Qt::NoModifier && (event->key() == Qt::Key_F12 || event->key() == Qt::Key_Escape)) ||
            (mods == Qt::ControlModifier && event->key() == Qt::Key_F4);
        // Other keys go to the base class, which leaves them unaccepted so that the parent can
        // still handle them.
        if (!closes) {
            QWidget::keyPressEvent(event);
            return;
        }
        // Inside an MDI area the frame is closed rather than the widget in it, so no empty frame
        // stays behind.
        if (QWidget *sub = parentWidget(); sub && sub->inherits("QMdiSubWindow"))
            sub->close();
        else
            close();
    }
};

// The factory lambda captures the parameters by reference, so it has to be run before this
// function returns.
void openReport(vui::HostContext *application, vdb::Connection *connection, bool showAsMDIChild, const char *formName,
                const char *caption, const QString &argument = QString())
{
    vframe::openEntryForm(application, connection, showAsMDIChild,
                          [&] { return new TfrmReport(formName, caption, argument); });
}

} // namespace

// Defines one exported entry and checks its signature against S4EntryFn at compile time, so a
// changed parameter list stops the build. The second host argument is accepted but unused.
#define VELMORA_REPORT_ENTRY(entry, form, caption)                                                                     \
    Q_DECL_EXPORT void entry(vui::HostContext *application, vui::HostContext *, vdb::Connection *connection,           \
                             bool showAsMDIChild)                                                                      \
    {                                                                                                                  \
        openReport(application, connection, showAsMDIChild, form, caption);                                            \
    }                                                                                                                  \
    static_assert(std::is_same_v<decltype(&entry), S4EntryFn>);

extern "C" {

VELMORA_REPORT_ENTRY(DllDayReport, "frmDayReport", "生产日报表")
VELMORA_REPORT_ENTRY(DllQCReport, "frmQCReport", "质量检查报表")
VELMORA_REPORT_ENTRY(DllCurrentStock, "frmCurrentStock", "产品库存报表")
VELMORA_REPORT_ENTRY(DllSalesSummary, "frmSalesSummary", "出货月报表")
VELMORA_REPORT_ENTRY(DllBadSummary, "frmBadSummary", "不良问题汇总表")
VELMORA_REPORT_ENTRY(DllPassRate, "frmPassRate", "检验合格率汇总表")
VELMORA_REPORT_ENTRY(DllRepairFrequency, "frmRepairFrequency", "产品维修频率报表")
VELMORA_REPORT_ENTRY(DllSalesDistribution, "frmSalesDistribution", "产品销售分布报表")

// The quality tracking report of one barcode (empty: the user enters one).
Q_DECL_EXPORT void DllProductInfo(vui::HostContext *application, vui::HostContext *, vdb::Connection *connection,
                                  const char *barcode, bool showAsMDIChild)
{
    // A null barcode becomes an empty string, for which the window leaves out its second label.
    openReport(application, connection, showAsMDIChild, "frmProductInfo", "产品质量跟踪",
               barcode ? vtext::fromGbk(barcode) : QString());
}

} // extern "C"

// The extra barcode parameter gives this entry a different function type from the macro's entries.
static_assert(std::is_same_v<decltype(&DllProductInfo), TextEntryFn>);
