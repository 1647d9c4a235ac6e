#pragma once

// What the four repair bill windows add to the bill editor: rows typed into the grid and saved again with their
// checks, a picked user's name into a header field, and the Rondex
// pickers they call.

#include "billeditor.h"

#include "repairs/core/repairbills.h"

#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QHash>

class TfrmRepairEditor : public TfrmBillEditor
{
    Q_OBJECT

public:
    explicit TfrmRepairEditor(const BillEditorParams &params, QWidget *parent = nullptr);

    vrep::RepairFrame *repairFrame() const { return static_cast<vrep::RepairFrame *>(frame()); }

    // Insert, or Down on the last row, in the grid starts a new row at its first editable cell: rows are typed.
    bool FormKeyDown(QKeyEvent *event) override;

    // Rondex's user list: the picked user's name (EmployName) or login name, trimmed; empty when none was picked.
    QString pickUser(bool loginName = false);
    // An id from one of Rondex's lists (0: none); `call` gets the entry function.
    int pickFromRondex(const char *entry, const std::function<int(QFunctionPointer)> &call);

protected:
    // Editors of the header: an amount in two decimals, a date with its calendar.
    static QDoubleSpinBox *moneyEditor(const char *objectName);
    static QDateEdit *dateEditor(const char *objectName);
    // A user picked into a text field of the header (the header put into edit, or a new bill started).
    void putPickedText(const QString &field, const QString &value);
    // The grid column to focus when a row refusal names `field`.
    void setRowFieldColumn(const QString &field, vgrid::GridColumn *column) { m_rowColumns.insert(field, column); }
    // A refused typed row: the message, then the focus on the named column.
    void refuseRow(const vbill::Notice &notice);
    // A refusal of what was typed into a cell: the message, with the keyboard back in `column`'s cell of the current
    // row afterwards, where the user types or scans next.
    void refuseCell(const vbill::Notice &notice, vgrid::GridColumn *column);
    // The row as the grid holds it put into edit, or a new row when the grid is empty.
    void editRow();

    // Typed rows: new ones go through the frame's checked insert, saved ones through its checked update; what the
    // frame completed (the product's own code and type) comes back into the row.
    void Aq_DetailBeforePost() override;

    // Set while the window writes a row's fields itself, so their change handlers do not run again.
    bool m_settingRow = false;

private:
    QHash<QString, vgrid::GridColumn *> m_rowColumns;
};
