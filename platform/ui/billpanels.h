#pragma once

// The parts the bill windows build alike: the header's two pages, the scan row and the record-count status bar.

#include "platform_global.h"

#include <QList>
#include <QString>
#include <QStringList>

class QDateEdit;
class QGridLayout;
class QLabel;
class QLineEdit;
class QTabWidget;
class QWidget;
class TRadioGroup;

struct BillPages
{
    QTabWidget *pages;   // "PageControl1"
    QWidget *baseInfo;   // "tsBaseInfo", "基本资料"
    QWidget *userFields; // "tsUserField", "自定义字段"
};
VPLATFORM_EXPORT BillPages makeBillPages(QWidget *parent);

// Shows the page tabs, or (a window without user-defined fields) hides them with the user-field page. Hidden, the tab
// bar takes no stop of the Tab walk: the tab widget hands its focus to its tab bar, which would hold it unseen.
VPLATFORM_EXPORT void showPageTabs(QTabWidget *pages, QWidget *userFieldPage, bool shown);

// The controls of a page Tab stops at, in the page's focus order (whether the page is in view or not).
VPLATFORM_EXPORT QList<QWidget *> tabStopsOf(QWidget *page);

// Moves the focus from `focus` to the next (or previous) control of `chain`, around and around. Controls that are
// disabled, hidden or take no focus are passed over; one on a page of a tab widget that is not in view brings its
// page forward first. A control stands for what lies inside it (a grid's views, a radio group's buttons: the checked
// one takes the focus). False when `focus` is in none of them or no other control can take the focus.
VPLATFORM_EXPORT bool tabThrough(const QList<QWidget *> &chain, QWidget *focus, bool backward);

// A header editor and its caption in a grid of caption/editor pairs, `perLine` pairs to a line, at `cell` (moved on by
// `span` pairs): the caption ("lb" + the editor's name) is the editor's buddy, and red when the editor must be filled.
// Both belong to the grid's widget.
VPLATFORM_EXPORT void addCaptionedEditor(QGridLayout *grid, int &cell, int perLine, const QString &caption,
                                         QWidget *editor, bool required = false, int span = 1);

// A header text editor named `name`; a `maxLength` of 0 keeps the editor's own limit.
VPLATFORM_EXPORT QLineEdit *namedLineEdit(QWidget *parent, const QString &name, int maxLength = 0);
// A header date editor named `name`, as every bill shows dates: "yyyy-MM-dd" with its calendar.
VPLATFORM_EXPORT QDateEdit *namedDateEdit(QWidget *parent, const QString &name);

// A header editor the user reads only: in the button face, and passed over by the focus.
VPLATFORM_EXPORT void showReadOnly(QLineEdit *edit);

// "pnlScan": the scan-mode group (named and captioned by the window), the caption of the code to scan
// ("lbBarcodeType") and the scan box ("edtBarcode", in a larger font), in one row.
struct ScanPanel
{
    QWidget *panel;
    TRadioGroup *modes;
    QLabel *codeCaption;
    QLineEdit *barcode;
};
VPLATFORM_EXPORT ScanPanel makeScanPanel(QWidget *parent, const QString &groupName, const QString &groupCaption,
                                         const QStringList &modes, const QString &codeCaption);

// "StatusBar1": "总记录数：" ("lbCaption") and the count ("lbRecords"), both in bold red.
struct RecordCountBar
{
    QWidget *bar;
    QLabel *caption;
    QLabel *count;
};
VPLATFORM_EXPORT RecordCountBar makeRecordCountBar(QWidget *parent);
