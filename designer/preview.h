#pragma once

#include "layout.h"

#include <QHash>
#include <QWidget>

class QComboBox;
class QLabel;
class QPrinter;
class QScrollArea;
class QToolButton;

class PreviewPages;

// The preview of a prepared report: its pages one below the other, zoom, page navigation, printing, page set-up
// and export. It draws the pages it is given and never lays a report out itself.
class TfrxPreview : public QWidget
{
    Q_OBJECT
public:
    explicit TfrxPreview(QWidget *parent = nullptr);

    void setReport(const vreport::PreparedReport &report, const QString &title);
    const vreport::PreparedReport &report() const { return m_report; }
    int pageCount() const { return m_report.pageCount(); }
    int currentPage() const; // 0-based, the page at the top of the view
    void goToPage(int index);

    double zoom() const { return m_zoom; }
    void setZoom(double zoom);

    // Draws every page on the printer (already set up); false when the printer could not be opened.
    bool printTo(QPrinter *printer);
    bool exportPdfTo(const QString &fileName);
    bool exportPngTo(const QString &fileName);

    // Chooses the file of an export; replaced by tests. Returns an empty name when the user cancels.
    static QString (*chooseExportFile)(QWidget *parent, const QString &filter, const QString &suggested);

signals:
    void pageSetupRequested();

public slots:
    void print();
    void exportPdf();
    void exportPng();

private:
    void updateNavigation();
    QToolButton *addButton(const char *name, const QString &text, const QString &tip);

    vreport::PreparedReport m_report;
    QString m_title;
    double m_zoom = 1.0;
    QScrollArea *m_scroll;
    PreviewPages *m_pages;
    QComboBox *m_zoomBox;
    QLabel *m_pageLabel;
    QWidget *m_bar;
};
