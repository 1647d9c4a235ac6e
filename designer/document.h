#pragma once

#include "reportmodel.h"

#include <QObject>

// The edited report with its file and its undo history. Every change of the model goes through change(), so undo
// and redo cover all of them, and the modified mark is simply "differs from what was last saved or opened".
class ReportDocument : public QObject
{
    Q_OBJECT
public:
    explicit ReportDocument(QObject *parent = nullptr);

    const vreport::Report &report() const { return m_report; }
    QString fileName() const { return m_fileName; }
    bool isModified() const { return m_report != m_saved; }

    void change(const vreport::Report &next);
    bool canUndo() const { return !m_undo.isEmpty(); }
    bool canRedo() const { return !m_redo.isEmpty(); }
    void undo();
    void redo();

    void newReport();
    bool load(const QString &fileName, QString *error);
    bool save(const QString &fileName, QString *error);

signals:
    void changed();
    // A different report: new, opened (selection and views start afresh).
    void replaced();

private:
    vreport::Report m_report;
    vreport::Report m_saved;
    QList<vreport::Report> m_undo;
    QList<vreport::Report> m_redo;
    QString m_fileName;
};
