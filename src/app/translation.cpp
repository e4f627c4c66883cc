#include "app/translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace app {

namespace {

QTranslator* Install(const QLocale& locale, const QString& name, const QString& folder)
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(locale, name, "_", folder)) {
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

}  // namespace

QTranslator* LoadQtTranslation(const QLocale& locale)
{
    return Install(locale, "qtbase", QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

QTranslator* LoadOwnTranslation(const QLocale& locale)
{
    // kelvad_ja.qm, built from translations/kelvad_ja.ts into the program.
    return Install(locale, "kelvad", ":/i18n");
}

namespace {

// The default locale; in C (LANG=C, C.UTF-8 or unset), QLocale::c(), which does not group
// digits where the system's C locale would.
QLocale NumberLocale()
{
    const QLocale locale;
    return locale.language() == QLocale::C ? QLocale::c() : locale;
}

}  // namespace

QString LocaleNumber(std::int64_t n)
{
    return NumberLocale().toString(qlonglong(n));
}

QString LocaleNumber(double x, int decimals)
{
    return NumberLocale().toString(x, 'f', decimals);
}

QString Grouped(std::int64_t n)
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    locale.setNumberOptions(QLocale::DefaultNumberOptions);
    return locale.toString(qlonglong(n));
}

}  // namespace app
