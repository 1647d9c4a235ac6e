#pragma once

#include "reportmodel.h"

class QWidget;

// The report's own dialogs. Each edits a copy and returns true when the user accepted a valid result.
bool editDataSets(QWidget *parent, QList<vreport::DataSetDef> *sets);
bool editVariables(QWidget *parent, QList<vreport::Variable> *variables);
bool editStyles(QWidget *parent, QList<vreport::Style> *styles);
bool editReportOptions(QWidget *parent, vreport::ReportOptions *options);
// The text of a text object or a barcode's data; a text longer than `maxLength` is refused with the reason.
bool editText(QWidget *parent, const QString &caption, QString *text, int maxLength);

struct DesignerOptions
{
    double gridSize = 2.5;
    bool snapToGrid = true;
    bool showGrid = true;
};
bool editDesignerOptions(QWidget *parent, DesignerOptions *options);

struct FindRequest
{
    QString text;
    QString replacement;
    bool matchCase = false;
};
// The find dialog, or with `replacing` the replace dialog.
bool askFind(QWidget *parent, bool replacing, FindRequest *request);
