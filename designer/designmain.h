#pragma once

#include <QMainWindow>

class QAction;
class QMenu;
class QTabWidget;
class TfrxDesigner;
class TfrxPreview;

// The report designer's main window: the design and preview tabs and the menu bound to the designer's commands.
class TfrmDesignMain : public QMainWindow
{
    Q_OBJECT
public:
    explicit TfrmDesignMain(QWidget *parent = nullptr);

    // The first command-line argument: loaded when it names an existing file, passed over otherwise.
    void setStartFile(const QString &fileName) { m_startFile = fileName; }

    TfrxDesigner *designer() const { return m_designer; }
    TfrxPreview *preview() const { return m_preview; }
    QTabWidget *pages() const { return m_pages; }

    // Lays the report out anew into the preview (entering the preview tab does this).
    void preparePreview();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QMenu *addMenu(const char *name, const QString &title);
    QAction *bind(QMenu *menu, const char *item, const char *command);
    void bindMenu();
    void formShow();

    TfrxDesigner *m_designer;
    TfrxPreview *m_preview;
    QTabWidget *m_pages;
    QString m_startFile;
    bool m_shown = false;
};
