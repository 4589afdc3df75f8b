#pragma once

#include <QString>
#include <QStringList>

#include "BrowserPanel.h"

namespace veldorik {

// Where the browser module may be, best first: its installed place relative to the program in
// `programDir` (so an installed program finds its own module under any prefix, and a program in
// a build tree never reaches an installed one), then `builtModule`, the file this build made.
QStringList browserModuleCandidates(const QString& programDir, const QString& installedRelative,
                                    const QString& builtModule);

// The entry point of the first candidate that is a browser module of `version`; a module of
// another version (or one that does not say) is let go. Null when none fits. The module chosen
// stays loaded for the life of the program.
CreateBrowserPanel loadBrowserModule(const QStringList& candidates, const char* version);

}  // namespace veldorik
