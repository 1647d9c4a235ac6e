/*
 * Edits the table described by a TableSpec, as a grid, as two stacked grids for a parent and its
 * detail, or as a form for a single settings row. The constructor builds the widgets and hangs the
 * rules on the data sets' hooks; FormShow then reads the rights, opens the data and binds the
 * form. Buttons, typing in the grid and closing the window all end in the same hooks, which check
 * rights and rows and throw vds::Abort to stop an operation. The detail set follows the parent's
 * current row and is requeried whenever that row changes or is stored.
 */
#include "tableeditor.h"

#include "moduleframe.h"
#include "projectfun.h"

#include "dataset/binding.h"
#include "dataset/dataset.h"
#include "dataset/guard.h"
#include "db/connection.h"
#include "grid/grid.h"
#include "text/gbk.h"
#include "ui/messages.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

using zentil::ColumnSpec;
using zentil::ColumnType;

// No data is read here: the rights and the connection are taken up in FormShow, so the permission
// flags must not be relied on before that.
TfrmTableEditor::TfrmTableEditor(const zentil::TableSpec &tableDef, QWidget *parent)
    : TfrmBaseForm(parent)
    , m_spec(tableDef)
{
    setObjectName(tableDef.formName);
    setWindowTitle(tableDef.caption);
    MyPowerModuleId = tableDef.rightsId;
    MyMainTable = tableDef.table;

    for (QToolButton *b : {tbImport, tbPreview, tbSearch, tbConfig, tbHelp, tbResumit})
        b->hide();
    edtFind->hide();
    // With one fixed row there is nothing to add, delete, export or step through.
    if (tableDef.singleRow) {
        for (QToolButton *b : {tbAdd2, tbDelete2, tbExport, tbFirst, tbPrior, tbNext, tbLast})
            b->hide();
    }

    // The panes keep pointers to the spec, so it has to outlive the window; the static specs of
    // the table functions do.
    m_main.tableDef = &tableDef;
    m_main.ds = Aq_Main;
    if (tableDef.singleRow) {
        buildForm();
    } else if (!tableDef.detail) {
        buildGrid(m_main, QStringLiteral("DBGrid_Main"));
        clientLayout()->addWidget(m_main.grid);
    } else {
        m_detail.tableDef = tableDef.detail.get();
        m_detail.ds = new vds::DataSet(this);
        m_detail.ds->setObjectName(QStringLiteral("Aq_Detail"));
        buildGrid(m_main, QStringLiteral("DBGrid_Main"));
        buildGrid(m_detail, QStringLiteral("DBGrid_Detail"));
        auto *split = new QSplitter(Qt::Vertical, clientArea());
        split->setObjectName(QStringLiteral("Splitter1"));
        for (Pane *p : {&m_main, &m_detail}) {
            auto *box = new QWidget(split);
            auto *lay = new QVBoxLayout(box);
            lay->setContentsMargins(2, 2, 2, 2);
            // The caption of the first column serves as the heading of each half.
            lay->addWidget(new QLabel(p->tableDef->columns.first().caption, box));
            p->grid->setParent(box);
            lay->addWidget(p->grid);
            split->addWidget(box);
        }
        clientLayout()->addWidget(split);
    }

    // Declares fields and hooks while the sets are still closed. Without a detail table
    // m_detail.ds is null, which the rest of the class tests before using that pane.
    prepareDataSet(m_main);
    if (m_detail.ds)
        prepareDataSet(m_detail);

    // The buttons work on the grid the user was last in.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // Focus is null when the application loses it. Here, and when focus moves to a toolbar
        // button, the last pane stays active; otherwise clicking Add after working in the detail
        // grid would act on the wrong table.
        if (!now)
            return;
        if (m_detail.grid && m_detail.grid->isAncestorOf(now))
            m_active = &m_detail;
        else if (m_main.grid && m_main.grid->isAncestorOf(now))
            m_active = &m_main;
        else
            return;
        updateButtons();
    });
}

QSize TfrmTableEditor::sizeHint() const
{
    if (m_spec.singleRow)
        return {640, 620};
    return m_spec.detail ? QSize(760, 560) : QSize(820, 440);
}

