#pragma once

// The redirect policy every request of this client follows, whichever connection carries it: at most
// NetworkTransport::maximumRedirects, never from https to http, and one to another origin carries no
// credential and never the body again.

#include "http/transport.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace pelmora {

/// True for the statuses that send a request elsewhere (with a Location to follow).
bool isRedirectStatus(int code);

/// Where a redirect leads: the next address, or the sentence it was refused with.
struct RedirectStep {
    QUrl next;
    QString refused;
};

/// Applies the policy to the redirect `code` from `from` to `location`: `request` is changed for the next
/// request (its method, body and headers), and `redirects` counts the redirects followed so far.
RedirectStep redirectStep(
    TransportRequest& request, const QUrl& from, const QByteArray& location, int code, int& redirects);

} // namespace pelmora
