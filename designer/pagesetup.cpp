/*
 * Builds and runs the modal dialog that edits one report page's paper, orientation and margins.
 * The widgets are filled from the page, a local lambda keeps the two size boxes in step with the
 * chosen paper, and a check on the OK button holds the dialog open while the margins leave too
 * little room. The page is written only after the dialog is accepted, so cancelling leaves it as
 * it was. Width and height are kept as for portrait, and the landscape flag alone turns the sheet.
 */
#include "pagesetup.h"

#include "ui/messages.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Sizes are in millimetres for the upright sheet, width being the shorter side.
struct Paper
{
    int number;
    const char *name;
    double width, height;
};

// The printer driver's paper numbers the templates keep.
constexpr Paper kPapers[] = {
    {9, "A4 (210 × 297 mm)", 210, 297},         {8, "A3 (297 × 420 mm)", 297, 420},
    {11, "A5 (148 × 210 mm)", 148, 210},        {13, "B5 (182 × 257 mm)", 182, 257},
    {1, "Letter (216 × 279 mm)", 215.9, 279.4},
};
// Must differ from the numbers in the table, or syncPaper would overwrite a size the user typed.
constexpr int kCustomPaper = 256;

// The range has to be set before the value: a new spin box stops at 99.99, so 210 would be cut
// down to that. One decimal is kept, and a stored value outside the range moves to its nearest
// end.
QDoubleSpinBox *spin(QWidget *parent, const char *name, double min, double max, double value)
{
    auto *box = new QDoubleSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(min, max);
    box->setDecimals(1);
    box->setSuffix(QStringLiteral(" mm"));
    box->setValue(value);
    return box;
}

} // namespace

bool editPageSettings(QWidget *parent, vreport::Page *page)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("dlgPageSettings"));
    dialog.setWindowTitle(QStringLiteral("页面设置"));
    auto *layout = new QVBoxLayout(&dialog);

    auto *paperBox = new QGroupBox(QStringLiteral("纸张"), &dialog);
    auto *paperForm = new QFormLayout(paperBox);
    auto *paper = new QComboBox(paperBox);
    paper->setObjectName(QStringLiteral("PaperCB"));
    for (const Paper &p : kPapers)
        paper->addItem(QString::fromUtf8(p.name), p.number);
    // Has to stay the last entry, because the fallback for unlisted paper numbers picks it by
    // position.
    paper->addItem(QStringLiteral("自定义"), kCustomPaper);
    auto *width = spin(paperBox, "PaperWidthE", 10, 3000, page->paperWidth);
    auto *height = spin(paperBox, "PaperHeightE", 10, 3000, page->paperHeight);
    paperForm->addRow(QStringLiteral("纸张大小"), paper);
    paperForm->addRow(QStringLiteral("宽度"), width);
    paperForm->addRow(QStringLiteral("高度"), height);
    layout->addWidget(paperBox);

    auto *orientation = new QGroupBox(QStringLiteral("方向"), &dialog);
    auto *orientationRow = new QHBoxLayout(orientation);
    // Radio buttons with the same parent exclude each other, so checking one of them is enough.
    auto *portrait = new QRadioButton(QStringLiteral("纵向"), orientation);
    portrait->setObjectName(QStringLiteral("PortraitRB"));
    auto *landscape = new QRadioButton(QStringLiteral("横向"), orientation);
    landscape->setObjectName(QStringLiteral("LandscapeRB"));
    (page->landscape ? landscape : portrait)->setChecked(true);
    orientationRow->addWidget(portrait);
    orientationRow->addWidget(landscape);
    layout->addWidget(orientation);

    auto *margins = new QGroupBox(QStringLiteral("边距"), &dialog);
    auto *marginForm = new QFormLayout(margins);
    auto *left = spin(margins, "MarginLeftE", 0, 500, page->marginLeft);
    auto *top = spin(margins, "MarginTopE", 0, 500, page->marginTop);
    auto *right = spin(margins, "MarginRightE", 0, 500, page->marginRight);
    auto *bottom = spin(margins, "MarginBottomE", 0, 500, page->marginBottom);
    marginForm->addRow(QStringLiteral("左"), left);
    marginForm->addRow(QStringLiteral("上"), top);
    marginForm->addRow(QStringLiteral("右"), right);
    marginForm->addRow(QStringLiteral("下"), bottom);
    layout->addWidget(margins);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    // An unlisted paper number gives -1 and falls back to the custom entry, which keeps the page's
    // own size.
    const int current = paper->findData(page->paperSize);
    paper->setCurrentIndex(current < 0 ? paper->count() - 1 : current);
    auto syncPaper = [=] {
        const int number = paper->currentData().toInt();
        const bool custom = number == kCustomPaper;
        width->setEnabled(custom);
        height->setEnabled(custom);
        for (const Paper &p : kPapers)
            if (p.number == number) {
                width->setValue(p.width);
                height->setValue(p.height);
            }
    };
    QObject::connect(paper, &QComboBox::currentIndexChanged, &dialog, syncPaper);
    syncPaper();
    // Custom paper shows the page's own size. For a listed paper the table wins: a page with
    // number 9 and 200 × 290 opens as 210 × 297.
    width->setValue(page->paperWidth);
    height->setValue(page->paperHeight);
    if (paper->currentData().toInt() != kCustomPaper)
        syncPaper();

    // Margins that leave no room to print are refused before the dialog closes.
    QObject::disconnect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        // The sides as the turned sheet has them: A4 landscape gives w = 297 and h = 210. Each
        // pair of margins must stay below its side minus 10 mm, so on upright A4 left 100 and
        // right 100 are refused (200 >= 200), while 99.9 and 100 pass.
        const double w = landscape->isChecked() ? height->value() : width->value();
        const double h = landscape->isChecked() ? width->value() : height->value();
        if (left->value() + right->value() >= w - 10 || top->value() + bottom->value() >= h - 10) {
            vui::Messages::warning(&dialog, QStringLiteral("边距过大，页面上没有可打印的区域。"),
                                   QStringLiteral("页面设置"));
            left->setFocus();
            left->selectAll();
            return;
        }
        dialog.accept();
    });
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // A page that came with an unlisted number is stored as custom from here on.
    page->paperSize = paper->currentData().toInt();
    page->paperWidth = width->value();
    page->paperHeight = height->value();
    page->landscape = landscape->isChecked();
    page->marginLeft = left->value();
    page->marginTop = top->value();
    page->marginRight = right->value();
    page->marginBottom = bottom->value();
    return true;
}
