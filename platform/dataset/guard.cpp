/*
 * Calls a handler and turns whatever it throws into a false result, with a message unless it was
 * Abort.
 */
#include "dataset/guard.h"

#include "dataset/dataset.h"
#include "db/connection.h"
#include "ui/messages.h"

namespace vds {

bool runGuarded(QWidget *parent, const std::function<void()> &handler)
{
    try {
        handler();
        return true;
    } catch (const Abort &) {
    } catch (const vdb::DbError &e) {
        // Caught ahead of std::exception, its base, so that the detail text is passed on too.
        vui::Messages::except(parent, e.text(), e.detail());
    } catch (const std::exception &e) {
        vui::Messages::except(parent, QString::fromUtf8(e.what()));
    } catch (...) {
        vui::Messages::except(parent, QStringLiteral("未知错误"));
    }
    return false;
}

} // namespace vds
