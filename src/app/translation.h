#pragma once
// Qt's own texts (the standard buttons, the file dialogs) in the language of a locale.
#include <QLocale>

class QTranslator;

namespace app {

// Installs Qt's translation for `locale` from Qt's translations folder, when there is one, and
// returns it (owned by the application); nullptr when there is none, and Qt's English stays.
// The program's own texts are Japanese whatever the locale.
QTranslator* LoadQtTranslation(const QLocale& locale);

}  // namespace app
