#pragma once

// The run-time globals of the main program, one set per process.

#include "hrlogin.h"

#include <QString>

class TfrmScanDM;
class TfrmScanMain;

// Filled once by the login library; all zero until then.
extern TLoginRecord LoginRecord;
// The folder of the program file, with its trailing slash.
extern QString ExePath;

// Timer ticks since the user's online row was last refreshed.
extern int OnlineTickCount;

extern TfrmScanDM *frmScanDM;
extern TfrmScanMain *frmScanMain;

// The login name of the run: the record's 31 bytes, trimmed.
QString LoginRecordName();
