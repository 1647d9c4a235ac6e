// A module library built on the entry frame, for the frame's tests.

#include "moduleframe.h"

#include "db/connection.h"
#include "ui/hostcontext.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

class TfrmProbe : public QWidget
{
public:
    TfrmProbe()
    {
        setObjectName(QStringLiteral("frmProbe"));
        setWindowTitle(QStringLiteral("探测窗口"));
        (new QVBoxLayout(this))->addWidget(new QLabel(QStringLiteral("probe"), this));
    }
    int RecordId = 0;
};

class TfrmBroken : public QWidget
{
public:
    TfrmBroken() { throw vdb::DbError(QStringLiteral("窗口创建失败")); }
};

// The library's form variable: the last window an entry created.
QPointer<TfrmProbe> frmProbe;

} // namespace

extern "C" {

Q_DECL_EXPORT void DllFrameProbe(vui::HostContext *application, vui::HostContext *screen, vdb::Connection *connection,
                                 std::int32_t recordId, bool showAsMDIChild)
{
    Q_UNUSED(screen);
    frmProbe = vframe::runEntry<TfrmProbe>(application, connection, showAsMDIChild,
                                           [&](TfrmProbe &form) { form.RecordId = recordId; });
}

Q_DECL_EXPORT void DllFrameBroken(vui::HostContext *application, vui::HostContext *, vdb::Connection *connection,
                                  bool showAsMDIChild)
{
    vframe::runEntry<TfrmBroken>(application, connection, showAsMDIChild);
}

// Not built on the frame: lets an exception out, as a faulty library might.
Q_DECL_EXPORT void DllFrameThrows(vui::HostContext *, vui::HostContext *, vdb::Connection *, bool)
{
    throw std::runtime_error("thrown out of an entry");
}

Q_DECL_EXPORT vdb::Connection *FrameProbeConnection()
{
    return ModuleCnn;
}

Q_DECL_EXPORT QWidget *FrameProbeLastForm()
{
    return frmProbe.data();
}
}
