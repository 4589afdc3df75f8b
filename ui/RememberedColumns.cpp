/*
 * Stores and reloads a column choice through QSettings, keyed by how a table is headed. Saving and
 * loading build the group name the same way, from the digest of the header row, and use one key
 * per column kind, so a load finds what an earlier save wrote. Nothing is cached between calls:
 * each opens the settings anew.
 */
#include "RememberedColumns.h"

#include <QCryptographicHash>
#include <QSettings>
#include <algorithm>

#include "SearchStore.h"

namespace veldorik {
namespace {

// The kinds that loading asks for. Saving writes whatever kind it is given, so a kind missing here
// would be stored but never read back.
constexpr ColumnKind kKinds[] = {ColumnKind::Donor,   ColumnKind::Acceptor, ColumnKind::Anchor,
                                 ColumnKind::Placed,  ColumnKind::Warranty, ColumnKind::Price,
                                 ColumnKind::Exchange};

QString kindKey(ColumnKind kind) {
    // A string_view need not end in a NUL, so its length is passed along.
    const std::string_view name = columnKindName(kind);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

// The group of the settings file that holds the choice for `headers`.
QString groupOf(const std::vector<std::string>& headers) {
    return QStringLiteral("tableColumns/") + headerRowDigest(headers);
}

}  // namespace

QString headerRowDigest(const std::vector<std::string>& headers) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Each header ends with a NUL, which no cell holds: "a", "b" and "a b" differ.
    for (const std::string& header : headers) {
        hash.addData(QByteArrayView(header.data(), qsizetype(header.size())));
        hash.addData(QByteArrayView("\0", 1));
    }
    return QString::fromLatin1(hash.result().toHex());
}

std::vector<ColumnChoice> rememberedColumns(const std::vector<std::string>& headers) {
    QSettings settings(QString::fromLatin1(kSettingsOrganization),
                       QString::fromLatin1(kSettingsApplication));
    settings.beginGroup(groupOf(headers));
    std::vector<ColumnChoice> choices;
    for (ColumnKind kind : kKinds) {
        const std::string header = settings.value(kindKey(kind)).toString().toStdString();
        // A key that was never written reads as an empty string, so that kind is left out.
        if (!header.empty()) choices.push_back({kind, header});
    }
    const bool donor = std::any_of(choices.begin(), choices.end(), [](const ColumnChoice& c) {
        return c.kind == ColumnKind::Donor;
    });
    if (!donor) choices.clear();
    return choices;
}

void rememberColumns(const std::vector<std::string>& headers,
                     const std::vector<ColumnChoice>& choices) {
    QSettings settings(QString::fromLatin1(kSettingsOrganization),
                       QString::fromLatin1(kSettingsApplication));
    // The whole group goes first: if donor and price were kept and only the donor is chosen now,
    // the old price key would otherwise come back on loading. This must precede beginGroup, after
    // which names are relative to the group.
    settings.remove(groupOf(headers));
    settings.beginGroup(groupOf(headers));
    for (const ColumnChoice& choice : choices)
        settings.setValue(kindKey(choice.kind), QString::fromStdString(choice.header));
}

}  // namespace veldorik
