/*
 * Shows the pages of a prepared report in one scrolled column and offers zoom, page navigation,
 * printing and export from a tool bar. A new report or a new zoom goes through
 * PreviewPages::reset(), which works out the page tops that painting and navigation both read. The
 * current page is not stored but derived from the scroll bar, so scrolling by hand and the page
 * buttons agree. Printing and export start from the stored report, not from the cached screen
 * images, so the zoom has no effect on them.
 */
#include "preview.h"

#include "render.h"

#include "ui/messages.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kGap = 12; // pixels between pages
// Upper bound on the page images held at once; needing one more empties the whole cache, not just
// its oldest entry.
constexpr int kCachedPages = 8;

QString defaultChooser(QWidget *parent, const QString &filter, const QString &suggested)
{
    return QFileDialog::getSaveFileName(parent, QStringLiteral("导出"), suggested, filter);
}

} // namespace

// Shared by all previews and called without a null check, so it must point to a function at all
// times.
QString (*TfrxPreview::chooseExportFile)(QWidget *, const QString &, const QString &) = defaultChooser;

// The pages at the current zoom; each page is drawn into an image once per zoom and then only copied.
class PreviewPages : public QWidget
{
public:
    explicit PreviewPages(TfrxPreview *owner)
        : QWidget(owner)
        , m_owner(owner)
    {
        setObjectName(QStringLiteral("PreviewPages"));
        // Lets Qt lay the grey Window colour before paintEvent(), which then has to draw just the
        // pages and their shadows.
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
        setPalette(p);
    }

    // Has to run after each change of report or zoom, since tops, size and images depend on both.
    // The height adds up as a double, so rounding does not build up from page to page: at 96 dpi
    // and zoom 1, pages of 297 mm are 1122.52 pixels high and their tops are 12, 1146 (from
    // 1146.52) and 2281 (from 2281.04).
    void reset()
    {
        // Images are keyed by page index alone, so one kept from the former zoom or report would
        // be drawn as if it were current.
        m_cache.clear();
        double height = kGap, width = 0;
        m_tops.clear();
        for (const vreport::PreparedPage &page : m_owner->report().pages) {
            m_tops.append(int(height));
            height += pixels(page.height) + kGap;
            width = std::max(width, pixels(page.width));
        }
        // The scroll area takes its scroll ranges from this size. The height already ends with a
        // gap below the last page; an empty report leaves 24 by 12 pixels.
        setFixedSize(int(width) + 2 * kGap, int(height));
        update();
    }

    // Tops ascend, so the last match is the page wanted; a position above them gives page 0.
    // Adding kGap mirrors goToPage(), which scrolls to the top less kGap: a page with top 1146 is
    // scrolled to 1134, and 1134 + 12 finds it again.
    int pageAt(int y) const
    {
        int index = 0;
        for (int i = 0; i < m_tops.size(); ++i)
            if (m_tops.at(i) <= y + kGap)
                index = i;
        return index;
    }
    int top(int index) const { return m_tops.value(index); }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        const auto &pages = m_owner->report().pages;
        for (int i = 0; i < pages.size(); ++i) {
            const vreport::PreparedPage &page = pages.at(i);
            // Centred, so pages of different widths share one middle line. m_tops needs an entry
            // for each page, which holds because setReport() calls reset() right after replacing
            // the report.
            const QRect area(int((width() - pixels(page.width)) / 2), m_tops.at(i), int(pixels(page.width)),
                             int(pixels(page.height)));
            // Pages outside the exposed part are skipped before rendering, which is the costly
            // step.
            if (!area.intersects(event->rect()))
                continue;
            // Only the pages near the view stay drawn; a long report would otherwise keep every page in memory.
            if (!m_cache.contains(i) && m_cache.size() >= kCachedPages)
                m_cache.clear();
            // operator[] adds a null image for a page not yet cached, and that null is the sign to
            // render it. The resolution matches pixels(): at 96 dpi and zoom 1.5 the page is
            // rendered at 144 dpi.
            QImage &image = m_cache[i];
            if (image.isNull())
                image = vreport::renderPageImage(page, logicalDpiY() * m_owner->zoom());
            // Drawn first, so that the image covers all but a strip at the right and bottom, which
            // looks like a shadow.
            painter.fillRect(area.translated(3, 3), QColor(0x50, 0x50, 0x50));
            painter.drawImage(area.topLeft(), image);
        }
    }

private:
    // There are 25.4 mm to the inch: 210 mm at 96 dpi and zoom 1 give 793.7 pixels. Widths and
    // heights use the same dpi, which keeps the page's proportions.
    double pixels(double mm) const { return mm * logicalDpiY() * m_owner->zoom() / 25.4; }

    // Kept separately because QScrollArea::setWidget() gives this widget another parent.
    TfrxPreview *m_owner;
    QList<int> m_tops;
    QHash<int, QImage> m_cache;
};

