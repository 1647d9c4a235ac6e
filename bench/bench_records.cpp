// The product browser over a million products and the barcode browser over two million codes, opened through
// Jorvel's entries as the main window does: the first screen of a listing and an exact search by code, each against
// the bare statement of the same rows measured in the same run.
//
//   cmake --build <build> --target bench_records
//   QT_QPA_PLATFORM=offscreen <build>/bench/bench_records [--engine sqlite|postgres] [--products 1000000]
//                                                        [--barcodes 2000000] [--runs 7]

#include "browserdefs.h"
#include "browserquery.h"
#include "entryshapes.h"
#include "factorydata.h"
#include "fakehost.h"
#include "moduleframe.h"
#include "projectfun.h"

#include "dataset/dataset.h"
#include "ui/hostcontext.h"
#include "ui/messages.h"

#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Spread
{
    std::vector<double> ms;
    double median() const
    {
        auto v = ms;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    double min() const { return ms.empty() ? 0 : *std::min_element(ms.begin(), ms.end()); }
    double max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

double bareMs(vdb::Connection &c, const vrec::Statement &s, int rows)
{
    QElapsedTimer t;
    t.start();
    // The same statement asked for just those rows: what the database needs to hand them over.
    QSqlQuery q(c.database());
    q.setForwardOnly(true);
    q.prepare(s.sql + QStringLiteral(" LIMIT %1").arg(rows));
    for (int i = 0; i < s.binds.size(); ++i)
        q.bindValue(i, s.binds.at(i));
    q.exec();
    const int n = q.record().count();
    for (int r = 0; r < rows && q.next(); ++r)
        for (int i = 0; i < n; ++i)
            q.value(i);
    return t.nsecsElapsed() / 1e6;
}

// The lazy data set alone on the same statement: opening it and holding its first chunk. The data set is one kept
// between listings, as a window keeps its list's; a new one first opens its reader session (`fresh`).
double dataSetMs(vdb::Connection &c, const vrec::Statement &s, vds::DataSet *kept = nullptr)
{
    QElapsedTimer t;
    t.start();
    vds::DataSet fresh;
    vds::DataSet &ds = kept ? *kept : fresh;
    ds.close();
    ds.setConnection(&c);
    ds.setLazy(true);
    ds.setSql(s.sql, s.binds);
    ds.open();
    return t.nsecsElapsed() / 1e6;
}

struct Window
{
    QWidget *form = nullptr;
    vds::DataSet *list = nullptr;
    QPushButton *query = nullptr;
};

Window openBrowser(vui::HostContext &host, vdb::Connection &c, const char *entry, const char *formName,
                   const QDate &day)
{
    vframe::callLibraryEntry<S4EntryFn>(QStringLiteral("Jorvel"), entry, &host, &host, &c, true);
    Window w;
    for (QMdiSubWindow *s : host.mdiArea->subWindowList())
        if (s->objectName() == QLatin1String(formName))
            w.form = s->widget();
    if (!w.form)
        throw vdb::DbError(QStringLiteral("window did not open"));
    w.list = w.form->findChild<vds::DataSet *>(QStringLiteral("Aq_Main"));
    for (QPushButton *b : w.form->findChildren<QPushButton *>())
        if (b->text() == QStringLiteral("查询"))
            w.query = b;
    w.form->findChild<QDateEdit *>(QStringLiteral("DTPStartDate"))->setDate(day);
    w.form->findChild<QDateEdit *>(QStringLiteral("DTPEndDate"))->setDate(day);
    for (QCheckBox *box : w.form->findChildren<QCheckBox *>())
        if (box->objectName() == QLatin1String("chkQueryAll") && !box->isChecked())
            box->click();
    return w;
}

// One listing as the user starts it, until the first screen is on the grid.
double listMs(Window &w)
{
    QElapsedTimer t;
    t.start();
    w.query->click();
    QCoreApplication::processEvents();
    return t.nsecsElapsed() / 1e6;
}

void setSearch(Window &w, const char *mode, const QString &value)
{
    w.form->findChild<QRadioButton *>(QString::fromLatin1(mode))->setChecked(true);
    w.form->findChild<QLineEdit *>(QStringLiteral("edtQueryValue"))->setText(value);
}

vrec::Statement statementOf(const char *unit, const QString &mode, const QString &value, const QDate &day,
                            vdb::Dialect dialect)
{
    vrec::QueryInput in;
    in.start = in.end = day;
    in.allInList = true;
    in.mode = mode;
    in.value = value;
    return vrec::buildMainQuery(vrec::findBrowser(QString::fromLatin1(unit))->query, in, dialect);
}

void report(const char *what, const Spread &window, const Spread &bare, int rows)
{
    std::printf("%-34s window %8.2f ms (%.2f..%.2f)  bare %8.2f ms (%.2f..%.2f)  ratio %.2f  [%d rows]\n", what,
                window.median(), window.min(), window.max(), bare.median(), bare.min(), bare.max(),
                bare.median() > 0 ? window.median() / bare.median() : 0, rows);
}

void measure(vui::HostContext &host, vdb::Connection &c, const char *entry, const char *form, const char *unit,
             const char *codeMode, const QString &code, const QDate &day, int runs, const char *label)
{
    Window w = openBrowser(host, c, entry, form, day);
    Spread firstWin, firstBare, firstSet, firstFresh, codeWin, codeBare, codeSet;
    int rows = 0;
    vds::DataSet kept;
    for (int r = 0; r < runs; ++r) {
        setSearch(w, codeMode, QString());
        firstWin.ms.push_back(listMs(w));
        rows = w.list->fetchedCount();
        const vrec::Statement first = statementOf(unit, QString::fromLatin1(codeMode), {}, day, c.dialect());
        firstBare.ms.push_back(bareMs(c, first, rows));
        firstSet.ms.push_back(dataSetMs(c, first, &kept));
        firstFresh.ms.push_back(dataSetMs(c, first));
        setSearch(w, codeMode, code);
        codeWin.ms.push_back(listMs(w));
        if (w.list->fetchedCount() != 1)
            throw vdb::DbError(QStringLiteral("code search found %1 rows").arg(w.list->fetchedCount()));
        const vrec::Statement byCode = statementOf(unit, QString::fromLatin1(codeMode), code, day, c.dialect());
        codeBare.ms.push_back(bareMs(c, byCode, 1));
        codeSet.ms.push_back(dataSetMs(c, byCode, &kept));
    }
    report((QByteArray(label) + " first screen").constData(), firstWin, firstBare, rows);
    report((QByteArray(label) + "   data set alone").constData(), firstSet, firstBare, rows);
    report((QByteArray(label) + "   new data set").constData(), firstFresh, firstBare, rows);
    report((QByteArray(label) + " search by code").constData(), codeWin, codeBare, 1);
    report((QByteArray(label) + "   data set alone").constData(), codeSet, codeBare, 1);
    w.form->close();
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.addOption({QStringLiteral("engine"), QStringLiteral("sqlite or postgres"), QStringLiteral("engine"),
                 QStringLiteral("sqlite")});
    p.addOption({QStringLiteral("products"), QStringLiteral("rows of Product"), QStringLiteral("n"),
                 QStringLiteral("1000000")});
    p.addOption({QStringLiteral("barcodes"), QStringLiteral("rows of BarcodeList"), QStringLiteral("n"),
                 QStringLiteral("2000000")});
    p.addOption({QStringLiteral("runs"), QStringLiteral("repetitions"), QStringLiteral("n"), QStringLiteral("7")});
    p.process(app);
    if (qEnvironmentVariableIsEmpty("VELMORA_LIBDIR"))
        qputenv("VELMORA_LIBDIR", (QCoreApplication::applicationDirPath() + QStringLiteral("/../bin")).toLocal8Bit());
    const QString engine = p.value(QStringLiteral("engine"));
    const qint64 products = p.value(QStringLiteral("products")).toLongLong();
    const qint64 barcodes = p.value(QStringLiteral("barcodes")).toLongLong();
    const int runs = qMax(1, p.value(QStringLiteral("runs")).toInt());
    vui::Messages::setScripted(true);
    try {
        vbench::BenchDatabase db = vbench::openBenchDatabase(engine);
        vdb::Connection &c = *db.connection;
        std::printf("generating %lld products and %lld barcodes on %s ...\n", products, barcodes, qPrintable(engine));
        std::fflush(stdout);
        vbench::generateFactory(c, products);
        const QDate day = c.toDateTime(c.scalar(QStringLiteral("SELECT MAX(OperateDate) FROM Product"))).date();
        c.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                              "INSERT INTO BarcodeList (GroupNo, ProductCode, Status, Operator, OperateDate) "
                              "SELECT 'G' || (1 + (i - 1) / 10000), 'BC' || i, CASE WHEN i %% 3 = 0 THEN 1 ELSE 0 END,"
                              " 'gen', ? FROM n")
                   .arg(barcodes)
                   .replace(QStringLiteral("%%"), QStringLiteral("%")),
               {c.bindDateTime(QDateTime(day, QTime(12, 0)))});
        if (c.isPostgres())
            c.exec(QStringLiteral("ANALYZE"));
        fakehost::setUser(1, QStringLiteral("KOVER"));
        fakehost::setConnection(&c);
        QMainWindow main;
        auto *area = new QMdiArea;
        main.setCentralWidget(area);
        main.resize(1200, 800);
        main.show();
        vui::HostContext host{&main, area};
        measure(host, c, "DllProductList", "frmProductList", "ProductList", "rbProductCode",
                QStringLiteral("p%1").arg(products / 2), day, runs, "products");
        measure(host, c, "DllBarcodeList", "frmBarcodeListRecord", "BarcodeListRecord", "rbProductCode",
                QStringLiteral("bc%1").arg(barcodes / 2), day, runs, "barcodes");
        db.release();
    } catch (const vdb::DbError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.text()));
        return 1;
    }
    return 0;
}
