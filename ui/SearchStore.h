#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/ApiSearch.h"

namespace veldorik {

// Where the user's settings live: ~/.config/Veldorik/veldorik.conf on a Linux desktop.
inline constexpr const char* kSettingsOrganization = "Veldorik";
inline constexpr const char* kSettingsApplication = "veldorik";

// The search back end as the window keeps it between runs of the program: the choice and what
// is no secret. The keys are kept apart, by KeyStore.
struct SavedSearch {
    Engine engine = Engine::Html;
    std::string folderId;                    // cloud
    std::string cloudEndpoint;               // cloud; empty: the program's own
    SearchType searchType = SearchType::Ru;  // cloud
    std::string region;                      // cloud
    std::string urlTemplate;                 // xml
    // cloud: signs in with the IAM token kept beside the key rather than with the key.
    bool cloudByToken = false;
    // cloud: its queries go to the deferred search (cheaper, answered minutes later).
    bool cloudDeferred = false;
    // cloud: how long a deferred answer is waited for ("2h", as parseDeferredWait reads it);
    // empty: the service's 12 hours.
    std::string cloudDeferredWait;
    // The run's own, whatever the back end: the pause after each row (see RunSettings).
    std::optional<std::uint32_t> pauseMax;
    std::optional<unsigned> requestsPerHour;  // none: the program's own
    std::vector<int> retryCodes;
    // Every finished row goes to the history of checks, shared with the checker.
    bool keepHistory = true;
    std::optional<unsigned> confirmAbove;  // none: the program's own
    // The live check: the user's sites, separated by spaces, and whether it is on.
    std::string liveSites;
    bool liveCheck = false;
    std::string liveUserAgent;  // of the live fetches; empty: the program's own
    bool liveRobotView = false;  // each page fetched a second time as YandexBot
    bool liveRender = false;     // each page rendered by the browser engine too
    std::string liveScreenshots;  // the folder pictures of rendered pages go to; empty: none
    std::string liveEvidence;    // the folder of the pages of lost links; empty: none kept
};

// Read from and written to the user's settings file (UTF-8). Unknown or missing values read
// as the defaults.
SavedSearch loadSavedSearch();
void saveSearch(const SavedSearch& search);

// The service's codes as the user lists them, "110, 111": numbers apart by commas, each once;
// nullopt when anything else is there. An empty list is none.
std::optional<std::vector<int>> parseCodeList(const QString& text);

// The keys of the two API back ends and the cloud's IAM token: in the desktop's secret store, or, where there is none,
// in this run's memory only. Never in a settings file, never in a log. Reading goes to the
// secret store only when a key is first wanted, so that a run without the API never waits
// for the desktop's services.
class KeyStore final : public QObject {
    Q_OBJECT

public:
    explicit KeyStore(QObject* parent = nullptr);

    // Runs `then` once the keys are known: at once if they are, otherwise after they have been
    // read (in the event loop); nothing runs if `context` is gone by then.
    void whenLoaded(QObject* context, std::function<void()> then);
    bool loaded() const;

    // The key of `engine` ("" when none).
    std::string key(Engine engine) const;
    // Keeps `key` for `engine` (an empty key is forgotten), in the secret store if there is one.
    void store(Engine engine, const std::string& key);
    // The cloud service's IAM token, kept apart from its key: a user signs in with one or the
    // other, and may keep both.
    std::string iamToken() const;
    void storeIamToken(const std::string& token);
    // True once the secret store is known to be missing or refusing: keys then last for this
    // run of the program only.
    bool sessionOnly() const;

signals:
    void keysLoaded();
    // After store(): the secret store has taken the key, or has failed and the key is kept
    // for this run only.
    void keyStored();

private:
    void startLoading();
    void readFinished(std::size_t slot, int error, const QString& key);
    void storeSecret(std::size_t slot, const std::string& secret);

    int m_pending = 0;
};

}  // namespace veldorik
