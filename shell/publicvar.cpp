/*
 * Holds the process-wide globals and decodes the login name from its fixed-size GBK buffer.
 */
#include "publicvar.h"

#include "text/gbk.h"

TLoginRecord LoginRecord{};
QString ExePath;
int OnlineTickCount = 0;
TfrmScanDM *frmScanDM = nullptr;
TfrmScanMain *frmScanMain = nullptr;

QString LoginRecordName()
{
    return vtext::fromGbk(LoginRecord.LoginName, sizeof(LoginRecord.LoginName)).trimmed();
}
