/*
 * Keeps the search settings in the user's settings file and the API secrets in the desktop's
 * secret store. Settings are loaded and saved as one SavedSearch, under key names that both
 * directions must spell alike. Secrets live in one SessionKeys shared by every KeyStore of the
 * process: three read jobs fill it, keysLoaded follows the last of them, and from then on the
 * getters answer from memory. Storing a secret changes the memory first and the secret store
 * after, with keyStored telling the end. Once the secret store fails, secrets stay in memory only.
 */
#include "SearchStore.h"

#include <QSettings>

#include <qt6keychain/keychain.h>

#include <algorithm>
#include <array>

namespace veldorik {
namespace {

// The secret store's entries: one service, one entry per API back end's key, and the cloud's
// IAM token.
const QString kKeychainService = QStringLiteral("veldorik");
// Indexes into SessionKeys::keys as well as names of entries: a new slot needs a larger array, a
// case in entryName() and a place in the loop of startLoading().
constexpr std::size_t kCloudKey = 0, kXmlKey = 1, kCloudToken = 2;
QString entryName(std::size_t slot) {
    switch (slot) {
        case kXmlKey: return QStringLiteral("xml");
        case kCloudToken: return QStringLiteral("cloud-iam-token");
        default: return QStringLiteral("cloud");
    }
}

// QSettings cannot be copied; returning it works because the object is built directly in the
// caller's variable.
QSettings userSettings() {
    return QSettings(QString::fromLatin1(kSettingsOrganization),
                     QString::fromLatin1(kSettingsApplication));
}

// The settings file and the secret store spell the back ends and search types as the core does.
QString nameOf(std::string_view name) {
    // The length is passed because a string_view need not end in a zero byte.
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}
QString engineKey(Engine engine) { return nameOf(engineName(engine)); }

std::string text(const QSettings& settings, const char* name) {
    return settings.value(QString::fromLatin1(name)).toString().toStdString();
}

// The keys as this run of the program knows them, shared by every window of the run.
struct SessionKeys {
    std::array<std::string, 3> keys;  // cloud, xml, the cloud's token
    bool loaded = false;
    bool sessionOnly = false;
};
SessionKeys& session() {
    static SessionKeys keys;
    return keys;
}
// Html would land in the cloud's slot too, so key() and store() turn it away before calling this.
std::size_t slot(Engine engine) { return engine == Engine::Xml ? kXmlKey : kCloudKey; }

// The run's codes to ask again, as the settings file keeps them: "110, 111".
QString codesText(const std::vector<int>& codes) {
    // Read back by parseCodeList(), which trims the space after each comma.
    QStringList parts;
    for (int code : codes) parts << QString::number(code);
    return parts.join(QStringLiteral(", "));
}

}  // namespace

SavedSearch loadSavedSearch() {
    QSettings settings = userSettings();
    settings.beginGroup(QStringLiteral("search"));
    SavedSearch s;
    // A name the core does not know, or no name, falls back to the default engine; the search type
    // below works the same way.
    s.engine = engineFromName(settings.value(QStringLiteral("engine")).toString().toStdString())
                   .value_or(Engine::Html);
    s.folderId = text(settings, "folderId");
    s.searchType =
        searchTypeFromName(settings.value(QStringLiteral("searchType")).toString().toStdString())
            .value_or(SearchType::Ru);
    s.region = text(settings, "region");
    s.urlTemplate = text(settings, "urlTemplate");
    s.cloudEndpoint = text(settings, "cloudEndpoint");
    s.cloudByToken = settings.value(QStringLiteral("cloudAuth")).toString() == QStringLiteral("token");
    s.cloudDeferred = settings.value(QStringLiteral("cloudDeferred"), false).toBool();
    s.cloudDeferredWait = text(settings, "cloudDeferredWait");
    settings.endGroup();
    // Set anew by each toUInt(): a missing or unreadable value leaves it false, and the field
    // keeps its default.
    bool isNumber = false;
    const uint pause = settings.value(QStringLiteral("run/pauseMax")).toUInt(&isNumber);
    if (isNumber) s.pauseMax = pause;
    const uint perHour = settings.value(QStringLiteral("run/requestsPerHour")).toUInt(&isNumber);
    // Zero is refused here only: an hourly budget of 0 would let nothing through, while a pause of
    // 0 means none and a confirmation limit of 0 means to ask always.
    if (isNumber && perHour > 0) s.requestsPerHour = perHour;
    const uint confirmAbove = settings.value(QStringLiteral("run/confirmAbove")).toUInt(&isNumber);
    if (isNumber) s.confirmAbove = confirmAbove;
    // One bad part rejects the whole list and the default codes stay; a missing value reads as an
    // empty list.
    if (std::optional<std::vector<int>> codes =
            parseCodeList(settings.value(QStringLiteral("run/retryCodes")).toString()))
        s.retryCodes = *codes;
    s.keepHistory = settings.value(QStringLiteral("history/keep"), true).toBool();
    s.liveSites = settings.value(QStringLiteral("live/sites")).toString().toStdString();
    s.liveCheck = settings.value(QStringLiteral("live/check"), false).toBool();
    s.liveUserAgent = settings.value(QStringLiteral("live/userAgent")).toString().toStdString();
    s.liveRobotView = settings.value(QStringLiteral("live/robotView"), false).toBool();
    s.liveRender = settings.value(QStringLiteral("live/render"), false).toBool();
    s.liveScreenshots = settings.value(QStringLiteral("live/screenshots")).toString().toStdString();
    s.liveEvidence = settings.value(QStringLiteral("live/evidence")).toString().toStdString();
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
    // Loading compares with "token" alone, so any other word reads back as signing in with the
    // key.
    settings.setValue(QStringLiteral("cloudAuth"),
                      s.cloudByToken ? QStringLiteral("token") : QStringLiteral("key"));
    settings.setValue(QStringLiteral("cloudDeferred"), s.cloudDeferred);
    settings.setValue(QStringLiteral("cloudDeferredWait"),
                      QString::fromStdString(s.cloudDeferredWait));
    settings.endGroup();
    // An unset option removes its entry rather than writing a number, since loading could not tell
    // a written 0 from a choice of the user. The options below follow the same rule.
    if (s.pauseMax)
        settings.setValue(QStringLiteral("run/pauseMax"), uint(*s.pauseMax));
    else
        settings.remove(QStringLiteral("run/pauseMax"));
    if (s.requestsPerHour)
        settings.setValue(QStringLiteral("run/requestsPerHour"), uint(*s.requestsPerHour));
    else
        settings.remove(QStringLiteral("run/requestsPerHour"));
    if (s.confirmAbove)
        settings.setValue(QStringLiteral("run/confirmAbove"), uint(*s.confirmAbove));
    else
        settings.remove(QStringLiteral("run/confirmAbove"));
    if (s.retryCodes.empty())
        settings.remove(QStringLiteral("run/retryCodes"));
    else
        settings.setValue(QStringLiteral("run/retryCodes"), codesText(s.retryCodes));
    settings.setValue(QStringLiteral("history/keep"), s.keepHistory);
    settings.setValue(QStringLiteral("live/sites"), QString::fromStdString(s.liveSites));
    settings.setValue(QStringLiteral("live/check"), s.liveCheck);
    settings.setValue(QStringLiteral("live/robotView"), s.liveRobotView);
    settings.setValue(QStringLiteral("live/render"), s.liveRender);
    settings.setValue(QStringLiteral("live/screenshots"), QString::fromStdString(s.liveScreenshots));
    if (s.liveEvidence.empty())
        settings.remove(QStringLiteral("live/evidence"));
    else
        settings.setValue(QStringLiteral("live/evidence"), QString::fromStdString(s.liveEvidence));
    if (s.liveUserAgent.empty())
        settings.remove(QStringLiteral("live/userAgent"));
    else
        settings.setValue(QStringLiteral("live/userAgent"),
                          QString::fromStdString(s.liveUserAgent));
}

// "110, 111, 110" gives 110 and 111, in the order first met. "110,,111" and "110," give nullopt,
// because the empty part is no number, and so does a number too large for an int. Blank text is an
// engaged but empty list, so callers can tell it from an error.
std::optional<std::vector<int>> parseCodeList(const QString& text) {
    std::vector<int> codes;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return codes;
    for (const QString& part : trimmed.split(QLatin1Char(','))) {
        const QString number = part.trimmed();
        bool isNumber = false;
        const int code = number.toInt(&isNumber);
        // Digits only: "+5" or "0x10" is no code the service sends.
        if (!isNumber || code < 0 || number.isEmpty() ||
            std::any_of(number.begin(), number.end(), [](QChar c) { return !c.isDigit(); }))
            return std::nullopt;
        if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
    }
    return codes;
}

KeyStore::KeyStore(QObject* parent) : QObject(parent) {}

void KeyStore::whenLoaded(QObject* context, std::function<void()> then) {
    if (session().loaded) {
        then();
        return;
    }
    // The slot has to disconnect itself, but its connection is known only after connect() returns,
    // so both share it through the heap.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(this, &KeyStore::keysLoaded, context, [connection, then = std::move(then)] {
        // Makes the wait a single one: a later keysLoaded does not run `then` again.
        QObject::disconnect(*connection);
        then();
    });
    // Started after connecting, so the signal cannot come before its listener.
    startLoading();
}

