#pragma once

#include "adapters/facebook/facebook_api.h"
#include "util/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

namespace pelmora {

/// One Page a User token can act on, with the Page's own token (what the account keeps and posts with).
struct FacebookPage {
    QString id;
    /// The id when Facebook gives no name.
    QString name;
    QString accessToken;
    /// What the person's role allows ("CREATE_CONTENT", …); none when the listing reports no role.
    std::optional<QStringList> tasks;
    std::optional<QString> link;
    std::optional<QString> username;

    /// An unreported role counts as allowed.
    bool canCreateContent() const;
    /// {"id", "name"} and "username" when known: what the account keeps of every listed Page.
    Json toSummary() const;
    /// None unless the value is an object with an "id" and an "access_token".
    static std::optional<FacebookPage> fromJson(const Json& value);
};

/// The comparable key of what was typed in the Page field: an "@username", a name, an id, or an address on
/// Facebook's domains read down to its username or id. Keeps its case.
QString facebookPageKey(const QString& input);

/// The Page to connect: the first that allows posting when nothing was typed, else the first match of the
/// typed Page by id, then username or link, then name. A ConnectException says why none fits.
FacebookPage choosePage(const QList<FacebookPage>& pages, const std::optional<QString>& input);

/// Every Page the User token manages, following "paging.next" for at most ten requests. A Page token in
/// place of the User token is a ConnectException on its field; any other refusal is the HttpFailure.
QCoro::Task<QList<FacebookPage>> listPages(FacebookGraph& graph);

} // namespace pelmora