TfrxPreview::TfrxPreview(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("frxPreview1"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The bar and its layout must exist before the first addButton(), which appends to that
    // layout; the order of the calls below is therefore the order on screen.
    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("PreviewToolBar"));
    auto *bar = new QHBoxLayout(m_bar);
    bar->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(m_bar);

    connect(addButton("PrintB", QStringLiteral("打印"), QStringLiteral("打印报表")), &QToolButton::clicked, this,
            &TfrxPreview::print);
    connect(addButton("PageSetupB", QStringLiteral("页面设置"), QStringLiteral("纸张、方向和边距")),
            &QToolButton::clicked, this, &TfrxPreview::pageSetupRequested);
    connect(addButton("PdfB", QStringLiteral("导出PDF"), QStringLiteral("导出为 PDF 文件")), &QToolButton::clicked,
            this, &TfrxPreview::exportPdf);
    connect(addButton("PngB", QStringLiteral("导出图片"), QStringLiteral("每页导出为一个 PNG 图片")),
            &QToolButton::clicked, this, &TfrxPreview::exportPng);
    bar->addSpacing(12);
    // ZoomInB multiplies by the same 1.25, so a step out and a step in lead back to the same zoom
    // unless setZoom() had to clamp.
    connect(addButton("ZoomOutB", QStringLiteral("缩小"), QStringLiteral("缩小")), &QToolButton::clicked, this,
            [this] { setZoom(m_zoom / 1.25); });
    m_zoomBox = new QComboBox(m_bar);
    m_zoomBox->setObjectName(QStringLiteral("ZoomCB"));
    for (int percent : {25, 50, 75, 100, 150, 200, 300})
        m_zoomBox->addItem(QStringLiteral("%1%").arg(percent), percent / 100.0);
    // Positive data are zoom factors; negative data mark entries whose factor is worked out when
    // they are chosen, -1 from the width and -2 from width and height.
    m_zoomBox->addItem(QStringLiteral("页宽"), -1.0);
    m_zoomBox->addItem(QStringLiteral("整页"), -2.0);
    m_zoomBox->setCurrentIndex(m_zoomBox->findData(1.0));
    bar->addWidget(m_zoomBox);
    // activated comes from the user's choice only, so setCurrentIndex() in setZoom() does not lead
    // back here.
    connect(m_zoomBox, &QComboBox::activated, this, [this](int index) {
        const double value = m_zoomBox->itemData(index).toDouble();
        // Fitting needs a page to measure, so the negative entries do nothing while the report is
        // empty.
        if (value > 0 || m_report.pages.isEmpty()) {
            if (value > 0)
                setZoom(value);
            return;
        }
        const vreport::PreparedPage &page = m_report.pages.at(currentPage());
        // Leaves a gap on each side. With a viewport of 1000 x 700 at 96 dpi, a page of 210 x 297
        // mm gets 976 / 793.7 = 1.23 by width and 676 / 1122.5 = 0.60 by height; the whole page
        // takes the smaller.
        const QSize room = m_scroll->viewport()->size() - QSize(2 * kGap, 2 * kGap);
        const double dpmm = logicalDpiX() / 25.4;
        double z = room.width() / (page.width * dpmm);
        if (value < -1.5)
            z = std::min(z, room.height() / (page.height * dpmm));
        setZoom(z);
    });
    connect(addButton("ZoomInB", QStringLiteral("放大"), QStringLiteral("放大")), &QToolButton::clicked, this,
            [this] { setZoom(m_zoom * 1.25); });
    bar->addSpacing(12);
    connect(addButton("FirstB", QStringLiteral("首页"), QStringLiteral("第一页")), &QToolButton::clicked, this,
            [this] { goToPage(0); });
    connect(addButton("PriorB", QStringLiteral("上一页"), QStringLiteral("上一页")), &QToolButton::clicked, this,
            [this] { goToPage(currentPage() - 1); });
    m_pageLabel = new QLabel(m_bar);
    m_pageLabel->setObjectName(QStringLiteral("PageL"));
    bar->addWidget(m_pageLabel);
    connect(addButton("NextB", QStringLiteral("下一页"), QStringLiteral("下一页")), &QToolButton::clicked, this,
            [this] { goToPage(currentPage() + 1); });
    connect(addButton("LastB", QStringLiteral("末页"), QStringLiteral("最后一页")), &QToolButton::clicked, this,
            [this] { goToPage(pageCount() - 1); });
    bar->addStretch(1);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("PreviewScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_pages = new PreviewPages(this);
    m_scroll->setWidget(m_pages);
    layout->addWidget(m_scroll, 1);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &TfrxPreview::updateNavigation);
    updateNavigation();
}

QToolButton *TfrxPreview::addButton(const char *name, const QString &text, const QString &tip)
{
    auto *button = new QToolButton(m_bar);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(text);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    // The cast relies on the constructor having given m_bar a QHBoxLayout.
    static_cast<QHBoxLayout *>(m_bar->layout())->addWidget(button);
    return button;
}

// The report must be stored before reset(), which reads it back through report(). The zoom carries
// over from the former report.
void TfrxPreview::setReport(const vreport::PreparedReport &report, const QString &title)
{
    m_report = report;
    m_title = title;
    m_pages->reset();
    m_scroll->verticalScrollBar()->setValue(0);
    // The scroll bar sends no valueChanged if it already stood at 0, so the label needs its own
    // update for the new page count.
    updateNavigation();
}

