#pragma once

// The small pieces around the main window: the background picture and its INI file, the about box, the online users
// window, and the export of a grid to a file the user chooses.

#include <QDialog>
#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>

class QToolButton;

namespace vds {
class DataSet;
}
namespace vdb {
class Connection;
}
namespace vgrid {
class Grid;
}

namespace shell {

// ---- INI file and background --------------------------------------------------------------------------------------

// The program's INI file: beside the program, named after it with ".Ini"; where the program folder cannot be written,
// the same name in the user's own configuration folder.
QString iniFileName(const QString &programFile, bool programFolderWritable);

// The background file named by the INI file (section "Background", key "File"): empty means the bare program name with
// ".jpg", which is then written back. A name without a folder is found in the program folder.
QString backgroundFile(const QString &iniFile, const QString &programFile);

enum class PictureStatus { Loaded, Missing, Metafile, Unreadable };
// Reads a picture with a size limit; metafiles are refused, a damaged file is Unreadable.
PictureStatus loadPicture(const QString &file, QImage *picture);

// ---- grid export ------------------------------------------------------------------------------------------------

// The save dialog's file types, in order; the index of the chosen one picks the format (1 Excel, 2 text, 3 HTML,
// 4 XML).
QString exportFilter();
// The file written: the chosen name when it has an extension, else the name and the type's extension.
QString exportTarget(const QString &chosen, int type);
// How the user chose: the file name (empty when cancelled) and the type 1..4. Replaceable, so tests choose.
struct ExportChoice
{
    QString fileName;
    int type = 1;
};
using ExportChooser = std::function<ExportChoice(QWidget *owner)>;
void setExportChooser(ExportChooser chooser);
// Asks for a file, asks before overwriting one, exports the grid's rows and reports with the caption "提示". Text is
// written here, a line per row with the fields separated by "/"; the other types through Harnik. True when the file
// was written.
bool ExportGrid(QWidget *owner, vgrid::Grid *grid);

// ---- windows ------------------------------------------------------------------------------------------------------

// "关于": a click or any key closes it.
class TfrmAbout : public QDialog
{
    Q_OBJECT

public:
    static const QString kVersion; // "5.5.916"
    explicit TfrmAbout(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// "用户使用状况": the users marked online, and their log-off.
class TfrmUserStatus : public QWidget
{
    Q_OBJECT

public:
    TfrmUserStatus(vdb::Connection *connection, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {640, 400}; }

    QToolButton *TBDeleteAll, *TBDel, *TBExport, *TBPrint, *TBRefresh, *TBExit;
    vds::DataSet *Aq_UserStatus;
    vgrid::Grid *dxDBGrid1;

    void refresh();
    // Marks the current user offline; the row stays listed (now offline) until the next refresh.
    void logOffCurrent();
    // Marks every listed user offline in one transaction, logged.
    void logOffAll();

private:
    void markRowOffline();
    vdb::Connection *m_connection;
};

} // namespace shell
