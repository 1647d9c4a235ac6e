#include "ui/application.h"

#include "dataset/dataset.h"
#include "db/connection.h"
#include "ui/messages.h"

#include <QLoggingCategory>
#include <QScopedValueRollback>
#include <QWidget>

namespace vui {

namespace {

Q_LOGGING_CATEGORY(lcApplication, "velmora.application")

} // namespace

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const vds::Abort &) {
        // A Before handler's silent refusal: nothing to tell.
    } catch (const vdb::DbError &e) {
        report(receiver, e.text());
    } catch (const std::exception &e) {
        report(receiver, QString::fromUtf8(e.what()));
    } catch (...) {
        report(receiver, QStringLiteral("未知错误"));
    }
    return false;
}

void Application::report(QObject *receiver, const QString &text)
{
    qCWarning(lcApplication).noquote() << "exception left an event handler:" << text;
    // The box runs its own loop: a handler failing again in it (a paint, say) is logged, not shown box on box.
    if (m_reporting)
        return;
    const QScopedValueRollback<bool> reporting(m_reporting, true);
    // Over the window the user was working in, which may be a modal dialog above the main window.
    QWidget *parent = activeModalWidget();
    if (!parent) {
        if (auto *widget = qobject_cast<QWidget *>(receiver); widget && widget->isVisible())
            parent = widget->window();
    }
    Messages::except(parent, text);
}

} // namespace vui