int TfrxPreview::currentPage() const
{
    return m_report.pages.isEmpty() ? 0 : m_pages->pageAt(m_scroll->verticalScrollBar()->value());
}

void TfrxPreview::goToPage(int index)
{
    // Without this return an empty report would call std::clamp with an upper bound of -1 below
    // the lower bound 0, which is undefined.
    if (m_report.pages.isEmpty())
        return;
    index = std::clamp(index, 0, pageCount() - 1);
    m_scroll->verticalScrollBar()->setValue(m_pages->top(index) - kGap);
    updateNavigation();
}

void TfrxPreview::setZoom(double zoom)
{
    // Also catches the negative factor that fitting yields when the viewport is smaller than its
    // gaps.
    zoom = std::clamp(zoom, 0.1, 5.0);
    // Read before reset() moves the tops; afterwards the old scroll position would stand for a
    // different page.
    const int page = currentPage();
    m_zoom = zoom;
    // A zoom missing from the list, such as 1.25, gives -1 and leaves no entry selected; the tool
    // tip then still tells 125%.
    const int match = m_zoomBox->findData(zoom);
    m_zoomBox->setCurrentIndex(match);
    if (match < 0)
        m_zoomBox->setEditText(QString());
    m_zoomBox->setToolTip(QStringLiteral("%1%").arg(qRound(zoom * 100)));
    m_pages->reset();
    goToPage(page);
}

void TfrxPreview::updateNavigation()
{
    m_pageLabel->setText(m_report.pages.isEmpty()
                             ? QStringLiteral("无页面")
                             : QStringLiteral("第 %1 页 / 共 %2 页").arg(currentPage() + 1).arg(pageCount()));
}

bool TfrxPreview::printTo(QPrinter *printer)
{
    if (m_report.pages.isEmpty())
        return false;
    // The orientation stays portrait because the size already carries it: a landscape page simply
    // comes as 297 x 210 mm.
    auto layoutOf = [](const vreport::PreparedPage &page) {
        return QPageLayout(
            QPageSize(QSizeF(page.width, page.height), QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch),
            QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    };
    // Together with the zero margins this puts the painter's origin at the corner of the paper,
    // not of the printable area.
    printer->setFullPage(true);
    printer->setPageLayout(layoutOf(m_report.pages.first()));
    QPainter painter;
    if (!painter.begin(printer))
        return false;
    // The printer counts pages from 1 and gives 0 when no range is set. A range of 3 to 9 in a
    // report of 5 pages becomes the indexes 2 to 4.
    const int from = printer->fromPage() > 0 ? printer->fromPage() - 1 : 0;
    const int to = printer->toPage() > 0 ? std::min(printer->toPage(), pageCount()) - 1 : pageCount() - 1;
    for (int i = from; i <= to; ++i) {
        if (i > from) {
            // A layout set while printing applies from the next page started, so it has to come
            // before newPage().
            printer->setPageLayout(layoutOf(m_report.pages.at(i)));
            printer->newPage();
        }
        vreport::paintPage(painter, m_report.pages.at(i), {}, false);
    }
    return painter.end();
}

void TfrxPreview::print()
{
    if (m_report.pages.isEmpty())
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(m_title);
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("打印"));
    // The dialog stores the chosen range in the printer, where printTo() reads it.
    dialog.setMinMax(1, pageCount());
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (!printTo(&printer))
        vui::Messages::stop(this, QStringLiteral("无法打印：打印机不可用。"), QStringLiteral("打印"));
}

static QString suggestedName(const QString &title, const QString &suffix)
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir(dir).filePath((title.isEmpty() ? QStringLiteral("报表") : title) + suffix);
}

// Shows the failure itself, so a caller need not report it again.
bool TfrxPreview::exportPdfTo(const QString &fileName)
{
    QString error;
    if (vreport::exportPdf(m_report, fileName, m_title, &error))
        return true;
    vui::Messages::stop(this, error, QStringLiteral("导出"));
    return false;
}

bool TfrxPreview::exportPngTo(const QString &fileName)
{
    QString error;
    if (vreport::exportPng(m_report, fileName, 150, nullptr, &error))
        return true;
    vui::Messages::stop(this, error, QStringLiteral("导出"));
    return false;
}

void TfrxPreview::exportPdf()
{
    if (m_report.pages.isEmpty())
        return;
    QString name = chooseExportFile(this, QStringLiteral("PDF 文件 (*.pdf)"), suggestedName(m_title, ".pdf"));
    if (name.isEmpty())
        return;
    // Compared without case: "a.PDF" stays as it is, while "a.doc" becomes "a.doc.pdf".
    if (!name.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        name += QStringLiteral(".pdf");
    exportPdfTo(name);
}

void TfrxPreview::exportPng()
{
    if (m_report.pages.isEmpty())
        return;
    const QString name = chooseExportFile(this, QStringLiteral("PNG 图片 (*.png)"), suggestedName(m_title, ".png"));
    if (!name.isEmpty())
        exportPngTo(name);
}
