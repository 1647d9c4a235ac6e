#include "billeditor_p.h"

#include "projectfun.h"

#include "dataset/dataset.h"
#include "ui/messages.h"

#include <QToolButton>

using namespace billeditor;

void TfrmBillEditor::tbResumitClick()
{
    if (m_busy || !m_frame)
        return;
    TfrmBaseForm::tbResumitClick();
    if (Aq_Main->isEditing() || Aq_Detail->isEditing()) {
        stop(kSaveFirst);
        return;
    }
    if (!m_frame->kind().submitWithoutRows && (!Aq_Detail->isOpen() || Aq_Detail->isEmpty())) {
        stop(vbill::text::noRows());
        return;
    }
    if (!hasHeader() || headerSubmitted())
        return;
    requireChangeRight();
    BusyScope busy(this);
    if (!vui::Messages::askDefaultNo(this, kConfirmSubmit, HostMainCaption()))
        return;
    const vbill::Outcome o = m_frame->submit(headerId());
    // Submitted, or refused because the bill changed meanwhile: either way the window shows it as it stands now.
    rereadBill();
    say(o.notice);
    if (!o.ok)
        focusRefused(editorForRefusal(o.notice));
}
