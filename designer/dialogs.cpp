/*
 * Builds the designer's modal dialogs in code and writes the user's input back through the pointer
 * the caller passes. The data set, variable and style editors turn their lists into rows of text,
 * hand them to editTable with a check function, and rebuild the list from the rows once it returns
 * true. The other dialogs lay out their own widgets and read them after exec. The caller's object
 * is left alone until the user has accepted, so a cancelled dialog changes nothing. okCancel
 * supplies the button row for all of them.
 */
#include "dialogs.h"

#include "ui/messages.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QVBoxLayout>

#include <functional>

using namespace vreport;

namespace {

// Appends the button row to the layout and ties OK to accept and Cancel to reject. The button box
// is returned so that a caller can go further: editTable replaces the accept connection with its
// own check, and askFind relabels OK.
QDialogButtonBox *okCancel(QDialog *dialog, QLayout *layout)
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// A table of rows with add and remove buttons; the rows come back as text, empty rows left out.
bool editTable(QWidget *parent, const char *name, const QString &title, const QStringList &headers,
               QList<QStringList> *rows, const std::function<QString(const QList<QStringList> &)> &check)
{
    QDialog dialog(parent);
    dialog.setObjectName(QString::fromLatin1(name));
    dialog.setWindowTitle(title);
    dialog.resize(560, 360);
    auto *layout = new QVBoxLayout(&dialog);
    auto *table = new QTableWidget(int(rows->size()), int(headers.size()), &dialog);
    table->setObjectName(QStringLiteral("RowsGrid"));
    table->setHorizontalHeaderLabels(headers);
    table->horizontalHeader()->setStretchLastSection(true);
    for (int r = 0; r < rows->size(); ++r)
        for (int c = 0; c < headers.size(); ++c)
            table->setItem(r, c, new QTableWidgetItem(rows->at(r).value(c)));
    layout->addWidget(table);
    auto *row = new QHBoxLayout;
    auto *add = new QPushButton(QStringLiteral("添加"), &dialog);
    add->setObjectName(QStringLiteral("AddB"));
    auto *remove = new QPushButton(QStringLiteral("删除"), &dialog);
    remove->setObjectName(QStringLiteral("RemoveB"));
    row->addWidget(add);
    row->addWidget(remove);
    row->addStretch(1);
    layout->addLayout(row);
    QObject::connect(add, &QPushButton::clicked, &dialog, [table] {
        table->insertRow(table->rowCount());
        table->setCurrentCell(table->rowCount() - 1, 0);
        table->editItem(table->item(table->rowCount() - 1, 0) ? table->item(table->rowCount() - 1, 0) : nullptr);
    });
    QObject::connect(remove, &QPushButton::clicked, &dialog, [table] {
        if (table->currentRow() >= 0)
            table->removeRow(table->currentRow());
    });
    auto *buttons = okCancel(&dialog, layout);
    QList<QStringList> result;
    // okCancel has already tied OK to accept, which would close the dialog unchecked. That one
    // connection is removed, so that the handler below decides whether the dialog may close.
    QObject::disconnect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    // Captures locals by reference, which holds because exec runs the handler while this function
    // is still on the stack.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        // A refused attempt leaves its rows in result, so each press of OK collects from the
        // start.
        result.clear();
        for (int r = 0; r < table->rowCount(); ++r) {
            QStringList values;
            bool empty = true;
            for (int c = 0; c < headers.size(); ++c) {
                // A cell nobody has filled, as in a newly added row, has no item and reads as an
                // empty string. Text is trimmed, so a row holding just blanks counts as empty and
                // is dropped.
                const QString v = table->item(r, c) ? table->item(r, c)->text().trimmed() : QString();
                empty = empty && v.isEmpty();
                values.append(v);
            }
            if (!empty)
                result.append(values);
        }
        // The check sees the trimmed rows without the empty ones and answers with a message, or
        // with an empty string to let them pass. After a message the dialog stays open with the
        // typed cells, so the user can correct them.
        const QString problem = check(result);
        if (!problem.isEmpty()) {
            vui::Messages::warning(&dialog, problem, title);
            return;
        }
        dialog.accept();
    });
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *rows = result;
    return true;
}

// Checks the names in column 0 and returns the first problem found, or an empty string. It also
// refuses an empty name and the characters [ ] and the dot, because expression.cpp ends a
// reference at the closing bracket and splits it at the first dot. A row with a value but no name
// does get here, since editTable drops a row only when all its cells are empty.
QString duplicateNames(const QList<QStringList> &rows)
{
    QStringList seen;
    for (const QStringList &row : rows) {
        if (row.value(0).isEmpty())
            return QStringLiteral("名称不能为空。");
        if (row.value(0).contains(QLatin1Char('[')) || row.value(0).contains(QLatin1Char(']')) ||
            row.value(0).contains(QLatin1Char('.')))
            return QStringLiteral("名称“%1”中不能有 [ ] 或 .。").arg(row.value(0));
        // Case is ignored, as it is when expression.cpp looks up a variable: "Total" and "total"
        // could not be told apart in a reference.
        if (seen.contains(row.value(0), Qt::CaseInsensitive))
            return QStringLiteral("名称“%1”重复。").arg(row.value(0));
        seen.append(row.value(0));
    }
    return {};
}

} // namespace

