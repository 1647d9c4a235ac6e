#pragma once

// The flow step dialog: the assessor and up to three deputy agents with their signature pictures, the step's position
// and a remark. It touches no database except through the user picker.

#include <QDialog>
#include <QImage>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// A picture box: the picture stretched in proportion inside a white frame that reads "签名图片" while it is empty.
class SignatureImage : public QWidget
{
    Q_OBJECT

public:
    explicit SignatureImage(QWidget *parent = nullptr);
    QImage picture() const { return m_picture; }
    void setPicture(const QImage &picture)
    {
        m_picture = picture;
        update();
    }
    bool isEmpty() const { return m_picture.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_picture;
};

class TfrmFlowEdit : public QDialog
{
    Q_OBJECT
    // The picked users, reachable without this class's type from outside the library (its symbols are hidden).
    Q_PROPERTY(int SelAssessorId MEMBER SelAssessorId)
    Q_PROPERTY(int SelAgent1Id MEMBER SelAgent1Id)
    Q_PROPERTY(int SelAgent2Id MEMBER SelAgent2Id)
    Q_PROPERTY(int SelAgent3Id MEMBER SelAgent3Id)

public:
    explicit TfrmFlowEdit(QWidget *parent = nullptr);

    bool EditMode = false;
    int PriorityCount = 0;
    int CurrentPriority = 0;
    int SelAssessorId = 0;
    int SelAgent1Id = 0, SelAgent2Id = 0, SelAgent3Id = 0;

    QLineEdit *edtAssessor, *edtAgent1, *edtAgent2, *edtAgent3, *edtMemo;
    QCheckBox *chkEnableAgent1, *chkEnableAgent2, *chkEnableAgent3;
    SignatureImage *Image_Photo1, *Image_Agent2Photo, *Image_Agent3Photo, *Image_Agent4Photo;
    QComboBox *cmbPriorityId;
    QPushButton *BtnSave, *BtnCancel;

    void FormShow();
    bool FormCloseQuery();
    // The user picker for the assessor (0) or agent k (1..3).
    void pickUser(int who);
    // Loads a picture file into the image of the assessor (0) or agent k; the user chooses it unless `path` is given.
    Q_INVOKABLE void loadPicture(int who, const QString &path = {});

    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *approverBox(int who, const QString &title);
    bool m_shown = false;
};