void TfrmTableEditor::buildGrid(Pane &pane, const QString &gridName)
{
    auto *grid = new vgrid::Grid(clientArea());
    grid->setObjectName(gridName);
    for (const ColumnSpec &c : pane.tableDef->columns) {
        // The column is tied to the data set by field name, so it can be created before the data
        // set is attached below.
        vgrid::GridColumn *col = grid->addColumn(QStringLiteral("col_") + c.field, c.field, c.caption, c.width);
        switch (c.type) {
        case ColumnType::Boolean:
            col->setKind(vgrid::ColumnKind::Check);
            break;
        case ColumnType::Integer:
            col->setKind(vgrid::ColumnKind::Spin);
            col->setSpinRange(c.minimum, c.maximum);
            break;
        // The grid cell holds the stored number and shows the text found for it: a time unit of 1
        // is displayed as 月.
        case ColumnType::Choice: {
            QList<QVariantList> rows;
            for (const auto &choice : c.choices)
                rows.append({choice.first, choice.second});
            col->setKind(vgrid::ColumnKind::Lookup);
            col->setLookup(vds::LookupList::fromRows({QStringLiteral("Value"), QStringLiteral("Text")},
                                                     QStringLiteral("Value"), rows),
                           QStringLiteral("Text"));
            break;
        }
        case ColumnType::Text:
            break;
        }
        col->setVisible(!c.hidden);
    }
    grid->setDataSet(pane.ds);
    // Stays read-only until FormShow knows the rights.
    grid->setEditable(false);
    pane.grid = grid;
}

// The object names are a prefix for the editor type plus the field name. bindForm, refuse and
// pickBillNoFormat find the editors again by these names, so a changed prefix has to be changed
// there too.
void TfrmTableEditor::buildForm()
{
    auto *scroll = new QScrollArea(clientArea());
    scroll->setObjectName(QStringLiteral("ScrollBox1"));
    scroll->setWidgetResizable(true);
    auto *page = new QWidget(scroll);
    auto *form = new QFormLayout(page);
    for (const ColumnSpec &c : m_spec.columns) {
        switch (c.type) {
        case ColumnType::Text: {
            auto *e = new QLineEdit(page);
            e->setObjectName(QStringLiteral("edt") + c.field);
            if (c.maxLength > 0)
                e->setMaxLength(c.maxLength);
            e->setMinimumWidth(260);
            if (c.field.endsWith(QLatin1String("BillNoFormat"))) {
                // Templates are composed in the format editor, or typed as before.
                QAction *pick =
                    e->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::TrailingPosition);
                pick->setObjectName(QStringLiteral("btn") + c.field);
                pick->setToolTip(QStringLiteral("编辑单号格式"));
                // Copied by value because the lambda runs long after the loop variable is gone.
                const QString field = c.field;
                // Guarded because starting the edit can throw vds::Abort out of a data set hook,
                // which must not escape into Qt's signal delivery.
                connect(pick, &QAction::triggered, this,
                        [this, field] { vds::runGuarded(this, [&] { pickBillNoFormat(field); }); });
            }
            form->addRow(c.caption, e);
            break;
        }
        case ColumnType::Integer: {
            auto *e = new QSpinBox(page);
            e->setObjectName(QStringLiteral("spn") + c.field);
            e->setRange(c.minimum, c.maximum);
            form->addRow(c.caption, e);
            break;
        }
        case ColumnType::Boolean: {
            auto *e = new QCheckBox(c.caption, page);
            e->setObjectName(QStringLiteral("chk") + c.field);
            form->addRow(QString(), e);
            break;
        }
        case ColumnType::Choice: {
            auto *e = new QComboBox(page);
            e->setObjectName(QStringLiteral("cb") + c.field);
            // The stored number travels as item data, which is what the binder reads for combo
            // boxes; the position in the list has no meaning.
            for (const auto &choice : c.choices)
                e->addItem(choice.second, choice.first);
            form->addRow(c.caption, e);
            break;
        }
        }
    }
    scroll->setWidget(page);
    clientLayout()->addWidget(scroll);
}

