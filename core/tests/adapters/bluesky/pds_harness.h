#pragma once

#include "node_harness.h"
#include "util/json.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace pelmora::testing {

/// One account the harness made: its handle, DID, main password and an app password.
struct PdsAccount {
    QString handle;
    QString did;
    QString password;
    QString appPassword;
};

/// The AT Protocol reference PDS, with an in-memory PLC directory, run by node/pds_harness.js on 127.0.0.1
/// with a data folder of its own; it stops, and removes the folder, when this goes away.
class PdsHarness : public NodeHarness {
public:
    explicit PdsHarness(const QStringList& accountNames)
        : NodeHarness(QStringLiteral(PELMORA_BLUESKY_TEST_DIR "/node/pds_harness.js"), accountNames, "PDS harness",
            "the PDS did not start (tools/setup installs @atproto/pds)")
    {
        // A PDS that did not start has no accounts; the failure says why.
        if (!failure().empty())
            return;
        for (const Json& a : ready().value("accounts", Json::array()))
            m_accounts.append({ a["handle"].get<QString>(), a["did"].get<QString>(), a["password"].get<QString>(),
                a["appPassword"].get<QString>() });
    }

    const PdsAccount& account(int i) const { return m_accounts.at(i); }

private:
    QList<PdsAccount> m_accounts;
};

} // namespace pelmora::testing