bool editDataSets(QWidget *parent, QList<DataSetDef> *sets)
{
    QList<QStringList> rows;
    for (const DataSetDef &set : *sets)
        rows.append({set.name, set.fields.join(QStringLiteral(", "))});
    if (!editTable(parent, "dlgReportData", QStringLiteral("报表数据"),
                   {QStringLiteral("数据集"), QStringLiteral("字段（以逗号分隔）")}, &rows, duplicateNames))
        return false;
    sets->clear();
    for (const QStringList &row : std::as_const(rows)) {
        QStringList fields;
        // Both the ASCII and the full-width comma separate fields, and blank parts are dropped:
        // "id, name，,price " gives id, name and price.
        for (const QString &f : row.value(1).split(QRegularExpression(QStringLiteral("[,，]")), Qt::SkipEmptyParts))
            if (!f.trimmed().isEmpty())
                fields.append(f.trimmed());
        sets->append(DataSetDef{row.value(0), fields});
    }
    return true;
}

bool editVariables(QWidget *parent, QList<Variable> *variables)
{
    QList<QStringList> rows;
    for (const Variable &v : *variables)
        rows.append({v.name, v.value});
    if (!editTable(parent, "dlgVariables", QStringLiteral("变量"), {QStringLiteral("名称"), QStringLiteral("值")},
                   &rows, duplicateNames))
        return false;
    variables->clear();
    for (const QStringList &row : std::as_const(rows))
        variables->append(Variable{row.value(0), row.value(1)});
    return true;
}

// Shows each style as seven text cells: name, family, size, bold, text colour, fill and frame. The
// row built below, the column titles, the check and the read-back all go by position, so a new or
// moved column has to change in all four.
bool editStyles(QWidget *parent, QList<Style> *styles)
{
    QList<QStringList> rows;
    for (const Style &s : *styles)
        rows.append({s.name, s.font.family, QString::number(s.font.size),
                     s.font.bold ? QStringLiteral("是") : QStringLiteral("否"), s.font.color.name(),
                     s.fillColor.isValid() ? s.fillColor.name() : QString(),
                     s.frameSides == FrameAll ? QStringLiteral("是") : QStringLiteral("否")});
    auto check = [](const QList<QStringList> &rows) {
        const QString names = duplicateNames(rows);
        if (!names.isEmpty())
            return names;
        for (const QStringList &row : rows) {
            bool ok = false;
            // An empty size is let through and leaves the default; otherwise it must be a number
            // from 1 to 500, so "12.5" passes while "0.5" and "abc" are refused.
            const double size = row.value(2).toDouble(&ok);
            if (!row.value(2).isEmpty() && (!ok || size < 1 || size > 500))
                return QStringLiteral("样式“%1”的字号无效。").arg(row.value(0));
            for (int c : {4, 5})
                if (!row.value(c).isEmpty() && !QColor::fromString(row.value(c)).isValid())
                    return QStringLiteral("样式“%1”的颜色“%2”无效。").arg(row.value(0), row.value(c));
        }
        return QString();
    };
    if (!editTable(parent, "dlgStyles", QStringLiteral("样式"),
                   {QStringLiteral("名称"), QStringLiteral("字体"), QStringLiteral("字号"), QStringLiteral("粗体"),
                    QStringLiteral("文字颜色"), QStringLiteral("填充色"), QStringLiteral("边框")},
                   &rows, check))
        return false;
    styles->clear();
    for (const QStringList &row : std::as_const(rows)) {
        // Starts from the defaults of Style; an empty family, size or colour cell leaves the
        // default in place.
        Style s;
        s.name = row.value(0);
        if (!row.value(1).isEmpty())
            s.font.family = row.value(1);
        if (!row.value(2).isEmpty())
            s.font.size = row.value(2).toDouble();
        s.font.bold = row.value(3) == QStringLiteral("是");
        if (!row.value(4).isEmpty())
            s.font.color = QColor::fromString(row.value(4));
        if (!row.value(5).isEmpty())
            s.fillColor = QColor::fromString(row.value(5));
        s.frameSides = row.value(6) == QStringLiteral("是") ? FrameAll : 0;
        styles->append(s);
    }
    return true;
}