bool KeyStore::loaded() const { return session().loaded; }

void KeyStore::startLoading() {
    // Reads are already on their way; a second caller waits for the same keysLoaded.
    if (m_pending > 0) return;
    for (std::size_t slot : {kCloudKey, kXmlKey, kCloudToken}) {
        auto* job = new QKeychain::ReadPasswordJob(kKeychainService, this);
        job->setKey(entryName(slot));
        connect(job, &QKeychain::Job::finished, this, [this, slot](QKeychain::Job* j) {
            auto* read = static_cast<QKeychain::ReadPasswordJob*>(j);
            readFinished(slot, read->error(), read->error() == QKeychain::NoError
                                                    ? read->textData()
                                                    : QString());
        });
        ++m_pending;
        job->start();
    }
}

void KeyStore::readFinished(std::size_t slot, int error, const QString& key) {
    SessionKeys& s = session();
    // Another KeyStore may have finished loading first. Its keys, and any stored since, are then
    // kept and this late answer is dropped, though it still counts towards the end of this
    // object's reads.
    if (!s.loaded) {
        // A missing entry means a working store without that key, so the slot stays empty. Any
        // other error makes all three secrets session-only, not just this one.
        if (error == QKeychain::NoError)
            s.keys[slot] = key.toStdString();
        else if (error != QKeychain::EntryNotFound)
            s.sessionOnly = true;
    }
    // With three reads the count falls 3, 2, 1, 0, and only the last goes on to mark the keys
    // loaded and signal, whatever order they finish in.
    if (--m_pending > 0) return;
    s.loaded = true;
    emit keysLoaded();
}

