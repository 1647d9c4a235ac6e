// The grid export library: exports the visible columns and all (filtered) rows of a grid to XLSX, text, HTML or XML.
// Files are written beside the target under a temporary name and renamed over it only when complete, so a failed
// export never damages an existing file.

#include "baseform.h"

#include "dataset/dataset.h"
#include "db/connection.h"
#include "grid/grid.h"
#include "ui/hostcontext.h"
#include "ui/messages.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryFile>
#include <QXmlStreamWriter>

#include <xlsxwriter.h>

#include <cstdio>

namespace {

// These numbers are the item data of cmbFormat and also what callers pass to
// DlldxDBGridExportFile, so changing one changes the library's interface.
enum Format { Xlsx = 1, Text = 2, Html = 3, Xml = 4 };

// A grid read into memory. captions and numeric are indexed by column, rows and numbers by row and
// then column, and the column index means the same in all four. rows holds the text the grid
// shows; numbers holds the raw value where the XLSX writer should store a real number, and an
// invalid QVariant elsewhere.
struct Table
{
    QStringList captions;
    QList<bool> numeric;
    QList<QStringList> rows;
    QList<QList<QVariant>> numbers;
};

// Besides naming the suffix, the empty result for an unknown number is what exportTo uses as its
// test for a valid format.
QString suffixOf(int format)
{
    switch (format) {
    case Xlsx:
        return QStringLiteral("xlsx");
    case Text:
        return QStringLiteral("txt");
    case Html:
        return QStringLiteral("html");
    case Xml:
        return QStringLiteral("xml");
    default:
        return QString();
    }
}

// Everything is read before anything is written, so a failing value stops the export before a file is touched.
Table collect(vgrid::Grid *grid)
{
    Table t;
    vds::DataSet *ds = grid->dataSet();
    if (!ds || !ds->isOpen())
        throw vdb::DbError(QStringLiteral("表格未与数据库表关联！"));
    // Has to come before fetchedCount(), which bounds the row loop below.
    ds->fetchAll();
    const QList<vgrid::GridColumn *> cols = grid->visibleColumns();
    QList<int> fields;
    QList<vds::FieldType> types;
    for (vgrid::GridColumn *c : cols) {
        // A negative index marks a column without a field in the data set. It is kept, typed as
        // String and fed invalid values, so that captions, types and cells stay aligned by
        // position.
        const int f = ds->indexOf(c->fieldName());
        fields.append(f);
        const vds::FieldType type = f >= 0 ? ds->fieldDef(f).type : vds::FieldType::String;
        types.append(type);
        t.captions.append(c->caption());
        // Both conditions are needed: a number-typed field in another kind of column goes out as
        // text, whatever its type.
        const bool number =
            (type == vds::FieldType::Integer || type == vds::FieldType::LargeInt || type == vds::FieldType::Float) &&
            (c->kind() == vgrid::ColumnKind::Text || c->kind() == vgrid::ColumnKind::Spin);
        t.numeric.append(number);
    }
    const int n = ds->fetchedCount();
    for (int p = 0; p < n; ++p) {
        QStringList row;
        QList<QVariant> nums;
        for (int i = 0; i < cols.size(); ++i) {
            const QVariant v = fields[i] >= 0 ? ds->valueAt(p, fields[i]) : QVariant();
            const QString shown = cols[i]->textFor(v, int(types[i]));
            row.append(shown);
            // A number goes out as a number only where the grid shows the number itself; a code the grid shows as
            // words (状态 0 shown as 未用) goes out as those words.
            const bool plain = shown == vds::DataSet::displayText(v, types[i]);
            // An Integer 5 in a Text column without a display format, shown just as displayText
            // gives it, is kept as the number 5. With a display format, or shown as words, only
            // its text is kept. A null leaves an invalid QVariant, so it does not turn into 0 in
            // the sheet.
            nums.append(t.numeric[i] && plain && !v.isNull() && cols[i]->displayFormat().isEmpty() ? v : QVariant());
        }
        t.rows.append(row);
        t.numbers.append(nums);
    }
    return t;
}

void writeXlsx(const Table &t, const QString &file)
{
    const QByteArray name = QFile::encodeName(file);
    lxw_workbook *wb = workbook_new(name.constData());
    if (!wb)
        throw vdb::DbError(QStringLiteral("无法创建文件：%1").arg(file));
    lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr);
    lxw_format *bold = workbook_add_format(wb);
    format_set_bold(bold);
    for (int c = 0; c < t.captions.size(); ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), t.captions[c].toUtf8().constData(), bold);
    // Sheet row 0 holds the captions, so rows[0] lands in sheet row 1. A cell with neither a
    // number nor text is not written at all and stays blank.
    for (int r = 0; r < t.rows.size(); ++r)
        for (int c = 0; c < t.captions.size(); ++c) {
            const QVariant num = t.numbers[r][c];
            if (num.isValid())
                worksheet_write_number(ws, lxw_row_t(r + 1), lxw_col_t(c), num.toDouble(), nullptr);
            else if (!t.rows[r][c].isEmpty())
                worksheet_write_string(ws, lxw_row_t(r + 1), lxw_col_t(c), t.rows[r][c].toUtf8().constData(), nullptr);
        }
    // libxlsxwriter writes the file and frees the workbook here, so disk errors show up in this
    // result, and wb, ws and bold must not be used afterwards.
    const lxw_error err = workbook_close(wb);
    if (err != LXW_NO_ERROR)
        throw vdb::DbError(QStringLiteral("写入文件失败：%1").arg(QString::fromUtf8(lxw_strerror(err))));
}

