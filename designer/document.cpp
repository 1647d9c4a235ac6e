/*
 * Holds the report being edited as whole values: m_report is the current one, m_saved the one last
 * saved, opened or newly created, and the two stacks hold complete earlier and later reports.
 * change, undo and redo move reports between these and then emit changed.
 */
#include "document.h"

#include "reportxml.h"

namespace {
constexpr int kUndoDepth = 200;
}

ReportDocument::ReportDocument(QObject *parent)
    : QObject(parent)
{
    m_report = m_saved = vreport::newReport();
}

void ReportDocument::change(const vreport::Report &next)
{
    // An equal report must not add an undo step or clear the redo stack.
    if (next == m_report)
        return;
    m_undo.append(m_report);
    if (m_undo.size() > kUndoDepth)
        m_undo.removeFirst();
    m_redo.clear();
    m_report = next;
    emit changed();
}

void ReportDocument::undo()
{
    if (m_undo.isEmpty())
        return;
    m_redo.append(m_report);
    m_report = m_undo.takeLast();
    emit changed();
}

void ReportDocument::redo()
{
    if (m_redo.isEmpty())
        return;
    m_undo.append(m_report);
    m_report = m_redo.takeLast();
    emit changed();
}

void ReportDocument::newReport()
{
    m_report = m_saved = vreport::newReport();
    m_undo.clear();
    m_redo.clear();
    m_fileName.clear();
    emit replaced();
    emit changed();
}

bool ReportDocument::load(const QString &fileName, QString *error)
{
    // Loaded into a local first, so a failed load leaves the report, its history and the file name
    // untouched.
    vreport::Report loaded;
    if (!vreport::loadReportFile(fileName, &loaded, error))
        return false;
    m_report = m_saved = loaded;
    m_undo.clear();
    m_redo.clear();
    m_fileName = fileName;
    emit replaced();
    emit changed();
    return true;
}

bool ReportDocument::save(const QString &fileName, QString *error)
{
    if (!vreport::saveReportFile(fileName, m_report, error))
        return false;
    m_saved = m_report;
    m_fileName = fileName;
    emit changed();
    return true;
}
