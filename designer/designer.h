#pragma once

#include "reportmodel.h"

#include <QHash>
#include <QMainWindow>

#include "dialogs.h"

#include <functional>

class QAction;
class QDockWidget;
class QLabel;
class QToolBar;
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

    void about();

    // Chooses a template file to open or save; replaced by tests. Returns an empty name when the user cancels.
    static QString (*chooseFile)(QWidget *parent, bool forSaving, const QString &folder);
    // Chooses a picture file for a picture object; replaced by tests.
    static QString (*chooseImage)(QWidget *parent);

    // The edit commands, also reachable from tests and tool bars.
    void cut();
    void copy();
    void paste();
    static bool canPaste(); // the clipboard holds report objects
    void deleteSelection();
    void selectAll();
    void group();
    void ungroup();
    void editSelection();
    void find();
    void replace();
    void findNext();
    void bringToFront();
    void sendToBack();
    void addBand(vreport::BandKind kind);
    void moveBand(int step);
    // Changes every selected object in one step.
    void changeSelected(const std::function<void(vreport::ReportObject &)> &edit);

signals:
    void previewRequested();
    void exitRequested();

private:
    QAction *addCommand(const QString &name, const QString &text, const QKeySequence &key = {}, const QIcon &icon = {});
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
    void createPanels();
    void createToolBars();
    QAction *addToggle(const QString &name, const QString &text, QWidget *target);
    void alignSelection(int how);
    bool findFrom(int start);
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
    QHash<QString, QWidget *> m_toggled; // tool bars and panels by their command
    FindRequest m_find;
    int m_found = -1; // position of the last object found, in report order
};
