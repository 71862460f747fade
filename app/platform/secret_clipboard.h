#pragma once

#include <QString>

#include <chrono>
#include <functional>

class QClipboard;

namespace pelmora {

/// How long a copied secret stays on the clipboard.
inline constexpr std::chrono::milliseconds secretClipboardLifetime = std::chrono::minutes(1);

/// Runs `action` once after `delay`; the application's is a single-shot timer of the event loop.
using ClipboardTimer = std::function<void(std::chrono::milliseconds delay, std::function<void()> action)>;

/// Puts a secret (a pass phrase) on the clipboard marked as one, so that clipboard managers that honour the
/// mark ("x-kde-passwordManagerHint: secret") keep it out of their history, and clears the clipboard once
/// `secretClipboardLifetime` has passed, unless something else was copied meanwhile. Only a digest of the
/// secret is kept to tell whether it is still there.
void copySecretText(QClipboard* clipboard, const QString& secret, const ClipboardTimer& timer = {});

} // namespace pelmora