// Passes the current template to an external editor function and writes the result into the data
// set, not straight into the line edit. The change is therefore saved or cancelled together with
// the other settings.
void TfrmTableEditor::pickBillNoFormat(const QString &field)
{
    auto *edit = findChild<QLineEdit *>(QStringLiteral("edt") + field);
    if (!m_canModify || !edit || !Aq_Main->isOpen())
        return;
    vframe::EntryStatus status = vframe::EntryStatus::Called;
    const QFunctionPointer fn =
        vframe::resolveLibraryEntry(LibraryPath(QStringLiteral("Lumbrel")), "DllGetNormalBillNo", &status);
    if (status == vframe::EntryStatus::LibraryMissing) {
        vframe::reportLibraryMissing();
        return;
    }
    if (!fn)
        return;
    using GetNormalBillNoFn = bool (*)(QWidget *, std::int32_t, vdb::Connection *, std::int32_t, const char **);
    // The entry exchanges GBK text through a pointer to a pointer. The byte array has to stay
    // alive until the call returns, because the pointer passed in leads into it.
    const QByteArray current = vtext::toGbk(edit->text());
    const char *text = current.constData();
    // Nothing checks this cast, so the alias above must match the exported function exactly. A
    // false result leaves the setting unchanged.
    if (!reinterpret_cast<GetNormalBillNoFn>(fn)(this, 0, ModuleCnn, 0, &text))
        return;
    const QString chosen = vtext::fromGbk(text);
    if (chosen == edit->text())
        return;
    // Moves input still sitting in the editors into the data set first, so that the refresh at the
    // end does not overwrite it.
    if (m_binder)
        m_binder->flush();
    // A missing settings row is appended and an existing one put into edit mode; if an edit is
    // already running it simply continues. Either start goes through the hooks that check the
    // right to modify.
    if (Aq_Main->isEmpty())
        Aq_Main->append();
    else if (!Aq_Main->isEditing())
        Aq_Main->edit();
    Aq_Main->setValue(field, chosen);
    if (m_binder)
        m_binder->refresh();
}

void TfrmTableEditor::bindForm()
{
    // Bound once the row is open: an editor bound to a closed set would stay read-only.
    m_binder = new vds::Binder(Aq_Main, this);
    for (const ColumnSpec &c : m_spec.columns) {
        switch (c.type) {
        case ColumnType::Text:
            m_binder->bind(findChild<QLineEdit *>(QStringLiteral("edt") + c.field), c.field);
            break;
        case ColumnType::Integer:
            m_binder->bind(findChild<QSpinBox *>(QStringLiteral("spn") + c.field), c.field);
            break;
        case ColumnType::Boolean:
            m_binder->bind(findChild<QCheckBox *>(QStringLiteral("chk") + c.field), c.field);
            break;
        // Bound by item data, not by position: the warranty mode stored as 1 is the first entry,
        // whose index is 0.
        case ColumnType::Choice:
            m_binder->bind(findChild<QComboBox *>(QStringLiteral("cb") + c.field), c.field,
                           vds::Binder::ComboMode::ItemData);
            break;
        }
    }
}