// Never starts a read: before loading has finished the answer may be empty though the secret store
// holds a key, so go through whenLoaded() first.
std::string KeyStore::key(Engine engine) const {
    return engine == Engine::Html ? std::string() : session().keys[slot(engine)];
}

bool KeyStore::sessionOnly() const { return session().sessionOnly; }

std::string KeyStore::iamToken() const { return session().keys[kCloudToken]; }

void KeyStore::store(Engine engine, const std::string& key) {
    // Html has no key; nothing is kept and no keyStored follows.
    if (engine == Engine::Html) return;
    storeSecret(slot(engine), key);
}

void KeyStore::storeIamToken(const std::string& token) { storeSecret(kCloudToken, token); }

void KeyStore::storeSecret(std::size_t slot, const std::string& key) {
    SessionKeys& s = session();
    // Memory comes first, so key() and iamToken() give the new value while the job still runs, and
    // keep it if the job fails.
    s.keys[slot] = key;
    if (s.sessionOnly) {
        // Queued so that keyStored arrives after this call has returned, as it does when a job
        // does the work.
        QMetaObject::invokeMethod(this, &KeyStore::keyStored, Qt::QueuedConnection);
        return;
    }
    QKeychain::Job* job = nullptr;
    // An empty secret deletes the entry instead of writing an empty one.
    if (key.empty()) {
        job = new QKeychain::DeletePasswordJob(kKeychainService, this);
    } else {
        auto* write = new QKeychain::WritePasswordJob(kKeychainService, this);
        write->setTextData(QString::fromStdString(key));
        job = write;
    }
    job->setKey(entryName(slot));
    connect(job, &QKeychain::Job::finished, this, [this](QKeychain::Job* j) {
        // Deleting an entry that was never there counts as success. After any other error nothing
        // sets the flag back, so later secrets skip the secret store until the program ends.
        if (j->error() != QKeychain::NoError && j->error() != QKeychain::EntryNotFound)
            session().sessionOnly = true;  // the key stays in this run's memory
        emit keyStored();
    });
    job->start();
}

}  // namespace veldorik
