#pragma once
// The texts in the language of a locale: Qt's own (the standard buttons, the file dialogs) and
// the window's own beyond the specified ones (progress, the View menu, the dialogs and windows
// it opens, the status line). The specified captions, prompts, menu texts and labels are
// Japanese whatever the locale.
#include <cstdint>

#include <QLocale>
#include <QString>

class QTranslator;

namespace app {

// Installs Qt's translation for `locale` from Qt's translations folder, when there is one, and
// returns it (owned by the application); nullptr when there is none, and Qt's English stays.
QTranslator* LoadQtTranslation(const QLocale& locale);
// The same for the window's own texts, from the program's resources (Japanese only); their
// source texts are English.
QTranslator* LoadOwnTranslation(const QLocale& locale);

// A number as the default locale writes it: "55,000,000" under Japanese or English,
// "55000000" in the C locale, which does not group.
QString LocaleNumber(std::int64_t n);
QString LocaleNumber(double x, int decimals);
// Grouped in every locale, by the locale's separator; "8,801,163" in the C locale too.
QString Grouped(std::int64_t n);

}  // namespace app