// Both panes get the same hooks, and the lambdas carry p to know which one they serve. The pointer
// leads to a member of the window, so it stays valid as long as the window does.
void TfrmTableEditor::prepareDataSet(Pane &pane)
{
    Pane *p = &pane;
    vds::DataSet *ds = pane.ds;
    ds->setUpdateTable(pane.tableDef->table, QStringLiteral("Autoid"));
    ds->setFieldCaption(QStringLiteral("Autoid"), QStringLiteral("编号"));
    for (const ColumnSpec &c : pane.tableDef->columns) {
        // A choice is stored as its number, so it shares the integer type. Only strings are given
        // a length.
        if (c.type == ColumnType::Boolean)
            ds->addField(c.field, vds::FieldType::Boolean);
        else if (c.type == ColumnType::Integer || c.type == ColumnType::Choice)
            ds->addField(c.field, vds::FieldType::Integer);
        else
            ds->addField(c.field, vds::FieldType::String, c.maxLength);
        // The grid's headers show the fields' captions.
        ds->setFieldCaption(c.field, c.caption);
    }

    // Throwing vds::Abort cancels the insert. For a detail row, a parent still being edited is
    // posted first because the new row needs the parent's Autoid; if there is still no stored
    // parent, the user is told to save it.
    ds->beforeInsert = [this, p](vds::DataSet &) {
        if (!m_canAdd)
            throw vds::Abort();
        if (p == &m_detail) {
            if (m_main.ds->isEditing())
                m_main.ds->post();
            if (masterId() <= 0)
                refuse(*p, QStringLiteral("请先保存%1！").arg(m_spec.columns.first().caption));
        }
    };
    // Columns without a default stay unset. A detail row is tied to its parent here, so validation
    // later finds the parent id in the row itself.
    ds->onNewRecord = [this, p](vds::DataSet &set) {
        for (const ColumnSpec &c : p->tableDef->columns)
            if (c.defaultValue.isValid())
                set.setValue(c.field, c.defaultValue);
        if (!p->tableDef->parentField.isEmpty())
            set.setValue(p->tableDef->parentField, masterId());
    };
    ds->beforeEdit = [this](vds::DataSet &) {
        if (!m_canModify)
            throw vds::Abort();
    };
    // The references are searched before the row is removed; refuse shows the reason and throws,
    // which stops the deletion.
    ds->beforeDelete = [this, p](vds::DataSet &set) {
        if (!m_canDelete)
            throw vds::Abort();
        const QString why =
            zentil::checkDelete(*ModuleCnn, *p->tableDef, set.value(QStringLiteral("Autoid")).toLongLong());
        if (!why.isEmpty())
            refuse(*p, why);
    };
    // Validation hangs on the post itself, so a row is checked whether it is stored by the Save
    // button, on closing or by the grid.
    ds->beforePost = [this, p](vds::DataSet &) { validate(*p); };
    connect(ds, &vds::DataSet::stateChanged, this, &TfrmTableEditor::updateButtons);
    connect(ds, &vds::DataSet::currentChanged, this, &TfrmTableEditor::updateButtons);

    if (p == &m_main && !m_spec.singleRow) {
        // A cause being typed is stored (or refused) before its symptom changes under it.
        ds->beforeScroll = [this](vds::DataSet &) {
            if (m_detail.ds && m_detail.ds->isOpen())
                m_detail.ds->checkBrowseMode();
        };
        // Moving to another parent changes which detail rows belong below it.
        ds->afterScroll = [this](vds::DataSet &) { reloadDetail(); };
        // A newly inserted parent has no usable id until it is posted, so the detail is queried
        // again once it does.
        ds->afterPost = [this](vds::DataSet &) { reloadDetail(); };
    }
    // Has to follow the general hooks, because it replaces the beforeInsert set above. That one
    // tests m_canAdd, which FormShow does not set for a settings row.
    if (m_spec.singleRow) {
        // A missing settings row is created by the first change, which needs the right to change them.
        ds->beforeInsert = [this](vds::DataSet &) {
            if (!m_canModify)
                throw vds::Abort();
        };
    }
}

void TfrmTableEditor::FormShow()
{
    TfrmBaseForm::FormShow();
    const TRightFlags &r = rights();
    // The built-in administrator passes every rights check.
    const bool admin = vframe::isAdministratorLogin(HostUserName());
    // For settings, Enable alone grants changes. Ordinary tables take their four rights
    // separately, and the administrator gets them regardless of the flags.
    if (m_spec.singleRow) {
        m_canModify = admin || r.Enable;
    } else {
        m_canAdd = admin || r.Add;
        m_canModify = admin || r.Modify;
        m_canDelete = admin || r.Delete;
        m_canExport = admin || r.Export;
    }

    Aq_Main->setConnection(ModuleCnn);
    Aq_Main->setSql(m_spec.selectSql());
    Aq_Main->open();
    // The parent set must be open by now, as the detail query is bound to its current row.
    if (m_detail.ds) {
        m_detail.ds->setConnection(ModuleCnn);
        reloadDetail();
    }
    // Either right opens the grid for typing, and the hooks then decide by operation: a user with
    // only the Add right can fill a new row, but editing an existing one is stopped by beforeEdit.
    for (Pane *p : {&m_main, &m_detail})
        if (p->grid)
            p->grid->setEditable(m_canAdd || m_canModify);
    if (m_spec.singleRow) {
        for (QWidget *w : clientArea()->findChildren<QWidget *>())
            if (qobject_cast<QLineEdit *>(w) || qobject_cast<QCheckBox *>(w) || qobject_cast<QComboBox *>(w) ||
                qobject_cast<QSpinBox *>(w))
                w->setEnabled(m_canModify);
        // Follows the opening of Aq_Main above; the order matters to the binder.
        bindForm();
    }
    updateButtons();
    // The keyboard starts in the list (or the first setting), so arrows, F2 and Tab work without a click.
    if (m_main.grid) {
        m_main.grid->view()->setFocus();
    } else {
        // Takes the first enabled editor. Without the right to modify they are disabled, and the
        // focus is left where it is.
        for (QWidget *w : clientArea()->findChildren<QWidget *>())
            if (w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
                (qobject_cast<QLineEdit *>(w) || qobject_cast<QCheckBox *>(w) || qobject_cast<QComboBox *>(w) ||
                 qobject_cast<QSpinBox *>(w))) {
                w->setFocus();
                break;
            }
    }
}

