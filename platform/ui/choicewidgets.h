#pragma once

// Editors the bill windows and the quality check window share: the scan-mode radio group and the pick editor.

#include "platform_global.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QList>

class QRadioButton;
class QToolButton;

// A radio group laid out in columns; its item index is -1 when no item is chosen. It is one stop of the Tab order (the
// chosen item, else the first) and the arrow keys change the choice, as radio groups do everywhere.
class VPLATFORM_EXPORT TRadioGroup : public QGroupBox
{
    Q_OBJECT

public:
    // The items are named after the group: "<name>_0", "<name>_1" ...
    TRadioGroup(const QString &name, const QString &caption, const QStringList &items, int columns,
                QWidget *parent = nullptr);
    int itemIndex() const;
    // Emits clicked when the index changes.
    void setItemIndex(int index);
    int count() const { return int(m_items.size()); }
    QRadioButton *item(int index) const { return m_items.value(index); }
    // The item that takes the focus when the group is tabbed into.
    QRadioButton *focusItem() const;

Q_SIGNALS:
    // A click on an item, or setItemIndex.
    void clicked(int index);
    // Every change of the index: clicks, setItemIndex and the arrow keys.
    void itemChanged(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void choose(int index);

    QList<QRadioButton *> m_items;
    int m_index = -1;
};

// An edit whose text comes from a pick dialog: read-only text and a small button at its right. The space key opens the
// pick dialog as the button does, so a form needs no mouse; the tooltip says so.
class VPLATFORM_EXPORT TButtonEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit TButtonEdit(QWidget *parent = nullptr);
    QToolButton *button() const { return m_button; }
    // Whether the picker may open (a locked record keeps its text but takes no new pick); the button follows.
    void setPickable(bool pickable);
    bool isPickable() const { return m_pickable; }

Q_SIGNALS:
    void buttonClicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QToolButton *m_button;
    bool m_pickable = true;
};
