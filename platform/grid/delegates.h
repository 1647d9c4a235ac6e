#pragma once

#include "platform_global.h"

#include <QCache>
#include <QFont>
#include <QStyledItemDelegate>
#include <QTextLayout>

namespace vgrid {

class Grid;
class GridColumn;

// Paints and edits the cells of a grid by the kind of their column: text, check, lookup, spin, date and button.
class VPLATFORM_EXPORT GridDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit GridDelegate(Grid *grid, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    // The rectangle of a button column's "..." button inside a cell.
    static QRect buttonRect(const QRect &cell);

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    // Paints a text cell as the style would, with the cell's value read and its text laid out once.
    bool paintTextCell(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                       GridColumn *column) const;
    // The text a cell shows and where it stands; false when the cell has no value of a data set.
    bool textOf(const QModelIndex &index, GridColumn *column, QString *text, Qt::Alignment *alignment,
                QVariant *value) const;
    // A cell text laid out for a width and alignment (elided when it does not fit), ready to draw anywhere, with the
    // rectangle its glyphs cover.
    struct Laid
    {
        QTextLayout layout;
        QRectF ink;
    };
    const Laid *laidOut(const QString &text, const QFont &font, int width, Qt::Alignment alignment,
                        Qt::LayoutDirection direction, Qt::TextElideMode elide) const;
    // Draws a laid out cell text in the text rectangle of `cell`; clipped to the cell only where its glyphs reach out.
    void drawText(QPainter *painter, const QStyleOptionViewItem &option, const QRect &cell, const QString &text,
                  Qt::Alignment alignment, const QColor &color, const QStyle *style) const;
    GridColumn *columnOf(const QModelIndex &index) const;
    bool cellEditable(const QModelIndex &index) const;
    bool buttonWorks(const GridColumn *column) const;
    Grid *m_grid;
    // Texts repeat down a column (dates, operators, states) and from one screen to the next: each is laid out once.
    struct LayoutKey
    {
        QString text;
        int width;
        int how; // alignment, direction and elision
        bool operator==(const LayoutKey &) const = default;
    };
    friend size_t qHash(const LayoutKey &key, size_t seed);
    mutable QCache<LayoutKey, Laid> m_layouts{512};    // about one screen of distinct texts
    mutable QCache<QString, QString> m_dateTexts{512}; // by field type, format and stored text
    mutable QFont m_layoutFont;
    mutable int m_fontHeight = -1; // of the font the texts were laid out in
};

} // namespace vgrid