// Zero stands for no stored parent: the set is closed or empty, or its current row is still being
// inserted. The Add button and the insert hook for detail rows both rely on this.
qint64 TfrmTableEditor::masterId() const
{
    if (!Aq_Main->isOpen() || Aq_Main->isEmpty() || Aq_Main->state() == vds::State::Insert)
        return 0;
    return Aq_Main->value(QStringLiteral("Autoid")).toLongLong();
}

void TfrmTableEditor::reloadDetail()
{
    // The parent's hooks call this in windows without a detail too, and can do so while Aq_Main
    // opens, before the detail set has its connection.
    if (!m_detail.ds || !m_detail.ds->connection())
        return;
    m_detail.ds->close();
    // The bind is fixed when the statement is set, so another parent needs a close, a new bind and
    // a reopen.
    m_detail.ds->setSql(m_detail.tableDef->selectSql(), {masterId()});
    m_detail.ds->open();
    updateButtons();
}

TfrmTableEditor::Pane &TfrmTableEditor::activePane()
{
    return (m_detail.ds && m_active == &m_detail) ? m_detail : m_main;
}

// Does not return: after the message and the focus change it throws vds::Abort. Callers rely on
// that to stop the running operation, so nothing after a call to it is executed.
void TfrmTableEditor::refuse(Pane &pane, const QString &text, const QString &field)
{
    vui::Messages::stop(this, text, HostMainCaption());
    if (pane.grid && !field.isEmpty()) {
        if (vgrid::GridColumn *c = pane.grid->columnByField(field))
            pane.grid->setFocusedColumn(c);
    } else if (!field.isEmpty()) {
        if (auto *w = findChild<QWidget *>(QStringLiteral("edt") + field))
            w->setFocus();
    }
    throw vds::Abort();
}

void TfrmTableEditor::validate(Pane &pane)
{
    vds::DataSet *ds = pane.ds;
    QVariantMap values;
    // Works on a copy, because checkRow trims the values it is given.
    for (const ColumnSpec &c : pane.tableDef->columns)
        values.insert(c.field, ds->value(c.field));
    const qint64 id = ds->value(QStringLiteral("Autoid")).toLongLong();
    // For a table without a parent column 0 is passed, and checkRow then leaves it out of the
    // query.
    const qint64 parentId =
        pane.tableDef->parentField.isEmpty() ? 0 : ds->value(pane.tableDef->parentField).toLongLong();
    QString field;
    const QString problem = zentil::checkRow(*ModuleCnn, *pane.tableDef, values, id, parentId, &field);
    // Codes and names are stored as trimmed.
    for (const ColumnSpec &c : pane.tableDef->columns)
        if (c.type == ColumnType::Text && values.value(c.field) != ds->value(c.field))
            ds->setValue(c.field, values.value(c.field));
    // Comes after the trimmed text has been written back, so a refused row shows the trimmed
    // values while the user corrects it.
    if (!problem.isEmpty())
        refuse(pane, problem, field);
}

