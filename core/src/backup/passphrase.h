#pragma once

// Pass phrases of the transfer and sync files: the generated code, the typing aid that groups a code in
// fours, the strength rating of an own pass phrase, and the attempts made when a file is opened.

#include "backup/backup_cipher.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

namespace pelmora {

/// The 32 characters of a code: capitals without I and O, digits 2 to 9.
inline constexpr char16_t passphraseCodeAlphabet[] = u"ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

enum class PassphraseStrength { tooShort, weak, ok };

/// One edit of a pass phrase field: what the person typed, what the field shows and where the caret is.
struct PassphraseFieldEdit {
    QString typed;
    QString text;
    int caret = 0;

    bool operator==(const PassphraseFieldEdit&) const = default;
    QString toString() const;
};

/// 24 code characters in six groups of four joined by "-": 120 bits from the secure random source.
QString generatePassphrase();
/// 1 to 24 code characters once separators are removed (small letters count).
bool isCodeShaped(const QString& text);
/// A code-shaped text in capitals, grouped in fours with "-"; any other text unchanged.
QString formatPassphraseCode(const QString& text);
/// The field's answer to one edit. `caret` is the collapsed caret in `newText`, none for a selection.
PassphraseFieldEdit editPassphraseField(
    std::optional<int> caret, const QString& newText, const QString& oldText, const QString& typed);
/// By code points after NFC: under 10 too short, 14 and more ok, weak between.
PassphraseStrength passphraseStrength(const QString& text);
/// The shown text, then the typed text when it differs.
QStringList passphraseAttempts(const QString& shown, const QString& typed);

/// Tries `open` with each pass phrase in turn: a wrong pass phrase moves on, any other failure ends the
/// attempts at once. Gives the pass phrase that worked with what it opened; when all were wrong, throws the
/// first failure. Throws std::invalid_argument for an empty list.
template<typename T>
QCoro::Task<std::pair<QString, T>> openWithPassphraseAttempts(
    QStringList attempts, std::function<QCoro::Task<T>(QString)> open)
{
    if (attempts.isEmpty())
        throw std::invalid_argument("attempts: needs at least one passphrase");
    std::optional<BackupException> first;
    for (const QString& passphrase : attempts) {
        try {
            T result = co_await open(passphrase);
            co_return std::pair<QString, T>(passphrase, std::move(result));
        } catch (const BackupException& e) {
            if (e.kind() != BackupErrorKind::wrongPassphraseOrDamaged)
                throw;
            if (!first)
                first = e;
        }
    }
    throw *first;
}

/// What a pass phrase field keeps between edits: the last answer, so the next edit knows what was typed.
class PassphraseInputFormatter {
public:
    /// Applies one edit and remembers its answer.
    PassphraseFieldEdit edit(std::optional<int> caret, const QString& newText, const QString& oldText);
    /// The text as the person typed it for a shown text: the remembered typed text when the shown text is
    /// the last answer, else the shown text itself.
    QString typedFor(const QString& shown) const;

private:
    QString m_typed;
    QString m_text;
};

} // namespace pelmora
