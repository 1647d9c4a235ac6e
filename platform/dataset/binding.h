#pragma once

#include "platform_global.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QWidget;

namespace vds {

class DataSet;

// Binds editors to fields of a data set, as data-aware controls do: they show the current record, a user's change
// puts the set into edit and writes the field (line edits when the user leaves them, or just before a post).
// A refused edit (Abort or an error, shown through the message service) puts the editor back to the field's value.
class VPLATFORM_EXPORT Binder : public QObject
{
    Q_OBJECT

public:
    // How a combo box stores its choice in the field.
    enum class ComboMode { Text, Index, ItemData };

    explicit Binder(DataSet *dataSet, QObject *parent = nullptr);

    void bind(QLineEdit *edit, const QString &field);
    void bind(QComboBox *combo, const QString &field, ComboMode mode = ComboMode::Text, int indexOffset = 0);
    void bind(QDateTimeEdit *edit, const QString &field); // also QDateEdit
    void bind(QSpinBox *spin, const QString &field);
    void bind(QDoubleSpinBox *spin, const QString &field);
    void bind(QCheckBox *check, const QString &field);
    void bind(QLabel *label, const QString &field);

    // Shows the current record in every editor.
    void refresh();
    // Writes what the user typed and has not yet been written.
    void flush();

private:
    struct Link
    {
        QPointer<QWidget> widget;
        QString field;
        int kind = 0;
        ComboMode mode = ComboMode::Text;
        int offset = 0;
        bool pending = false;
    };
    void show(Link &link);
    void write(Link &link);
    bool beginEdit(Link &link);
    Link *find(QWidget *w);
    void add(QWidget *w, const QString &field, int kind, ComboMode mode = ComboMode::Text, int offset = 0);

    DataSet *m_ds;
    QList<Link> m_links;
    bool m_showing = false;
};

} // namespace vds
