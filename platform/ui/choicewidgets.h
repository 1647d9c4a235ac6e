#pragma once

// Editors the bill windows and the quality check window share: the scan-mode radio group and the pick editor.

#include "platform_global.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QList>

class QRadioButton;
class QToolButton;

// A radio group laid out in columns; its item index is -1 when no item is chosen.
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

Q_SIGNALS:
    void clicked(int index);

private:
    QList<QRadioButton *> m_items;
    int m_index = -1;
};

// An edit whose text comes from a pick dialog: read-only text and a small button at its right.
class VPLATFORM_EXPORT TButtonEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit TButtonEdit(QWidget *parent = nullptr);
    QToolButton *button() const { return m_button; }

Q_SIGNALS:
    void buttonClicked();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QToolButton *m_button;
};
