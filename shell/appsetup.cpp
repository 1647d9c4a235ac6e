/*
 * Loads Qt's own Chinese translations and paints the program icon in code, so the icon needs no
 * image file; the two functions share no state.
 */
#include "appsetup.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTranslator>

namespace shell {

namespace {
Q_LOGGING_CATEGORY(lcSetup, "velmora.setup")
} // namespace

QStringList installQtTranslations(QCoreApplication *app)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QStringList loaded;
    for (const QString &catalogue : {QStringLiteral("qtbase")}) {
        // installTranslator does not take ownership, so the translator is a child of app and lives
        // as long. One that fails to load or install is deleted below and left out of the result.
        auto *translator = new QTranslator(app);
        if (translator->load(chinese, catalogue, QStringLiteral("_"), folder) && app->installTranslator(translator)) {
            loaded << catalogue;
            continue;
        }
        qCWarning(lcSetup).noquote() << "Qt translation not found:" << catalogue << "in" << folder;
        delete translator;
    }
    return loaded;
}

QIcon programIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal r = size / 8.0;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1f, 0x5f, 0x9f));
        p.drawRoundedRect(QRectF(0, 0, size, size), r, r);
        // A check mark over a bar code: quality tracking of scanned products.
        p.setBrush(QColor(0xe8, 0xf0, 0xf8));
        const qreal unit = size / 16.0;
        // Six bars start at 2, 4, up to 12 units, the even ones wider. At size 32 a unit is 2
        // pixels, so the first bar spans x 4 to 7.
        for (int i = 0; i < 6; ++i)
            p.drawRect(QRectF(unit * (2 + 2 * i), unit * 9.5, unit * (i % 2 ? 1.0 : 1.5), unit * 4.5));
        QPainterPath check;
        check.moveTo(unit * 3, unit * 5);
        check.lineTo(unit * 6.5, unit * 8);
        check.lineTo(unit * 13, unit * 2.5);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(0x7f, 0xd0, 0x6f), unit * 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(check);
        // Painting has to end before the pixmap is handed to the icon.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace shell
