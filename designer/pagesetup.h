#pragma once

#include "reportmodel.h"

class QWidget;

// The page set-up dialog: paper, orientation and margins of one report page. True when the user accepted.
bool editPageSettings(QWidget *parent, vreport::Page *page);
