#include "BrowserModule.h"

#include <QDir>
#include <QLibrary>

#include <cstring>

namespace veldorik {

QStringList browserModuleCandidates(const QString& programDir, const QString& installedRelative,
                                    const QString& builtModule) {
    QStringList candidates{QDir::cleanPath(programDir + QLatin1Char('/') + installedRelative)};
    if (!builtModule.isEmpty() && builtModule != candidates.front()) candidates << builtModule;
    return candidates;
}

CreateBrowserPanel loadBrowserModule(const QStringList& candidates, const char* version) {
    for (const QString& path : candidates) {
        QLibrary module(path);
        // The panel's class crosses the module's edge, so only a module built from the same
        // sources may be used: one left installed by another version would crash the program.
        const auto moduleVersion =
            reinterpret_cast<BrowserModuleVersion>(module.resolve(kBrowserModuleVersionSymbol));
        if (!moduleVersion || std::strcmp(moduleVersion(), version) != 0) {
            if (module.isLoaded()) module.unload();
            continue;
        }
        if (auto create = reinterpret_cast<CreateBrowserPanel>(module.resolve(kCreateBrowserPanelSymbol)))
            return create;
    }
    return nullptr;
}

}  // namespace veldorik
