#include "SearchStore.h"

#include <QSettings>

#include <qt6keychain/keychain.h>

#include <array>

namespace veldorik {
namespace {

// The secret store's entries: one service, one entry per API back end.
const QString kKeychainService = QStringLiteral("veldorik");

QSettings userSettings() {
    return QSettings(QString::fromLatin1(kSettingsOrganization),
                     QString::fromLatin1(kSettingsApplication));
}

// The settings file and the secret store spell the back ends and search types as the core does.
QString nameOf(std::string_view name) {
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}
QString engineKey(Engine engine) { return nameOf(engineName(engine)); }

std::string text(const QSettings& settings, const char* name) {
    return settings.value(QString::fromLatin1(name)).toString().toStdString();
}

// The keys as this run of the program knows them, shared by every window of the run.
struct SessionKeys {
    std::array<std::string, 2> keys;  // cloud, xml
    bool loaded = false;
    bool sessionOnly = false;
};
SessionKeys& session() {
    static SessionKeys keys;
    return keys;
}
std::size_t slot(Engine engine) { return engine == Engine::Xml ? 1 : 0; }

}  // namespace

SavedSearch loadSavedSearch() {
    QSettings settings = userSettings();
    settings.beginGroup(QStringLiteral("search"));
    SavedSearch s;
    s.engine = engineFromName(settings.value(QStringLiteral("engine")).toString().toStdString())
                   .value_or(Engine::Html);
    s.folderId = text(settings, "folderId");
    s.searchType =
        searchTypeFromName(settings.value(QStringLiteral("searchType")).toString().toStdString())
            .value_or(SearchType::Ru);
    s.region = text(settings, "region");
    s.urlTemplate = text(settings, "urlTemplate");
    s.cloudEndpoint = text(settings, "cloudEndpoint");
    settings.endGroup();
    bool isNumber = false;
    const uint pause = settings.value(QStringLiteral("run/pauseMax")).toUInt(&isNumber);
    if (isNumber) s.pauseMax = pause;
    return s;
}

void saveSearch(const SavedSearch& s) {
    QSettings settings = userSettings();
    settings.beginGroup(QStringLiteral("search"));
    settings.setValue(QStringLiteral("engine"), engineKey(s.engine));
    settings.setValue(QStringLiteral("folderId"), QString::fromStdString(s.folderId));
    settings.setValue(QStringLiteral("searchType"), nameOf(searchTypeName(s.searchType)));
    settings.setValue(QStringLiteral("region"), QString::fromStdString(s.region));
    settings.setValue(QStringLiteral("urlTemplate"), QString::fromStdString(s.urlTemplate));
    settings.setValue(QStringLiteral("cloudEndpoint"), QString::fromStdString(s.cloudEndpoint));
    settings.endGroup();
    if (s.pauseMax)
        settings.setValue(QStringLiteral("run/pauseMax"), uint(*s.pauseMax));
    else
        settings.remove(QStringLiteral("run/pauseMax"));
}

KeyStore::KeyStore(QObject* parent) : QObject(parent) {}

void KeyStore::whenLoaded(QObject* context, std::function<void()> then) {
    if (session().loaded) {
        then();
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(this, &KeyStore::keysLoaded, context, [connection, then = std::move(then)] {
        QObject::disconnect(*connection);
        then();
    });
    startLoading();
}

bool KeyStore::loaded() const { return session().loaded; }

void KeyStore::startLoading() {
    if (m_pending > 0) return;
    for (Engine engine : {Engine::Cloud, Engine::Xml}) {
        auto* job = new QKeychain::ReadPasswordJob(kKeychainService, this);
        job->setKey(engineKey(engine));
        connect(job, &QKeychain::Job::finished, this, [this, engine](QKeychain::Job* j) {
            auto* read = static_cast<QKeychain::ReadPasswordJob*>(j);
            readFinished(engine, read->error(), read->error() == QKeychain::NoError
                                                    ? read->textData()
                                                    : QString());
        });
        ++m_pending;
        job->start();
    }
}

void KeyStore::readFinished(Engine engine, int error, const QString& key) {
    SessionKeys& s = session();
    if (!s.loaded) {
        if (error == QKeychain::NoError)
            s.keys[slot(engine)] = key.toStdString();
        else if (error != QKeychain::EntryNotFound)
            s.sessionOnly = true;
    }
    if (--m_pending > 0) return;
    s.loaded = true;
    emit keysLoaded();
}

std::string KeyStore::key(Engine engine) const {
    return engine == Engine::Html ? std::string() : session().keys[slot(engine)];
}

bool KeyStore::sessionOnly() const { return session().sessionOnly; }

void KeyStore::store(Engine engine, const std::string& key) {
    if (engine == Engine::Html) return;
    SessionKeys& s = session();
    s.keys[slot(engine)] = key;
    if (s.sessionOnly) {
        QMetaObject::invokeMethod(this, &KeyStore::keyStored, Qt::QueuedConnection);
        return;
    }
    QKeychain::Job* job = nullptr;
    if (key.empty()) {
        job = new QKeychain::DeletePasswordJob(kKeychainService, this);
    } else {
        auto* write = new QKeychain::WritePasswordJob(kKeychainService, this);
        write->setTextData(QString::fromStdString(key));
        job = write;
    }
    job->setKey(engineKey(engine));
    connect(job, &QKeychain::Job::finished, this, [this](QKeychain::Job* j) {
        if (j->error() != QKeychain::NoError && j->error() != QKeychain::EntryNotFound)
            session().sessionOnly = true;  // the key stays in this run's memory
        emit keyStored();
    });
    job->start();
}

}  // namespace veldorik