void TfrmTableEditor::updateButtons()
{
    if (!Aq_Main->isOpen())
        return;
    // An edit in either pane counts, because Save and Cancel deal with both. Add, Modify and
    // Delete are blocked meanwhile.
    const bool editing = Aq_Main->isEditing() || (m_detail.ds && m_detail.ds->isEditing());
    Pane &p = activePane();
    const bool open = p.ds->isOpen();
    const bool hasRow = open && !p.ds->isEmpty();
    // Detail rows can be added only under a stored parent; the main pane has no such condition.
    const bool parentReady = &p != &m_detail || masterId() > 0;
    tbAdd2->setEnabled(m_canAdd && open && !editing && parentReady);
    // A settings table may still be empty, so its Modify button does not depend on a row being
    // there.
    tbModify2->setEnabled(m_canModify && !editing && (hasRow || m_spec.singleRow));
    tbDelete2->setEnabled(m_canDelete && !editing && hasRow);
    tbSave->setEnabled(editing);
    tbCancel->setEnabled(editing);
    tbExport->setEnabled(m_canExport);
}

void TfrmTableEditor::tbAdd2Click()
{
    Pane &p = activePane();
    if (!m_canAdd || !p.ds->isOpen())
        return;
    // If the insert is refused, the hook throws here and the focus stays where it was.
    p.ds->append();
    if (p.grid) {
        p.grid->setFocusedColumn(p.grid->columnByField(p.tableDef->columns.first().field));
        p.grid->view()->setFocus();
    }
}

void TfrmTableEditor::tbModify2Click()
{
    Pane &p = activePane();
    if (!m_canModify || !p.ds->isOpen())
        return;
    p.ds->edit();
    if (p.grid)
        p.grid->view()->setFocus();
    else if (auto *first = findChild<QWidget *>(QStringLiteral("edt") + m_spec.columns.first().field))
        first->setFocus();
}

void TfrmTableEditor::tbSaveClick()
{
    // Text still in a form editor has to reach the data set first, otherwise the test for a
    // running edit could miss it.
    if (m_binder)
        m_binder->flush();
    // The parent is posted before the detail. If its validation refuses the row, the exception
    // leaves the loop and the detail stays in edit mode.
    for (Pane *p : {&m_main, &m_detail})
        if (p->ds && p->ds->isEditing())
            p->ds->post();
}

void TfrmTableEditor::tbCancelClick()
{
    // Reverse of the saving order, so the detail edit is dropped before the parent row it hangs
    // on.
    for (Pane *p : {&m_detail, &m_main})
        if (p->ds && p->ds->isEditing())
            p->ds->cancel();
    // Puts the restored values back into the form's editors.
    if (m_binder)
        m_binder->refresh();
}

void TfrmTableEditor::tbDelete2Click()
{
    Pane &p = activePane();
    if (!m_canDelete || !p.ds->isOpen() || p.ds->isEmpty())
        return;
    // A row still being inserted is not in the database yet, so it is dropped without a question.
    if (p.ds->state() == vds::State::Insert) {
        p.ds->cancel();
        return;
    }
    if (!vui::Messages::ask(this, QStringLiteral("确定要删除当前记录吗？"), HostMainCaption()))
        return;
    // The reference check runs inside this call, through beforeDelete, after the user has
    // confirmed.
    p.ds->deleteRecord();
}

void TfrmTableEditor::tbExportClick()
{
    if (m_canExport)
        TfrmBaseForm::tbExportClick();
}

// True means the pane no longer stands in the way of closing: nothing was being edited, the user
// discarded the changes, or they were stored. A refused post gives false and leaves the row open
// for correction; other exceptions pass through.
bool TfrmTableEditor::settle(Pane &pane)
{
    if (!pane.ds || !pane.ds->isEditing())
        return true;
    if (!vui::Messages::ask(this, QStringLiteral("%1的数据已修改，是否保存？").arg(windowTitle()), HostMainCaption())) {
        pane.ds->cancel();
        return true;
    }
    try {
        pane.ds->post();
    } catch (const vds::Abort &) {
        return false;
    }
    return true;
}

bool TfrmTableEditor::FormCloseQuery()
{
    // Without this, text typed just before closing might not count as a change and no question
    // would be asked.
    if (m_binder)
        m_binder->flush();
    // The detail is settled first. If it is refused, the main pane is not asked about and the
    // window stays open.
    return settle(m_detail) && settle(m_main);
}
