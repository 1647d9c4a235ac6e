/*
 * Carries user-defined columns into a bill window: as read-only detail-grid columns, as data-set
 * fields, and as header editors whose changes are written to the header. The list
 * AddUserGridColumns returns is what DeclareUserFields takes, so the grid and the data set agree
 * on field names. ConnectUserEditors passes each accepted edit through EditHeader before it writes
 * the value.
 */
#include "billuserfields.h"

#include "dataset/guard.h"
#include "grid/grid.h"

#include <QScopedValueRollback>

vds::FieldType UserFieldDataType(const UserFieldType &type)
{
    switch (type.kind) {
    case UserFieldKind::TinyInt:
    case UserFieldKind::Integer:
        return vds::FieldType::Integer;
    case UserFieldKind::Decimal:
        return vds::FieldType::Float;
    case UserFieldKind::DateTime:
        return vds::FieldType::DateTime;
    case UserFieldKind::Boolean:
        return vds::FieldType::Boolean;
    case UserFieldKind::String:
    case UserFieldKind::None:
        break;
    }
    return vds::FieldType::String;
}

QList<UserColumn> AddUserGridColumns(UserColumnSet &set, const QString &tableName, vgrid::Grid *grid)
{
    QList<UserColumn> fields;
    for (const UserGridColumn &c : AddUserColumns(set, tableName, grid->bandCount())) {
        vgrid::GridColumn *column =
            grid->addColumn(QStringLiteral("col_") + c.fieldName, c.fieldName, c.caption, 80, c.band);
        column->setReadOnly(true);
        UserColumn field;
        field.fieldName = c.fieldName;
        field.type = c.type;
        fields.append(field);
    }
    return fields;
}

void DeclareUserFields(vds::DataSet &dataSet, const QList<UserColumn> &fields)
{
    for (const UserColumn &c : fields)
        dataSet.addField(c.fieldName, UserFieldDataType(c.type), c.type.length);
}

void EditHeader(vds::DataSet &header)
{
    if (header.isEditing())
        return;
    if (header.isEmpty())
        header.append();
    else
        header.edit();
}

// The handler keeps header and typing as raw pointers, so both must outlive the connection, which
// ends when window or editors is destroyed.
void ConnectUserEditors(UserFieldEditors *editors, vds::DataSet *header, QWidget *window, bool *typing,
                        std::function<bool()> busy, std::function<void()> show)
{
    QObject::connect(editors, &UserFieldEditors::edited, window, [=](const QString &field, const QVariant &value) {
        QScopedValueRollback<bool> guard(*typing, true);
        const bool ok = vds::runGuarded(window, [&] {
            if ((busy && busy()) || !header->isOpen())
                throw vds::Abort();
            EditHeader(*header);
            header->setValue(field, value);
        });
        // typing is cleared before show() so that the refresh can replace the refused input; the
        // guard restores the earlier value only when the handler returns.
        if (!ok) {
            *typing = false;
            show();
        }
    });
}
