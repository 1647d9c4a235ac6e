#pragma once

// A tree whose nodes carry a three-state check mark (unchecked, checked, partially checked) drawn by the tree itself,
// with the marks of children and parents kept consistent; and its data-aware heir, built from a data set's records by
// a key, a parent and a list field.

#include <QColor>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QTreeWidget>

#include "dataset/dataset.h"

#include <stdexcept>

enum TZorlinCheckState { csNone, csUnchecked, csChecked, csPartiallyChecked };

class ETreeViewError : public std::runtime_error
{
public:
    explicit ETreeViewError(const QString &text)
        : std::runtime_error(text.toStdString())
        , m_text(text)
    {
    }
    QString text() const { return m_text; }

private:
    QString m_text;
};

class TZorlinCheckTree : public QTreeWidget
{
    Q_OBJECT

public:
    explicit TZorlinCheckTree(QWidget *parent = nullptr);

    // Published properties.
    bool ShowCheckedCount = true; // stored only
    bool ThreeState = false;      // stored only
    int NoticeLevel = -1;         // stored only
    QColor NoticeColor;           // stored only
    bool UpdateParent = true;
    bool UpdateChild = true;
    bool checkBoxes() const { return m_checkBoxes; }
    void setCheckBoxes(bool on);
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);
    QColor focusColor() const { return m_focusColor; }
    void setFocusColor(const QColor &color);
    QColor disabledColor() const { return m_disabledColor; }
    void setDisabledColor(const QColor &color);
    // The four 16 x 16 state images side by side; a null pixmap brings back the built-in ones.
    QPixmap checkBitmap() const { return m_bitmap; }
    void setCheckBitmap(const QPixmap &bitmap);
    static QPixmap defaultCheckBitmap();

    // The node's state index: -1 (or 0) no mark, 1 unchecked, 2 checked, 3 partially checked.
    static int stateIndex(const QTreeWidgetItem *node);
    TZorlinCheckState nodeState(const QTreeWidgetItem *node) const;
    // The state of the node at absolute index i (csNone outside the tree); setting csNone removes the mark.
    TZorlinCheckState state(int absoluteIndex) const;
    void setState(int absoluteIndex, TZorlinCheckState state);
    // Stores the state and spreads it to children and parents as the tree's settings say.
    void SetNodeState(QTreeWidgetItem *node, TZorlinCheckState state, bool shift = false);
    QTreeWidgetItem *nodeAt(int absoluteIndex) const;
    int absoluteIndexOf(const QTreeWidgetItem *node) const;
    int nodeCount() const;
    // The mark's rectangle of a node, in viewport coordinates (empty when it shows none).
    QRect markRect(const QTreeWidgetItem *node) const;

    // A mark toggled by a click (`clickRule`) or Space; with `shift` the mark spreads whatever the settings.
    void toggle(QTreeWidgetItem *node, bool clickRule, bool shift);

Q_SIGNALS:
    void OnStateClick(TZorlinCheckState state);
    void OnEdited(QTreeWidgetItem *node);
    void OnCheckChanged();

protected:
    // What a changed text or mark means beyond the tree; the data-aware tree writes it into its record.
    virtual void NodeChanged(QTreeWidgetItem *node, bool textChanged, bool checkChanged);
    void setStateIndex(QTreeWidgetItem *node, int index);
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // Only a text the user typed into the label editor ends a label edit: icons, colours or states set on a node
    // change its data too, and must never be written back as a new name.
    void commitData(QWidget *editor) override;
    // Changes made by the program itself, not to be taken for a user's label edit.
    int m_internal = 0;

private:
    friend class ZorlinMarkDelegate;
    void pushDown(QTreeWidgetItem *node);
    void pullUp(QTreeWidgetItem *node);
    void stateChangedBySpread(QTreeWidgetItem *node, int state);
    void labelEdited(QTreeWidgetItem *node, int column);

    int m_labelCommit = 0;
    bool m_checkBoxes = true;
    bool m_readOnly = false;
    QColor m_focusColor;
    QColor m_disabledColor;
    QPixmap m_bitmap;
};

class TZorlinDBCheckTree : public TZorlinCheckTree
{
    Q_OBJECT

public:
    explicit TZorlinDBCheckTree(QWidget *parent = nullptr);

    QString KeyField, ParentField, ResultField, ListField, CheckField, GroupName;
    vds::DataSet *dataSource() const { return m_ds; }
    void setDataSource(vds::DataSet *dataSet);
    bool isActive() const { return m_active; }
    // Loads the tree from the data set (true), or clears it. Throws ETreeViewError for a missing field name or a
    // closed data set; a failure while loading leaves the tree as far as it got and Active false.
    void setActive(bool active);

    struct Entry
    {
        int recIndex = 0; // 1-based position of the record; 0 for the group root
        int key = 0;
        int parent = 0;
        QString text;
        bool checked = false;
        QString result;
        int level = 0;
    };
    const QList<Entry> &entries() const { return m_entries; }
    // The entry a node shows, or null.
    const Entry *entryOf(const QTreeWidgetItem *node) const;
    QTreeWidgetItem *nodeOfKey(int key) const { return m_nodeOfKey.value(key); }
    // Selects the node of the data set's current record without moving the data set.
    void selectCurrentRecord();

protected:
    void NodeChanged(QTreeWidgetItem *node, bool textChanged, bool checkChanged) override;

private:
    void load();
    void nodeSelected(QTreeWidgetItem *node);
    void fieldChanged(int index);

    QPointer<vds::DataSet> m_ds;
    bool m_active = false;
    bool m_sync = true;
    bool m_loading = false;
    QList<Entry> m_entries;
    QHash<int, QTreeWidgetItem *> m_nodeOfKey;
};
