#pragma once

#include "adapters/family_spec.h"
#include "adapters/validation_rules.h"
#include "auth/sign_in_policies.h"
#include "handoff/handoff_plan.h"
#include "model/connected_account.h"
#include "model/post_variant.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace pelmora {

/// Where the Odysee adapter sends a person: the Odysee web host and the LBRY app's download page.
struct OdyseeSites {
    QUrl web { QStringLiteral("https://odysee.com") };
    QUrl download { QStringLiteral("https://lbry.com/get") };
};

/// The deposit of an upload when the person names none.
inline const QString odyseeDefaultBid = QStringLiteral("0.001");

/// Odysee as data: its descriptor, the connect forms (the LBRY app on this computer, the hand-off), how a
/// hand-off account is named, the check of a post and the hand-off plan it names.
FamilySpec odyseeFamily(const OdyseeSites& sites);

/// Nothing is signed in: the LBRY app holds the wallet, and PELMORA keeps no secrets.
SignInPolicy odyseeSignIn(const ConnectedAccount& account);

/// An automatic upload reads its file from this computer: an address is refused.
PostCheckFunction odyseeLocalFile;

/// Odysee's upload page at `sites`, with the title, description and tags ready to paste.
std::optional<HandoffPlan> odyseeHandoff(const OdyseeSites& sites, const PostVariant& variant,
    const ConnectedAccount& account, const PlatformDescriptor& descriptor);

} // namespace pelmora
