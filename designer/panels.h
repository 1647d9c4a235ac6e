#pragma once

#include <QTableWidget>
#include <QTreeWidget>

class DesignCanvas;
class ReportDocument;

// The object inspector: the properties of the selected object or band, edited in place; each edit is one change.
class ObjectInspector : public QTableWidget
{
    Q_OBJECT
public:
    ObjectInspector(ReportDocument *document, DesignCanvas *canvas, QWidget *parent = nullptr);
    void refresh();

private:
    void apply(QTableWidgetItem *item);

    ReportDocument *m_document;
    DesignCanvas *m_canvas;
    bool m_filling = false;
};

// The data tree: data sets with their fields, the variables and the page numbers; an entry dragged onto a band
// becomes a text object with its reference.
class DataTree : public QTreeWidget
{
    Q_OBJECT
public:
    DataTree(ReportDocument *document, QWidget *parent = nullptr);
    void refresh();

protected:
    QMimeData *mimeData(const QList<QTreeWidgetItem *> &items) const override;
    QStringList mimeTypes() const override;

private:
    ReportDocument *m_document;
};

// The report tree: pages, bands and objects; choosing an entry selects it on the canvas.
class ReportTree : public QTreeWidget
{
    Q_OBJECT
public:
    ReportTree(ReportDocument *document, DesignCanvas *canvas, QWidget *parent = nullptr);
    void refresh();

private:
    ReportDocument *m_document;
    DesignCanvas *m_canvas;
    bool m_filling = false;
};
