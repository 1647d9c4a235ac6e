/*
 * Keeps editor widgets and the fields of a data set in step, in both directions. Each binding is a
 * Link in one list; show copies the field into the widget and write copies the widget into the
 * field, after beginEdit has put the set into edit. Line edits and typed combo text are first
 * marked pending and written later, while picks, spins, dates and checks are written at once. The
 * data set's signals drive the rest: data and state changes refresh the links that are not
 * pending, and updateRecord flushes the pending ones before a post.
 */
#include "dataset/binding.h"

#include "dataset/dataset.h"
#include "dataset/guard.h"
#include "db/connection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace vds {

namespace {
enum Kind { LineEdit, Combo, DateTime, Spin, DoubleSpin, Check, Label };
// Stands for null in date editors, which have no empty state: bind makes it the minimum, show
// displays a null as the minimum, and write turns the minimum back into a null.
const QDateTime kNullDate(QDate(1899, 12, 30), QTime(0, 0));
} // namespace

Binder::Binder(DataSet *dataSet, QObject *parent)
    : QObject(parent ? parent : dataSet)
    , m_ds(dataSet)
{
    connect(dataSet, &DataSet::dataChanged, this, &Binder::refresh);
    connect(dataSet, &DataSet::stateChanged, this, &Binder::refresh);
    // DataSet::post emits this before it fires beforePost, so text still in an editor reaches the
    // record before the handlers look at it.
    connect(dataSet, &DataSet::updateRecord, this, &Binder::flush);
}

Binder::Link *Binder::find(QWidget *w)
{
    for (Link &l : m_links)
        if (l.widget == w)
            return &l;
    return nullptr;
}

void Binder::add(QWidget *w, const QString &field, int kind, ComboMode mode, int offset)
{
    Link l;
    l.widget = w;
    l.field = field;
    l.kind = kind;
    l.mode = mode;
    l.offset = offset;
    // Growing the list may move its links, so a Link pointer from find must not be kept across
    // another bind.
    m_links.append(l);
    show(m_links.last());
}

bool Binder::beginEdit(Link &link)
{
    // Stays false when edit() throws, and also when it returns without having entered an editing
    // state.
    bool ok = false;
    runGuarded(link.widget, [&] {
        m_ds->edit();
        ok = m_ds->isEditing();
    });
    if (!ok) {
        // Refused (and said so): the text goes back to the field's, and leaving the editor has nothing to write, so
        // the refusal is not given a second time.
        link.pending = false;
        show(link);
    }
    return ok;
}

void Binder::write(Link &link)
{
    QWidget *w = link.widget;
    if (!w || !m_ds->isOpen())
        return;
    QVariant v;
    switch (link.kind) {
    case LineEdit:
        v = static_cast<QLineEdit *>(w)->text();
        break;
    case Combo: {
        auto *c = static_cast<QComboBox *>(w);
        if (link.mode == ComboMode::Text)
            v = c->currentText();
        else if (link.mode == ComboMode::Index)
            v = c->currentIndex() < 0 ? QVariant() : QVariant(c->currentIndex() + link.offset);
        else
            v = c->currentData();
        break;
    }
    case DateTime: {
        auto *e = static_cast<QDateTimeEdit *>(w);
        v = e->dateTime() == e->minimumDateTime() ? QVariant() : QVariant(e->dateTime());
        break;
    }
    case Spin:
        v = static_cast<QSpinBox *>(w)->value();
        break;
    case DoubleSpin:
        v = static_cast<QDoubleSpinBox *>(w)->value();
        break;
    case Check:
        v = static_cast<QCheckBox *>(w)->isChecked();
        break;
    default:
        return;
    }
    // Cleared before the value is set, because setValue makes the set emit dataChanged and refresh
    // skips pending links; the editor then shows the value as the field holds it.
    link.pending = false;
    const QString field = link.field;
    const bool ok = runGuarded(w, [&] {
        if (!m_ds->isEditing())
            m_ds->edit();
        m_ds->setValue(field, v);
    });
    if (!ok)
        show(link);
}

void Binder::bind(QLineEdit *edit, const QString &field)
{
    add(edit, field, LineEdit);
    connect(edit, &QLineEdit::textEdited, this, [this, edit] {
        // Pending first, so the state change of the edit does not redisplay the field over the user's typing.
        if (Link *l = find(edit)) {
            l->pending = true;
            beginEdit(*l);
        }
    });
    connect(edit, &QLineEdit::editingFinished, this, [this, edit] {
        Link *l = find(edit);
        if (l && l->pending)
            write(*l);
    });
}

