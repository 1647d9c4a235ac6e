// Sardek: imports the rows of a file into a table, as the barcode register asks.

#include "sardek.h"

#include "importdialog.h"
#include "importer.h"

#include "dataset/dataset.h"
#include "db/connection.h"
#include "ui/messages.h"

#include <QPushButton>
#include <QString>
#include <QTimer>

extern "C" {

// Opens the import dialog over `owner` and returns when the user closes it. `text`, when not empty, names the file to
// open at once; `flag` is not read. Nothing is thrown out of here.
Q_DECL_EXPORT void DllImport(QWidget *owner, vui::HostContext *screen, vdb::Connection *connection,
                             vds::DataSet *target, vds::DataSet *columns, const QString *text, std::int32_t flag)
{
    Q_UNUSED(screen);
    Q_UNUSED(flag);
    try {
        if (!connection || !target || !columns)
            return;
        TImportDialog dialog(connection, target, vimport::readColumnSet(*columns), owner);
        if (text && !text->isEmpty())
            dialog.loadFile(*text);
        else
            // Nothing to show before a file is chosen: the chooser comes up with the dialog.
            QTimer::singleShot(0, dialog.btnBrowse, &QPushButton::click);
        dialog.exec();
    } catch (const vdb::DbError &e) {
        vui::Messages::except(owner, e.text());
    } catch (const std::exception &e) {
        vui::Messages::except(owner, QString::fromUtf8(e.what()));
    } catch (...) {
    }
}
}

static_assert(std::is_same_v<decltype(&DllImport), DllImportFn>);
