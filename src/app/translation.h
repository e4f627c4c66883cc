#pragma once
// Qt's own texts (the standard buttons, the file dialogs) in the language of a locale.
#include <QLocale>

namespace app {

// Installs Qt's translation for `locale` from Qt's translations folder, when there is one;
// returns whether one was found. The program's own texts are Japanese whatever the locale.
bool LoadQtTranslation(const QLocale& locale);

}  // namespace app