// One line for the captions and one for each row, tab-separated, in UTF-8 without a byte order
// mark. Tabs and line feeds inside a cell become spaces, since either would shift the columns or
// split the row. The loop takes each cell by value because replace() changes the string in place
// and the table is const.
QByteArray textOf(const Table &t)
{
    QString out = t.captions.join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (const QStringList &r : t.rows) {
        QStringList cells;
        for (QString c : r)
            cells.append(c.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        out += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return out.toUtf8();
}

// Captions and cells are escaped, so a value with an angle bracket or an ampersand appears as text
// instead of being read as markup. The charset named in the head has to match the toUtf8() at the
// end.
QByteArray htmlOf(const Table &t)
{
    QString out = QStringLiteral(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"/></head><body>\n<table border=\"1\">\n<tr>");
    for (const QString &c : t.captions)
        out += QStringLiteral("<th>") + c.toHtmlEscaped() + QStringLiteral("</th>");
    out += QStringLiteral("</tr>\n");
    for (const QStringList &r : t.rows) {
        out += QStringLiteral("<tr>");
        for (const QString &c : r)
            out += QStringLiteral("<td>") + c.toHtmlEscaped() + QStringLiteral("</td>");
        out += QStringLiteral("</tr>\n");
    }
    out += QStringLiteral("</table>\n</body></html>\n");
    return out.toUtf8();
}

// Captions go into the column attribute and not into element names, because a caption with a space
// or a leading digit is no valid XML name. The writer escapes attribute values and characters
// itself. Each writeStartElement needs its writeEndElement, or the following rows would nest
// inside the open one.
QByteArray xmlOf(const Table &t)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("table"));
    w.writeStartElement(QStringLiteral("columns"));
    for (const QString &c : t.captions)
        w.writeTextElement(QStringLiteral("column"), c);
    w.writeEndElement();
    for (const QStringList &r : t.rows) {
        w.writeStartElement(QStringLiteral("row"));
        for (int i = 0; i < r.size(); ++i) {
            w.writeStartElement(QStringLiteral("cell"));
            w.writeAttribute(QStringLiteral("column"), t.captions.value(i));
            w.writeCharacters(r[i]);
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

// Both exported functions end up here. The format is checked and the grid read before the
// temporary file is made, then the file is written, given its permissions and renamed. A failing
// step throws, so a normal return means that the target is in place.
void exportTo(vgrid::Grid *grid, const QString &target, int format)
{
    if (suffixOf(format).isEmpty())
        throw vdb::DbError(QStringLiteral("不支持的导出格式"));
    const Table table = collect(grid);
    const QFileInfo info(target);
    // The temporary file sits in the target's own folder because rename() works only within one
    // file system. For /data/list.txt the template is /data/.list.txt.XXXXXX, the X's being
    // replaced to make the name unique. QTemporaryFile removes its file on destruction, which
    // cleans up after a throw; after the rename the old name is gone and nothing is left to
    // remove.
    QTemporaryFile temp(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    if (!temp.open())
        throw vdb::DbError(QStringLiteral("无法创建文件：%1").arg(temp.errorString()));
    if (format == Xlsx) {
        // Only the name is wanted here: libxlsxwriter opens the path itself. close() keeps both
        // the file and its name.
        temp.close();
        writeXlsx(table, temp.fileName());
    } else {
        const QByteArray bytes = format == Text ? textOf(table) : format == Html ? htmlOf(table) : xmlOf(table);
        // QFile buffers, so a full disk may show only at the flush. Both results are checked
        // because close() returns none.
        if (temp.write(bytes) != bytes.size() || !temp.flush())
            throw vdb::DbError(QStringLiteral("写入文件失败：%1").arg(temp.errorString()));
        temp.close();
    }
    // QTemporaryFile creates its file for the owner alone, and a rename keeps the permissions.
    // This widens them to read and write for the owner and read for everybody else.
    QFile::setPermissions(temp.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // rename() replaces the old file in one step; until then the old file is untouched.
    if (std::rename(QFile::encodeName(temp.fileName()).constData(),
                    QFile::encodeName(info.absoluteFilePath()).constData()) != 0)
        throw vdb::DbError(QStringLiteral("无法写入文件：%1").arg(info.absoluteFilePath()));
}

// Rethrows the exception to sort it by type, so that callers manage with one catch (...). It must
// be given a non-null pointer, as std::current_exception() yields inside a handler. DbError stands
// first so that its own text() is used.
QString errorText(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const vdb::DbError &x) {
        return x.text();
    } catch (const std::exception &x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}

// Modal: the lambdas below capture the local widgets pointers and grid by reference, which holds
// because exec() does not return before the dialog is closed. The widgets belong to dlg and go
// with it at the end of the function.
void runDialog(vgrid::Grid *grid, QWidget *owner)
{
    QDialog dlg(owner ? owner : grid->window());
    dlg.setObjectName(QStringLiteral("frmGridExport"));
    dlg.setWindowTitle(QStringLiteral("导出"));
    auto *form = new QFormLayout(&dlg);
    auto *cmbFormat = new QComboBox(&dlg);
    cmbFormat->setObjectName(QStringLiteral("cmbFormat"));
    cmbFormat->addItem(QStringLiteral("Excel 文件 (*.xlsx)"), Xlsx);
    cmbFormat->addItem(QStringLiteral("文本文件 (*.txt)"), Text);
    cmbFormat->addItem(QStringLiteral("网页文件 (*.html)"), Html);
    cmbFormat->addItem(QStringLiteral("XML 文件 (*.xml)"), Xml);
    form->addRow(QStringLiteral("格式"), cmbFormat);
    auto *row = new QHBoxLayout;
    auto *edtFileName = new QLineEdit(&dlg);
    edtFileName->setObjectName(QStringLiteral("edtFileName"));
    edtFileName->setMinimumWidth(320);
    auto *btnBrowse = new QPushButton(QStringLiteral("…"), &dlg);
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    row->addWidget(edtFileName);
    row->addWidget(btnBrowse);
    form->addRow(QStringLiteral("文件"), row);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOk"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    form->addRow(buttons);

    QObject::connect(btnBrowse, &QPushButton::clicked, &dlg, [&] {
        const QString filter = cmbFormat->currentText();
        // The overwrite question is left to the OK handler, which also covers names typed by hand
        // and asks about the name with its suffix added.
        const QString name = QFileDialog::getSaveFileName(&dlg, QStringLiteral("导出"), edtFileName->text(), filter,
                                                          nullptr, QFileDialog::DontConfirmOverwrite);
        if (!name.isEmpty())
            edtFileName->setText(name);
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, [&] {
        QString name = edtFileName->text().trimmed();
        if (name.isEmpty()) {
            vui::Messages::stop(&dlg, QStringLiteral("请输入文件名！"), QStringLiteral("提示"));
            return;
        }
        const int format = cmbFormat->currentData().toInt();
        // Must precede the existence check, so that the question is about the file really written.
        // With the text format, "report" becomes "report.txt"; "report.v2" already has a suffix
        // and stays as it is, and the format still follows the combo box.
        if (QFileInfo(name).suffix().isEmpty())
            name += QLatin1Char('.') + suffixOf(format);
        if (QFileInfo::exists(name) &&
            vui::Messages::show(&dlg, QStringLiteral("文件已经存在，是否覆盖？"), QStringLiteral("保存"),
                                vui::Icon::Question, vui::Buttons::YesNo) != vui::Answer::Yes)
            return;
        try {
            // On failure the dialog stays open with the name and format kept, so the user can try
            // another place; only a complete export accepts it.
            exportTo(grid, name, format);
        } catch (...) {
            vui::Messages::stop(&dlg, errorText(std::current_exception()) + QStringLiteral("\n记录导出失败!"),
                                QStringLiteral("提示"));
            return;
        }
        vui::Messages::information(&dlg, QStringLiteral("记录导出成功!"), QStringLiteral("提示"));
        dlg.accept();
    });
    dlg.exec();
}

} // namespace

extern "C" {

// Shows the dialog over owner, else over the host's main window, else over the grid's own window,
// which runDialog picks when it gets null. A widget that is no Grid ends the call without a
// message. Exceptions are turned into a message here, since callers reach this through a C entry.
Q_DECL_EXPORT void DlldxDBGridExport(vui::HostContext *application, vui::HostContext *screen, QWidget *grid,
                                     QWidget *owner)
{
    Q_UNUSED(screen);
    try {
        auto *g = qobject_cast<vgrid::Grid *>(grid);
        if (!g)
            return;
        QWidget *parent = owner ? owner : (application && application->mainWindow ? application->mainWindow : nullptr);
        runDialog(g, parent);
    } catch (...) {
        vui::Messages::except(owner, errorText(std::current_exception()));
    }
}

// The export without a dialog: the name is used as given, with no suffix added and no question
// before an existing file is replaced. The format must be 1 to 4. error may be null, and it is
// written only when the result is false.
Q_DECL_EXPORT bool DlldxDBGridExportFile(QWidget *grid, const QString *fileName, int format, QString *error)
{
    try {
        auto *g = qobject_cast<vgrid::Grid *>(grid);
        if (!g || !fileName)
            throw vdb::DbError(QStringLiteral("没有可导出的表格"));
        exportTo(g, *fileName, format);
        return true;
    } catch (...) {
        if (error)
            *error = errorText(std::current_exception());
        return false;
    }
}
}

// The signatures callers use.
static_assert(std::is_same_v<decltype(&DlldxDBGridExport), DlldxDBGridExportFn>);
static_assert(std::is_same_v<decltype(&DlldxDBGridExportFile), DlldxDBGridExportFileFn>);
