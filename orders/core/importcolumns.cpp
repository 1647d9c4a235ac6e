/*
 * Describes the importable columns of a grid as rows of a data set, which the import library then
 * reads. The field list is declared first, then each grid column is matched by name against the
 * target data set and, if it is kept, written as one row with its type, lookup source and default
 * value.
 */
#include "importcolumns.h"

#include "dataset/dataset.h"

namespace vord {

namespace {

// Field type ordinals and sizes as the import library reads a column set.
struct ImportType
{
    int type;
    int size;
};

// Types without a case of their own are treated as text, with a size one above the field's: a
// field of size 30 gives {1, 31}. Date and DateTime share one entry.
ImportType importTypeOf(const vds::FieldDef &f)
{
    switch (f.type) {
    case vds::FieldType::Integer:
        return {3, 4};
    case vds::FieldType::LargeInt:
        return {25, 8};
    case vds::FieldType::Float:
        return {6, 8};
    case vds::FieldType::Boolean:
        return {5, 2};
    case vds::FieldType::Date:
    case vds::FieldType::DateTime:
        return {11, 8};
    default:
        return {1, f.size + 1};
    }
}

} // namespace

// Expects a set without fields: they are all added before createDataSet, and rows can be appended
// only after it.
void fillImportColumnSet(vds::DataSet &set, const QList<GridColumnRef> &gridColumns, const vds::DataSet &target,
                         const QString &loginName, const QDateTime &now)
{
    using vds::FieldType;
    set.addField(QStringLiteral("Autoid"), FieldType::Integer);
    set.addField(QStringLiteral("FieldName"), FieldType::String, 30);
    set.addField(QStringLiteral("DataType"), FieldType::Integer);
    set.addField(QStringLiteral("DataSize"), FieldType::Integer);
    set.addField(QStringLiteral("FieldCaption"), FieldType::String, 30);
    set.addField(QStringLiteral("LocalField"), FieldType::Boolean);
    for (const char *f : {"QueryTable", "QueryField", "ResultField", "KeyField"})
        set.addField(QString::fromLatin1(f), FieldType::String, 30);
    set.addField(QStringLiteral("AppendRecord"), FieldType::Boolean);
    set.addField(QStringLiteral("QueryTableIsDetail"), FieldType::Boolean);
    set.addField(QStringLiteral("MainKeyField"), FieldType::String, 30);
    set.addField(QStringLiteral("DefaultValue"), FieldType::String, 50);
    set.addField(QStringLiteral("CheckUniqueness"), FieldType::Boolean);
    set.addField(QStringLiteral("SourceField"), FieldType::String, 30);
    set.createDataSet();
    int number = 0;
    for (const GridColumnRef &c : gridColumns) {
        const QString name = c.fieldName.trimmed().toUpper();
        // Columns with a blank field name take the same way out as unknown ones, without a search
        // in the target.
        const int index = name.isEmpty() ? -1 : target.indexOf(name);
        if (index < 0)
            continue;
        const vds::FieldDef &def = target.fieldDef(index);
        if (def.kind == vds::FieldKind::Calculated)
            continue;
        const bool lookup = def.kind == vds::FieldKind::Lookup;
        const ImportType type = importTypeOf(def);
        set.append();
        // Counts only the columns kept, so the numbers have no gaps: if the second of three
        // columns is skipped, the others get 1 and 2.
        set.setValue(QStringLiteral("Autoid"), ++number);
        set.setValue(QStringLiteral("FieldName"), name);
        set.setValue(QStringLiteral("DataType"), type.type);
        set.setValue(QStringLiteral("DataSize"), type.size);
        set.setValue(QStringLiteral("FieldCaption"), c.caption.trimmed());
        set.setValue(QStringLiteral("LocalField"), !lookup);
        set.setValue(QStringLiteral("QueryTable"), QStringLiteral("BarcodeList"));
        // For a lookup column the result field of its definition goes to QueryField, while its key
        // field fills both ResultField and KeyField. Stored columns leave the three empty.
        set.setValue(QStringLiteral("QueryField"), lookup ? def.resultField : QString());
        set.setValue(QStringLiteral("ResultField"), lookup ? def.keyField : QString());
        set.setValue(QStringLiteral("KeyField"), lookup ? def.keyField : QString());
        // The name was upper-cased above, so these comparisons hold however the grid spells it.
        if (name == QLatin1String("STATUS"))
            set.setValue(QStringLiteral("DefaultValue"), QStringLiteral("0"));
        else if (name == QLatin1String("OPERATOR"))
            set.setValue(QStringLiteral("DefaultValue"), loginName);
        else if (name == QLatin1String("OPERATEDATE"))
            set.setValue(QStringLiteral("DefaultValue"), now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        // Every imported code passes the in-use test of the register, as a typed one does.
        if (name == QLatin1String("PRODUCTCODE"))
            set.setValue(QStringLiteral("CheckUniqueness"), true);
        set.setValue(QStringLiteral("SourceField"), QString());
        set.post();
    }
}

} // namespace vord
