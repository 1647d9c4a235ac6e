#pragma once

#include "reportmodel.h"

#include <QHash>
#include <QMainWindow>

class QAction;
class QLabel;
class QScrollArea;
class QTabBar;
class DesignCanvas;
class ReportDocument;

// The embedded report designer: the edited report, its commands (actions named by command), the design canvas and
// the file handling. The main window binds its menu to the commands and shows the preview.
class TfrxDesigner : public QMainWindow
{
    Q_OBJECT
public:
    explicit TfrxDesigner(QWidget *parent = nullptr);

    ReportDocument *document() const { return m_document; }
    DesignCanvas *canvas() const { return m_canvas; }
    QAction *command(const QString &name) const { return m_commands.value(name); }
    QStringList commandNames() const { return m_order; }

    // Where templates are opened and saved by default: the user's data folder, never the program's folder.
    static QString defaultTemplateFolder();
    QString templateFolder() const;
    void setTemplateFolder(const QString &folder);

    // Loads a template; a file that does not exist is passed over in silence when `quietWhenMissing`.
    bool openFile(const QString &fileName, bool quietWhenMissing = false);
    bool save();
    bool saveAs();
    // Asks to save a modified report first: true when the caller may go on (saved or discarded).
    bool confirmDiscard();

    // Chooses a template file to open or save; replaced by tests. Returns an empty name when the user cancels.
    void about();

    static QString (*chooseFile)(QWidget *parent, bool forSaving, const QString &folder);

signals:
    void previewRequested();
    void exitRequested();

private:
    QAction *addCommand(const QString &name, const QString &text, const QKeySequence &key = {},
                        const QIcon &icon = {});
    void createCommands();
    void updateCommands();
    void updatePageTabs();
    void newItem();
    void newReport();
    void open();
    void newPage();
    void deletePage();
    void pageSettings();
    void showHelp();
    void change(const vreport::Report &next);

    ReportDocument *m_document;
    DesignCanvas *m_canvas;
    QScrollArea *m_scroll;
    QTabBar *m_pageTabs;
    QLabel *m_fileLabel;
    QLabel *m_modifiedLabel;
    QHash<QString, QAction *> m_commands;
    QStringList m_order;
    QString m_folder;
};