void Binder::bind(QComboBox *combo, const QString &field, ComboMode mode, int indexOffset)
{
    add(combo, field, Combo, mode, indexOffset);
    // Qt emits activated for the user's choices and not for setCurrentIndex, so no m_showing test
    // is needed here.
    connect(combo, &QComboBox::activated, this, [this, combo] {
        Link *l = find(combo);
        if (l && beginEdit(*l))
            write(*l);
    });
    // Typed text has no editingFinished handler here: it stays pending until flush writes it at
    // the post, or until an item is picked.
    if (combo->isEditable())
        connect(combo->lineEdit(), &QLineEdit::textEdited, this, [this, combo] {
            if (Link *l = find(combo)) {
                l->pending = true;
                beginEdit(*l);
            }
        });
}

void Binder::bind(QDateTimeEdit *edit, const QString &field)
{
    // At its minimum the editor displays the special value text instead of a date, so a null looks
    // blank.
    edit->setMinimumDateTime(kNullDate);
    edit->setSpecialValueText(QStringLiteral(" "));
    add(edit, field, DateTime);
    connect(edit, &QDateTimeEdit::dateTimeChanged, this, [this, edit] {
        if (m_showing)
            return;
        Link *l = find(edit);
        if (l && beginEdit(*l))
            write(*l);
    });
}

void Binder::bind(QSpinBox *spin, const QString &field)
{
    add(spin, field, Spin);
    connect(spin, &QSpinBox::valueChanged, this, [this, spin] {
        if (m_showing)
            return;
        Link *l = find(spin);
        if (l && beginEdit(*l))
            write(*l);
    });
}

void Binder::bind(QDoubleSpinBox *spin, const QString &field)
{
    add(spin, field, DoubleSpin);
    connect(spin, &QDoubleSpinBox::valueChanged, this, [this, spin] {
        if (m_showing)
            return;
        Link *l = find(spin);
        if (l && beginEdit(*l))
            write(*l);
    });
}

void Binder::bind(QCheckBox *check, const QString &field)
{
    add(check, field, Check);
    connect(check, &QCheckBox::clicked, this, [this, check] {
        Link *l = find(check);
        if (l && beginEdit(*l))
            write(*l);
    });
}

void Binder::bind(QLabel *label, const QString &field)
{
    add(label, field, Label);
}

void Binder::show(Link &link)
{
    QWidget *w = link.widget;
    if (!w)
        return;
    const bool open = m_ds->isOpen() && m_ds->hasField(link.field);
    QVariant v;
    FieldType type = FieldType::String;
    bool readOnly = true;
    if (open) {
        const int i = m_ds->indexOf(link.field);
        type = m_ds->fieldDef(i).type;
        readOnly = m_ds->fieldDef(i).readOnly || m_ds->fieldDef(i).kind != FieldKind::Data;
        // A value that cannot be read leaves v null, so the editor is shown blank and the
        // exception does not escape into the signal that asked for the refresh.
        try {
            v = m_ds->value(i);
        } catch (...) {
        }
    }
    m_showing = true;
    const bool blocked = w->blockSignals(true);
    switch (link.kind) {
    case LineEdit: {
        auto *e = static_cast<QLineEdit *>(w);
        e->setText(DataSet::displayText(v, type));
        if (readOnly)
            e->setReadOnly(true);
        break;
    }
    case Combo: {
        auto *c = static_cast<QComboBox *>(w);
        if (link.mode == ComboMode::Text) {
            const int i = c->findText(v.toString());
            if (i >= 0 || !c->isEditable())
                c->setCurrentIndex(i);
            else
                c->setEditText(v.toString());
        } else if (link.mode == ComboMode::Index) {
            const int i = v.isNull() ? -1 : v.toInt() - link.offset;
            c->setCurrentIndex(i >= 0 && i < c->count() ? i : -1);
        } else {
            c->setCurrentIndex(v.isNull() ? -1 : c->findData(v));
        }
        break;
    }
    case DateTime: {
        auto *e = static_cast<QDateTimeEdit *>(w);
        const QDateTime dt = vdb::Connection::toDateTime(v);
        e->setDateTime(dt.isValid() ? dt : e->minimumDateTime());
        break;
    }
    case Spin:
        static_cast<QSpinBox *>(w)->setValue(v.toInt());
        break;
    case DoubleSpin:
        static_cast<QDoubleSpinBox *>(w)->setValue(v.toDouble());
        break;
    case Check:
        static_cast<QCheckBox *>(w)->setChecked(DataSet::convert(v, FieldType::Boolean).toBool());
        break;
    case Label:
        static_cast<QLabel *>(w)->setText(DataSet::displayText(v, type));
        break;
    }
    // Puts back the earlier blocking state, so a caller that had blocked the widget's signals
    // itself still has them blocked.
    w->blockSignals(blocked);
    m_showing = false;
    link.pending = false;
}

void Binder::refresh()
{
    // Pending links are left out so that a refresh does not overwrite what the user is typing.
    for (Link &l : m_links)
        if (!l.pending)
            show(l);
}

void Binder::flush()
{
    for (Link &l : m_links)
        if (l.pending)
            write(l);
}

} // namespace vds
