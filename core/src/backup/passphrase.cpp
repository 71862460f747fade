#include "backup/passphrase.h"

#include "util/crypto.h"

#include <QRegularExpression>

namespace pelmora {

namespace {

constexpr int codeLength = 24;
constexpr int groupSize = 4;

// JavaScript's \s, spelled out: PCRE2's own class differs.
const QRegularExpression& space()
{
    static const QRegularExpression pattern(
        QStringLiteral("[\\t\\n\\x{000B}\\f\\r "
                       "\\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]"));
    return pattern;
}

bool isSeparator(QChar c)
{
    const char16_t u = c.unicode();
    if (u == u'-' || (u >= 0x2010 && u <= 0x2015) || u == 0x2212)
        return true;
    return space().match(QString(c)).hasMatch();
}

bool isCodeChar(QChar c)
{
    const char16_t upper = c.toUpper().unicode();
    for (char16_t a : std::u16string_view(passphraseCodeAlphabet))
        if (a == upper)
            return true;
    return false;
}

QString compact(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (!isSeparator(c))
            out.append(c);
    return out;
}

int nonSeparatorsBefore(const QString& text, qsizetype end)
{
    int n = 0;
    for (qsizetype i = 0; i < end && i < text.size(); ++i)
        if (!isSeparator(text[i]))
            ++n;
    return n;
}

} // namespace

QString PassphraseFieldEdit::toString() const
{
    return QStringLiteral("PassphraseFieldEdit(typed: ") + typed + QStringLiteral(", text: ") + text
        + QStringLiteral(", caret: ") + QString::number(caret) + QStringLiteral(")");
}

QString generatePassphrase()
{
    // 256 is a multiple of 32, so the low five bits of a uniform byte are a uniform index.
    const QByteArray random = crypto::randomBytes(codeLength);
    QString out;
    for (int i = 0; i < codeLength; ++i) {
        if (i > 0 && i % groupSize == 0)
            out.append(u'-');
        out.append(QChar(passphraseCodeAlphabet[quint8(random[i]) & 31]));
    }
    return out;
}

bool isCodeShaped(const QString& text)
{
    const QString c = compact(text);
    if (c.isEmpty() || c.size() > codeLength)
        return false;
    for (QChar ch : c)
        if (!isCodeChar(ch))
            return false;
    return true;
}

QString formatPassphraseCode(const QString& text)
{
    if (!isCodeShaped(text))
        return text;
    const QString c = compact(text).toUpper();
    QString out;
    for (qsizetype i = 0; i < c.size(); ++i) {
        if (i > 0 && i % groupSize == 0)
            out.append(u'-');
        out.append(c[i]);
    }
    return out;
}

PassphraseStrength passphraseStrength(const QString& text)
{
    const qsizetype points = text.normalized(QString::NormalizationForm_C).toUcs4().size();
    if (points < 10)
        return PassphraseStrength::tooShort;
    if (points >= 14)
        return PassphraseStrength::ok;
    return PassphraseStrength::weak;
}

QStringList passphraseAttempts(const QString& shown, const QString& typed)
{
    QStringList out { shown };
    if (typed != shown)
        out.append(typed);
    return out;
}

PassphraseFieldEdit editPassphraseField(
    std::optional<int> caret, const QString& newText, const QString& oldText, const QString& typed)
{
    const QString formattedTyped = formatPassphraseCode(typed);
    const bool direct = oldText == typed || oldText != formattedTyped;
    const qsizetype lo = oldText.size();
    const qsizetype ln = newText.size();

    // The unchanged tail, then the unchanged head.
    qsizetype tail = 0;
    if (caret && *caret >= 0 && *caret <= ln && ln - *caret <= lo
        && oldText.endsWith(QStringView(newText).mid(*caret))) {
        tail = ln - *caret;
    } else {
        while (tail < lo && tail < ln && oldText[lo - 1 - tail] == newText[ln - 1 - tail])
            ++tail;
    }
    qsizetype head = 0;
    while (head < lo - tail && head < ln - tail && oldText[head] == newText[head])
        ++head;
    const QString inserted = newText.mid(head, ln - tail - head);

    QString baseline;
    qsizetype from = 0;
    qsizetype to = 0;
    if (direct) {
        baseline = oldText;
        from = head;
        to = lo - tail;
    } else {
        baseline = typed;
        QList<qsizetype> positions;
        for (qsizetype i = 0; i < typed.size(); ++i)
            if (!isSeparator(typed[i]))
                positions.append(i);
        const int n = int(positions.size());
        const int a = nonSeparatorsBefore(oldText, head);
        const int b = nonSeparatorsBefore(oldText, lo - tail);
        if (a == b && inserted.isEmpty() && head < lo - tail) {
            // Only separators went, as by a backspace over a dash: the character before it goes.
            if (a == 0)
                return { typed, oldText, int(head) };
            from = positions[a - 1];
            to = a == n ? typed.size() : positions[a];
        } else if (b > a) {
            from = a == 0 ? 0 : positions[a];
            to = b < n ? positions[b - 1] + 1 : typed.size();
        } else {
            from = to = a == n ? typed.size() : positions[a];
        }
    }
    const QString newTyped = baseline.left(from) + inserted + baseline.mid(to);
    qsizetype newCaret = from + inserted.size();
    if (isCodeShaped(newTyped)) {
        const int k = nonSeparatorsBefore(newTyped, newCaret);
        newCaret = k == 0 ? 0 : k + (k - 1) / groupSize;
        return { newTyped, formatPassphraseCode(newTyped), int(newCaret) };
    }
    return { newTyped, newTyped, int(newCaret) };
}

PassphraseFieldEdit PassphraseInputFormatter::edit(
    std::optional<int> caret, const QString& newText, const QString& oldText)
{
    PassphraseFieldEdit result = editPassphraseField(caret, newText, oldText, typedFor(oldText));
    m_typed = result.typed;
    m_text = result.text;
    return result;
}

QString PassphraseInputFormatter::typedFor(const QString& shown) const
{
    return shown == m_text ? m_typed : shown;
}

} // namespace pelmora
