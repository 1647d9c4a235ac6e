#pragma once

// Yarvik's windows: product entry, carton code entry, packing, pallets, and the device data windows that need a
// measuring device this stand-in has none of.

#include "station.h"

class QComboBox;
class QPushButton;
class QSpinBox;

namespace yarvik {

// "产品录入": one Product row per new code, for a product type and production line, optionally for an order line
// (its batch number), whose finished quantity rises with each product.
class TfrmProductInput : public TfrmStation
{
    Q_OBJECT

public:
    TfrmProductInput();

    QComboBox *cboProductType;
    QComboBox *cboProductLine;
    QLineEdit *edtBatchNo;
    QLabel *lbOrderLine;
    QLineEdit *edtProductCode;

    void batchEntered(const QString &batchNo);
    void productEntered(const QString &code);

private:
    qint64 m_orderLineId = 0;
};

// "包装箱录入": registers empty cartons of a capacity.
class TfrmCartoncodeUpdate : public TfrmStation
{
    Q_OBJECT

public:
    TfrmCartoncodeUpdate();

    QSpinBox *spnNeedQuantity;
    QLineEdit *edtCartonCode;

    void cartonEntered(const QString &code);
};

// "产品装箱": a carton code (an existing carton, or a new one of the given capacity, by default the product type's),
// then the products packed into it. They wait in the carton's packing until it is submitted: by the product that
// fills it, or by "封箱".
class TfrmCartonInput : public TfrmStation
{
    Q_OBJECT

public:
    TfrmCartonInput();

    QSpinBox *spnNeedQuantity;
    QLineEdit *edtCartonCode;
    QLabel *lbCartonInfo;
    QLineEdit *edtProductCode;
    QPushButton *btnSubmitCarton;

    void openCarton(qint64 cartonId);
    void cartonEntered(const QString &code);
    void productEntered(const QString &code);
    void submitClicked();
    qint64 cartonId() const { return m_cartonId; }

private:
    void showCartonInfo();
    void cartonSubmitted();
    qint64 m_cartonId = 0;
    bool m_submitted = false;
};

// "货架录入": a pallet code (existing or new), then cartons and single products put on it.
class TfrmPalletInput : public TfrmStation
{
    Q_OBJECT

public:
    TfrmPalletInput();

    QLineEdit *edtPalletCode;
    QLabel *lbPalletInfo;
    QLineEdit *edtCartonCode;
    QLineEdit *edtProductCode;

    void palletEntered(const QString &code);
    void cartonEntered(const QString &code);
    void productEntered(const QString &code);

private:
    void openPallet(qint64 palletId, const QString &code);
    qint64 m_palletId = 0;
};

// The data windows of measuring devices (weighing, device, user and other data): this stand-in drives no device.
class TfrmDeviceWindow : public QWidget
{
    Q_OBJECT

public:
    TfrmDeviceWindow(const QString &formName, const QString &caption);
    QSize sizeHint() const override { return {480, 200}; }
};

} // namespace yarvik