bool editReportOptions(QWidget *parent, ReportOptions *options)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("dlgReportOptions"));
    dialog.setWindowTitle(QStringLiteral("报表选项"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *form = new QFormLayout;
    auto *name = new QLineEdit(options->name, &dialog);
    name->setMaxLength(200); // what a template keeps
    name->setObjectName(QStringLiteral("NameE"));
    auto *author = new QLineEdit(options->author, &dialog);
    author->setMaxLength(200);
    author->setObjectName(QStringLiteral("AuthorE"));
    auto *description = new QPlainTextEdit(options->description, &dialog);
    description->setObjectName(QStringLiteral("DescriptionE"));
    auto *doublePass = new QCheckBox(QStringLiteral("两遍排版（可打印总页数）"), &dialog);
    doublePass->setObjectName(QStringLiteral("DoublePassCB"));
    doublePass->setChecked(options->doublePass);
    form->addRow(QStringLiteral("报表名称"), name);
    form->addRow(QStringLiteral("作者"), author);
    form->addRow(QStringLiteral("说明"), description);
    form->addRow(QString(), doublePass);
    layout->addLayout(form);
    okCancel(&dialog, layout);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Name and author lose surrounding blanks, while the description is kept as typed, line breaks
    // included.
    options->name = name->text().trimmed();
    options->author = author->text().trimmed();
    options->description = description->toPlainText();
    options->doublePass = doublePass->isChecked();
    return true;
}

// Lets the user edit *text and writes it back only when it is at most maxLength long; a text of
// exactly that length still passes. The size counts UTF-16 units, so a character outside the basic
// plane counts as two.
bool editText(QWidget *parent, const QString &caption, QString *text, int maxLength)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("dlgTextEditor"));
    dialog.setWindowTitle(caption);
    dialog.resize(480, 300);
    auto *layout = new QVBoxLayout(&dialog);
    auto *edit = new QPlainTextEdit(*text, &dialog);
    edit->setObjectName(QStringLiteral("TextE"));
    layout->addWidget(edit);
    okCancel(&dialog, layout);
    // Past the limit the text stays in the editor, with the reason, so the user can shorten it.
    while (dialog.exec() == QDialog::Accepted) {
        const QString typed = edit->toPlainText();
        if (typed.size() <= maxLength) {
            *text = typed;
            return true;
        }
        vui::Messages::stop(
            &dialog,
            QStringLiteral("%1过长（%2 个字符），最多 %3 个字符。").arg(caption).arg(typed.size()).arg(maxLength),
            QStringLiteral("报表设计器"));
    }
    return false;
}

bool editDesignerOptions(QWidget *parent, DesignerOptions *options)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("dlgOptions"));
    dialog.setWindowTitle(QStringLiteral("选项"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *form = new QFormLayout;
    auto *grid = new QDoubleSpinBox(&dialog);
    grid->setObjectName(QStringLiteral("GridSizeE"));
    // Range and decimals are set before the value, because the spin box rounds and clamps a value
    // as it is set. A stored grid of 0.2 shows as 0.5, and OK then stores 0.5.
    grid->setRange(0.5, 20);
    grid->setDecimals(1);
    grid->setSuffix(QStringLiteral(" mm"));
    grid->setValue(options->gridSize);
    auto *snap = new QCheckBox(QStringLiteral("对齐网格"), &dialog);
    snap->setObjectName(QStringLiteral("SnapCB"));
    snap->setChecked(options->snapToGrid);
    auto *show = new QCheckBox(QStringLiteral("显示网格"), &dialog);
    show->setObjectName(QStringLiteral("ShowGridCB"));
    show->setChecked(options->showGrid);
    form->addRow(QStringLiteral("网格大小"), grid);
    form->addRow(QString(), snap);
    form->addRow(QString(), show);
    layout->addLayout(form);
    okCancel(&dialog, layout);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    options->gridSize = grid->value();
    options->snapToGrid = snap->isChecked();
    options->showGrid = show->isChecked();
    return true;
}

bool askFind(QWidget *parent, bool replacing, FindRequest *request)
{
    QDialog dialog(parent);
    dialog.setObjectName(replacing ? QStringLiteral("dlgReplace") : QStringLiteral("dlgFind"));
    dialog.setWindowTitle(replacing ? QStringLiteral("替换") : QStringLiteral("查找"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *form = new QFormLayout;
    auto *find = new QLineEdit(request->text, &dialog);
    find->setObjectName(QStringLiteral("FindE"));
    form->addRow(QStringLiteral("查找内容"), find);
    // Stays null in find mode, where the dialog has no replacement field; the read-back below then
    // stores an empty replacement.
    QLineEdit *replace = nullptr;
    if (replacing) {
        replace = new QLineEdit(request->replacement, &dialog);
        replace->setObjectName(QStringLiteral("ReplaceE"));
        form->addRow(QStringLiteral("替换为"), replace);
    }
    auto *matchCase = new QCheckBox(QStringLiteral("区分大小写"), &dialog);
    matchCase->setObjectName(QStringLiteral("MatchCaseCB"));
    matchCase->setChecked(request->matchCase);
    form->addRow(QString(), matchCase);
    layout->addLayout(form);
    auto *buttons = okCancel(&dialog, layout);
    buttons->button(QDialogButtonBox::Ok)->setText(replacing ? QStringLiteral("全部替换") : QStringLiteral("查找"));
    // OK with an empty search text counts as cancel: the request stays as it was and the caller
    // gets false.
    if (dialog.exec() != QDialog::Accepted || find->text().isEmpty())
        return false;
    request->text = find->text();
    request->replacement = replace ? replace->text() : QString();
    request->matchCase = matchCase->isChecked();
    return true;
}
