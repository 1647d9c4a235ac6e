/*
 * Gives the repair windows rows that are typed into the grid, and pickers whose result can go into
 * the header. FormKeyDown appends a row and moves the focus to its first editable cell; when the
 * row is posted, Aq_DetailBeforePost hands it to the frame, which accepts it or returns a notice.
 * A notice goes through refuseRow to the column registered for its field, and vds::Abort then ends
 * the post. While accepted values are written back, m_settingRow is set.
 */
#include "repaireditor.h"

#include "billeditor_p.h"

#include "billuserfields.h"
#include "moduleframe.h"
#include "projectfun.h"
#include "ui/billpanels.h"

#include "dataset/dataset.h"
#include "dataset/guard.h"
#include "dialogs/rondex.h"
#include "grid/grid.h"
#include "text/gbk.h"
#include "ui/messages.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTableView>
#include <QTimer>

using namespace billeditor;

TfrmRepairEditor::TfrmRepairEditor(const BillEditorParams &params, QWidget *parent)
    : TfrmBillEditor(params, parent)
{
}

QDoubleSpinBox *TfrmRepairEditor::moneyEditor(const char *objectName)
{
    auto *s = new QDoubleSpinBox;
    s->setObjectName(QString::fromLatin1(objectName));
    s->setDecimals(2);
    // Without this call the box keeps Qt's default range of 0 to 99.99 and could not hold a larger
    // amount.
    s->setRange(-99999999.99, 99999999.99);
    s->setButtonSymbols(QAbstractSpinBox::NoButtons);
    return s;
}

QDateEdit *TfrmRepairEditor::dateEditor(const char *objectName)
{
    return namedDateEdit(nullptr, QString::fromLatin1(objectName));
}

int TfrmRepairEditor::pickFromRondex(const char *entry, const std::function<int(QFunctionPointer)> &call)
{
    // A library entry that is not found gives 0, the same answer as no pick, so callers only test
    // for an id above zero.
    const QFunctionPointer fn = vframe::windowLibraryEntry(this, QStringLiteral("Rondex"), entry);
    return fn ? call(fn) : 0;
}

QString TfrmRepairEditor::pickUser(bool loginName)
{
    // Cleared first, so Autoid stays 0 unless the picker fills it, and the method then returns an
    // empty text.
    TUserSelection picked{};
    const int id = pickFromRondex("DllUserSelect2", [&](QFunctionPointer fn) {
        reinterpret_cast<DllUserSelect2Fn>(fn)(&picked, this, nullptr, ModuleCnn, 0);
        return int(picked.Autoid);
    });
    if (id <= 0)
        return {};
    return vtext::fromGbk(loginName ? picked.LoginId : picked.EmployName, 31).trimmed();
}

void TfrmRepairEditor::putPickedText(const QString &field, const QString &value)
{
    // Leaving before EditHeader means that a cancelled pick neither puts the header into edit nor
    // wipes the old name.
    if (value.isEmpty())
        return;
    EditHeader(*Aq_Main);
    Aq_Main->setValue(field, value);
}

void TfrmRepairEditor::editRow()
{
    // A row already being typed is used as it stands.
    if (Aq_Detail->isEditing())
        return;
    if (Aq_Detail->isEmpty())
        Aq_Detail->append();
    else
        Aq_Detail->edit();
}

void TfrmRepairEditor::refuseRow(const vbill::Notice &notice)
{
    // QHash::value gives a null pointer for a field without a registered column; the message is
    // then shown with no move of the focus.
    if (vgrid::GridColumn *c = m_rowColumns.value(notice.field))
        refuseCell(notice, c);
    else
        say(notice);
}

void TfrmRepairEditor::refuseCell(const vbill::Notice &notice, vgrid::GridColumn *column)
{
    DBGrid_Detail->setFocusedColumn(column);
    say(notice);
    // The box gives the focus back to the cell editor it interrupted, which closes right after and takes the focus
    // with it: the window would take no key until clicked. The cell takes it again once the editor is gone.
    QTimer::singleShot(0, this, [this, c = QPointer<vgrid::GridColumn>(column)] {
        // The column may be gone by now, which the QPointer shows as null, and focus that has
        // moved to a widget outside this editor is left alone.
        const QWidget *focus = window()->focusWidget();
        if (c && isVisible() && (!focus || focus == this || isAncestorOf(focus)))
            DBGrid_Detail->setFocusedColumn(c);
    });
}

void TfrmRepairEditor::Aq_DetailBeforePost()
{
    if (Aq_Detail->value(QStringLiteral("BillId")).toLongLong() == 0) {
        stop(kNoBillId);
        throw vds::Abort();
    }
    refuseIfLocked();
    vbill::DetailRow row = rowFromRecord();
    // Autoid 0 marks a row that is not stored yet: it is inserted, while a row with id 57 is saved
    // as an update.
    const bool unsaved = row.id == 0;
    const vbill::Outcome o = unsaved ? frame()->insertRow(row) : repairFrame()->saveTypedRow(row);
    if (!o.ok) {
        refuseRow(o.notice);
        throw vds::Abort();
    }
    FlagScope setting(m_settingRow);
    // With the id in the record, the next post of this row takes the update path.
    Aq_Detail->setValue(QStringLiteral("Autoid"), row.id);
    if (params().productColumns) {
        Aq_Detail->setValue(QStringLiteral("Barcode"), row.barcode);
        Aq_Detail->setValue(QStringLiteral("ProductTypeId"), row.productTypeId);
    }
}

bool TfrmRepairEditor::FormKeyDown(QKeyEvent *event)
{
    const int key = event->key();
    const bool mods = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    // An empty grid has no cell to type into: what is typed there starts the first row and goes into its cell.
    // Only into the rows themselves (not a box of the filter row), and not a space (a barcode starts with a sign).
    const bool typedIntoEmpty = QApplication::focusWidget() == DBGrid_Detail->view() &&
                                !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
                                !event->text().trimmed().isEmpty() && event->text().at(0).isPrint() &&
                                Aq_Detail->isOpen() && Aq_Detail->isEmpty();
    // recNo() counts from zero: with five rows fetched, Down on the last gives 4 + 1 >= 5 and
    // appends, while on the fourth 3 + 1 is too small and the key goes to the base.
    if (params().typedRows && (typedIntoEmpty || (!mods && (key == Qt::Key_Insert || key == Qt::Key_Down))) &&
        focusedGrid() == DBGrid_Detail && !isBusy() && frame() && Aq_Detail->isOpen() && !Aq_Detail->isEditing() &&
        (key == Qt::Key_Insert || Aq_Detail->isEmpty() || Aq_Detail->recNo() + 1 >= Aq_Detail->fetchedCount())) {
        if (const QString locked = lockText(); !locked.isEmpty()) {
            stop(locked);
            return true;
        }
        const bool appended = vds::runGuarded(this, [this] { Aq_Detail->append(); });
        if (appended) {
            for (vgrid::GridColumn *c : DBGrid_Detail->columns()) {
                if (c->isVisible() && !c->isReadOnly() && c->tabStop()) {
                    DBGrid_Detail->setFocusedColumn(c);
                    break;
                }
            }
            DBGrid_Detail->view()->setFocus();
            // The first key is sent again once the row and its cell are ready, so the character
            // that opened the row is not lost.
            if (typedIntoEmpty)
                QCoreApplication::sendEvent(DBGrid_Detail->view(), event);
        }
        return true;
    }
    return TfrmBillEditor::FormKeyDown(event);
}
