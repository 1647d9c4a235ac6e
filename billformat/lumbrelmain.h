#pragma once

// The dialog "单据编号": a bill number template composed from the items of table BillNo, with an example number.

#include "chosenitems.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class TfrmLumbrelMain : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmLumbrelMain(QWidget *parent = nullptr);

    // Reads the available items (throws vdb::DbError).
    void FormShow();

    QTableWidget *dxDBGrid1; // available items
    QTableWidget *dxDBGrid2; // chosen items, highest Sortid on top
    QPushButton *btnAddAll, *btnAdd, *btnRemove, *btnRemoveAll, *btnUp, *btnDown;
    QLineEdit *edtNoString;
    QLabel *lbText;
    QLabel *lbHint;
    QPushButton *btnSave, *btnCancel;

    const ChosenItems &chosen() const { return m_chosen; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Available
    {
        int autoid = 0;
        QString displayText;
        QString myValue;
        QString memo;
    };

    void addItem(int row);
    void chosenChanged(int focusSortid, bool rebuildText = true);
    int focusedSortid() const;
    void updateButtons();
    void showHint();
    void showExample();

    QList<Available> m_available;
    ChosenItems m_chosen;
    bool m_failureShown = false;
};
