#include "util/redaction.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace pelmora {

namespace {

// How much of a credential a key's value is taken to be.
enum class KeyKind {
    plain, // not a credential
    weak, // "code", "key": a credential in forms and JSON, unless the value reads as an error code
    strong, // always a credential
    header, // a credential header ("Authorization", "Cookie"): in a header line its value runs to the line end
    terse, // Misskey's "i": a credential only as the exact key, and never in a line of prose
};

// The key lower-cased with every character but a letter or a digit turned into "_":
// "X-Api-Key" -> "x_api_key", "user[password]" -> "user_password_".
QString normalisedKey(QStringView key)
{
    QString out;
    out.reserve(key.size());
    for (QChar c : key) {
        const char16_t u = c.toLower().unicode();
        out += (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') ? QChar(u) : QChar(u'_');
    }
    return out;
}

KeyKind keyKind(QStringView key)
{
    static constexpr std::array headers { u"authorization", u"proxy_authorization", u"cookie", u"set_cookie" };
    static constexpr std::array exact { u"auth", u"pass", u"pwd", u"sig", u"sid", u"jwt", u"otp", u"assertion",
        u"passphrase", u"bearer", u"nsec", u"userhash" };
    static constexpr std::array parts { u"token", u"secret", u"passw", u"signature", u"apikey", u"api_key",
        u"credential", u"session", u"cookie", u"authorization", u"verifier", u"auth_code", u"device_code", u"user_code",
        u"private_key", u"privatekey", u"access_key", u"client_assertion" };
    const QString k = normalisedKey(key);
    const auto is = [&](const char16_t* name) { return k == QStringView(name); };
    if (std::any_of(headers.begin(), headers.end(), is))
        return KeyKind::header;
    if (std::any_of(exact.begin(), exact.end(), is) || k.endsWith(u"_key"))
        return KeyKind::strong;
    if (std::any_of(parts.begin(), parts.end(), [&](const char16_t* part) { return k.contains(QStringView(part)); }))
        return KeyKind::strong;
    if (k == u"code" || k == u"key")
        return KeyKind::weak;
    if (k == u"i")
        return KeyKind::terse;
    return KeyKind::plain;
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// What a free-standing credential looks like, as opposed to a word of a sentence: "hunter2", a long run,
// or a run with the marks tokens are made of. "Token has been revoked" and "Basic realm" keep their words.
bool looksLikeToken(QStringView value)
{
    if (value.size() >= 16)
        return true;
    const bool digit = std::any_of(value.begin(), value.end(), isAsciiDigit);
    const bool mark
        = std::any_of(value.begin(), value.end(), [](QChar c) { return QStringView(u"-._~+/=:").contains(c); });
    return (digit && value.size() >= 4) || (mark && value.size() >= 6);
}

// An error code rather than a credential: "invalid_request", "AUTH_FAILED", "403".
bool readsAsErrorCode(QStringView value)
{
    static const QRegularExpression code(
        QStringLiteral(R"(\A(?:[a-z]+(?:[_.\-][a-z]+)*|[A-Z]+(?:[_.\-][A-Z]+)*|[0-9]{1,3})\z)"));
    return code.match(value).hasMatch();
}

enum class Form { json, pair, line };

bool redactsValue(KeyKind kind, Form form, QStringView value, bool number)
{
    if (kind == KeyKind::plain || value.isEmpty() || value == redactedMark)
        return false;
    if (kind == KeyKind::weak)
        return form != Form::line && !number && !readsAsErrorCode(value);
    if (kind == KeyKind::terse) {
        // Misskey's tokens are texts of 16 characters or more: a number in JSON ("i": 3) and a short pair
        // ("for i=0") are counts, not tokens.
        if (form == Form::json)
            return !number;
        return form == Form::pair && value.size() >= 16;
    }
    if (form != Form::line)
        return true;
    // In a line of prose only what looks like a credential goes: "Wrong password: try again" stays. A
    // header's value is a scheme and its credential, or cookie pairs.
    if (kind == KeyKind::header && (value.trimmed().contains(u' ') || value.contains(u'=')))
        return true;
    return looksLikeToken(value);
}

// One cut of the text: [start, end) becomes the mark.
struct Cut {
    qsizetype start;
    qsizetype end;
};

QString applyCuts(const QString& text, std::vector<Cut> cuts)
{
    if (cuts.empty())
        return text;
    // A cut takes in the marks it touches: what an earlier pass took out and this one reaches is one
    // mark, not two ("Bearer ……").
    const auto isMark = [&](qsizetype i) { return i >= 0 && i < text.size() && text[i] == redactedMark.front(); };
    for (Cut& c : cuts) {
        while (isMark(c.start - 1))
            --c.start;
        while (isMark(c.end))
            ++c.end;
    }
    std::sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.start < b.start; });
    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    bool cut = false;
    for (const Cut& c : cuts) {
        if (cut && c.start <= at) {
            at = std::max(at, c.end); // overlaps or touches the cut just made: one mark for both
            continue;
        }
        out += QStringView(text).mid(at, c.start - at);
        out += redactedMark;
        at = c.end;
        cut = true;
    }
    out += QStringView(text).mid(at);
    return out;
}

// The value that starts at `from`: a quoted string (its content), a JSON number, a bare run, or the rest
// of the line.
struct Value {
    qsizetype start = 0;
    qsizetype end = 0;
    bool number = false;
};

Value valueAt(const QString& text, qsizetype from, Form form, bool escapedQuotes, bool toLineEnd)
{
    const qsizetype size = text.size();
    Value v { from, from, false };
    if (from >= size)
        return v;
    if (escapedQuotes) {
        // \"value\" inside a JSON string: up to the next \" .
        if (!QStringView(text).mid(from).startsWith(u"\\\""))
            return v;
        v.start = v.end = from + 2;
        while (v.end < size && !QStringView(text).mid(v.end).startsWith(u"\\\""))
            ++v.end;
        return v;
    }
    const QChar first = text[from];
    if (!toLineEnd && (first == u'"' || first == u'\'')) {
        v.start = v.end = from + 1;
        while (v.end < size && text[v.end] != first) {
            if (text[v.end] == u'\\' && form == Form::json)
                ++v.end;
            ++v.end;
        }
        v.end = std::min(v.end, size);
        return v;
    }
    if (toLineEnd) {
        while (v.end < size && text[v.end] != u'\r' && text[v.end] != u'\n')
            ++v.end;
        return v;
    }
    if (form == Form::json) {
        // Only numbers stand bare as JSON values worth taking out; true, false and null stay.
        if (first == u'-' || isAsciiDigit(first)) {
            v.number = true;
            while (v.end < size && (isAsciiDigit(text[v.end]) || QStringView(u"-+.eE").contains(text[v.end])))
                ++v.end;
        }
        return v;
    }
    const QStringView stop = form == Form::pair ? QStringView(u"&;,\"'<>)]}") : QStringView(u",;\"'<>");
    while (v.end < size && !text[v.end].isSpace() && !stop.contains(text[v.end]))
        ++v.end;
    return v;
}

// Keys in their three forms, each followed by where its value starts.
void cutKeyValues(const QString& text, std::vector<Cut>& cuts)
{
    struct Rule {
        QRegularExpression pattern;
        Form form;
        bool escapedQuotes;
    };
    static const std::array<Rule, 4> rules {
        // "key": value, 'key': value
        Rule { QRegularExpression(QStringLiteral(R"((["'])([A-Za-z_$][A-Za-z0-9_.$\[\]-]*)\1\s*:\s*)")), Form::json,
            false },
        // \"key\": \"value\" inside a JSON string
        Rule {
            QRegularExpression(QStringLiteral(R"(\\"([A-Za-z_$][A-Za-z0-9_.$\[\]-]*)\\"\s*:\s*)")), Form::json, true },
        // key=value, key="value"
        Rule { QRegularExpression(
                   QStringLiteral(R"((?<![A-Za-z0-9_.%\[\]-])([A-Za-z_][A-Za-z0-9_.\[\]-]*)[ \t]*=[ \t]*)")),
            Form::pair, false },
        // key: value
        Rule { QRegularExpression(QStringLiteral(R"((?<![A-Za-z0-9_.\\"'-])([A-Za-z_][A-Za-z0-9_-]*)[ \t]*:[ \t]*)")),
            Form::line, false },
    };
    for (const Rule& rule : rules) {
        auto it = rule.pattern.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            const QStringView key = m.capturedView(rule.pattern.captureCount());
            const KeyKind kind = keyKind(key);
            if (kind == KeyKind::plain)
                continue;
            const bool toLineEnd = rule.form == Form::line && kind == KeyKind::header;
            const Value v = valueAt(text, m.capturedEnd(), rule.form, rule.escapedQuotes, toLineEnd);
            if (redactsValue(kind, rule.form, QStringView(text).mid(v.start, v.end - v.start), v.number))
                cuts.push_back({ v.start, v.end });
        }
    }
}

// The NIP-19 name of something public (a profile, a note, an event, an address): no credential, however
// long. Viewers' addresses carry them ("njump.me/note1…").
bool isPublicNostrName(QStringView text)
{
    static const QRegularExpression name(
        QStringLiteral(R"(\A(?:npub|note|nevent|nprofile|naddr)1[qpzry9x8gf2tvdw0s3jn54khce6mua7l]+\z)"),
        QRegularExpression::CaseInsensitiveOption);
    return name.match(text).hasMatch();
}

// "Bearer <token>" and the other schemes that carry a credential after their name.
void cutSchemeCredentials(const QString& text, std::vector<Cut>& cuts)
{
    static const QRegularExpression scheme(
        QStringLiteral(
            R"((?<![A-Za-z0-9_-])(?:Bearer|Basic|Bot|Token|OAuth|MAC)[ \t]+([A-Za-z0-9._~+/-]+=*)(?![A-Za-z0-9._~+/=-]))"),
        QRegularExpression::CaseInsensitiveOption);
    auto it = scheme.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QStringView token = m.capturedView(1);
        // "Bearer error="invalid_token"" names a parameter, not a credential.
        if (token.endsWith(u'=') && m.capturedEnd() < text.size() && text[m.capturedEnd()] == u'"')
            continue;
        if (looksLikeToken(token))
            cuts.push_back({ m.capturedStart(1), m.capturedEnd(1) });
    }
}

// NIP-98's "Nostr <signed event as base64>". Only the base64 of a JSON object ("eyJ…") counts, so that
// "this Nostr account." keeps its word.
void cutNostrAuthorisations(const QString& text, std::vector<Cut>& cuts)
{
    static const QRegularExpression scheme(QStringLiteral(R"((?<![A-Za-z0-9_-])Nostr[ \t]+(eyJ[A-Za-z0-9+/_-]*=*))"),
        QRegularExpression::CaseInsensitiveOption);
    auto it = scheme.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        cuts.push_back({ m.capturedStart(1), m.capturedEnd(1) });
    }
}

void cutWebTokens(const QString& text, std::vector<Cut>& cuts)
{
    static const QRegularExpression jwt(
        QStringLiteral(R"((?<![A-Za-z0-9_-])eyJ[A-Za-z0-9_-]{4,}\.[A-Za-z0-9_-]{4,}\.[A-Za-z0-9_-]*)"));
    auto it = jwt.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        cuts.push_back({ m.capturedStart(), m.capturedEnd() });
    }
}

// Nostr private keys (NIP-19's "nsec1…", NIP-49's encrypted "ncryptsec1…"), whole or cut short: the data
// part goes, the prefix stays to say what was there. "nsec1..." in a sentence has no data part and stays.
void cutNostrKeys(const QString& text, std::vector<Cut>& cuts)
{
    static const QRegularExpression key(QStringLiteral("(?:nsec|ncryptsec)1([qpzry9x8gf2tvdw0s3jn54khce6mua7l]+)"),
        QRegularExpression::CaseInsensitiveOption);
    auto it = key.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        cuts.push_back({ m.capturedStart(1), m.capturedEnd(1) });
    }
}

// A run of exactly 64 hex digits: a Nostr private key as the keychain holds it, or a 256-bit secret of
// another kind. Event ids and public keys look the same and go with them: texts name those by their
// NIP-19 forms ("note1…", "npub1…"), which stay. Only a hex digit joins a run, so "0x…" and "nostr-…"
// lose theirs too.
void cutHexKeys(const QString& text, std::vector<Cut>& cuts)
{
    static const QRegularExpression hex(QStringLiteral("(?<![0-9A-Fa-f])[0-9A-Fa-f]{64}(?![0-9A-Fa-f])"));
    auto it = hex.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        cuts.push_back({ m.capturedStart(), m.capturedEnd() });
    }
}

// Tokens of the services that stand in prose without a key before them:
// - a Telegram bot token, "<bot id>:<35 characters>";
// - a Matrix access or refresh token as Synapse issues them ("syt_…", "syr_…": the prefix stays);
// - a Discord bot token, three base64url parts joined by dots, the first the bot's id;
// - an AWS secret access key, 40 characters of base64 with capitals, small letters and digits (a hex
//   digest of the same length has no capitals and stays);
// - Google's access tokens ("ya29.…"), refresh tokens ("1//…") and client secrets ("GOCSPX-…");
// - TikTok's access and refresh tokens ("act.…", "rft.…", with a digit among them: "act.now" stays);
// - Pinterest's access and refresh tokens ("pina_…", "pinr_…").
// The prefixes of the last three stay, to say what was there.
void cutServiceTokens(const QString& text, std::vector<Cut>& cuts)
{
    struct Rule {
        QRegularExpression pattern;
        int group; // the part that goes: 0 for the whole match
    };
    static const std::array<Rule, 9> rules {
        Rule {
            QRegularExpression(QStringLiteral(R"((?<![0-9A-Za-z_:-])[0-9]{6,12}:[A-Za-z0-9_-]{35}(?![A-Za-z0-9_-]))")),
            0 },
        Rule { QRegularExpression(QStringLiteral(R"((?<![A-Za-z0-9_])sy[tr]_([A-Za-z0-9_]{8,}))")), 1 },
        Rule {
            QRegularExpression(QStringLiteral(
                R"((?<![A-Za-z0-9_.-])[MNO][A-Za-z0-9_-]{23,27}\.[A-Za-z0-9_-]{6,7}\.[A-Za-z0-9_-]{27,40}(?![A-Za-z0-9_.-]))")),
            0 },
        Rule {
            QRegularExpression(QStringLiteral(
                R"((?<![A-Za-z0-9/+=])(?=[A-Za-z0-9/+]*[A-Z])(?=[A-Za-z0-9/+]*[a-z])(?=[A-Za-z0-9/+]*[0-9])[A-Za-z0-9/+]{40}(?![A-Za-z0-9/+=]))")),
            0 },
        // A dot inside a token is kept in it, a dot after it ends the sentence.
        Rule {
            QRegularExpression(QStringLiteral(R"((?<![A-Za-z0-9_.-])ya29\.([A-Za-z0-9_-]{8,}(?:\.[A-Za-z0-9_-]+)*))")),
            1 },
        Rule { QRegularExpression(QStringLiteral(R"((?<![A-Za-z0-9_./:-])1//([A-Za-z0-9_-]{16,}))")), 1 },
        Rule { QRegularExpression(QStringLiteral(R"((?<![A-Za-z0-9_-])GOCSPX-([A-Za-z0-9_-]{8,}))")), 1 },
        Rule {
            QRegularExpression(QStringLiteral(
                R"((?<![A-Za-z0-9_.-])(?:act|rft)\.(?=[A-Za-z0-9_!.-]*[0-9])([A-Za-z0-9_-]{8,}(?:[.!][A-Za-z0-9_-]+)*))")),
            1 },
        Rule { QRegularExpression(QStringLiteral(R"((?<![A-Za-z0-9_])pin[ar]_([A-Za-z0-9_-]{16,}))")), 1 },
    };
    for (const Rule& rule : rules) {
        auto it = rule.pattern.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            cuts.push_back({ m.capturedStart(rule.group), m.capturedEnd(rule.group) });
        }
    }
}

// A group of four that a sentence may hold: a word in small letters, in capitals or capitalised, or a
// number.
bool readsAsWordOrNumber(QStringView group)
{
    const auto all = [&](auto pred, qsizetype from) { return std::all_of(group.begin() + from, group.end(), pred); };
    const auto lower = [](QChar c) { return c >= u'a' && c <= u'z'; };
    const auto upper = [](QChar c) { return c >= u'A' && c <= u'Z'; };
    return all(lower, 0) || all(upper, 0) || all(isAsciiDigit, 0) || (upper(group.front()) && all(lower, 1));
}

// A WordPress application password as WordPress shows it: six groups of four letters and digits, split by
// spaces. Six short words in a row are no password: a run goes when at least three of its groups mix
// letters and digits or capitals and small letters the way no word does. Every run of six groups in a
// longer line is weighed.
void cutSpacedPasswords(const QString& text, std::vector<Cut>& cuts)
{
    static const QRegularExpression run(
        QStringLiteral(R"((?<![A-Za-z0-9])[A-Za-z0-9]{4}(?: [A-Za-z0-9]{4}){5,}(?![A-Za-z0-9]))"));
    constexpr qsizetype groups = 6;
    constexpr qsizetype step = 5; // a group and the space after it
    auto it = run.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype count = (m.capturedLength() + 1) / step;
        for (qsizetype first = 0; first + groups <= count; ++first) {
            qsizetype mixed = 0;
            for (qsizetype g = first; g < first + groups; ++g)
                mixed += readsAsWordOrNumber(QStringView(text).mid(m.capturedStart() + g * step, 4)) ? 0 : 1;
            if (mixed >= 3) {
                const qsizetype start = m.capturedStart() + first * step;
                cuts.push_back({ start, start + groups * step - 1 });
            }
        }
    }
}

// The address with its user name and password, query and fragment dropped and its path redacted.
QString redactedAddress(QStringView scheme, QStringView authority, QStringView path, QStringView rest)
{
    const qsizetype at = authority.lastIndexOf(u'@');
    QString out = scheme.toString() + authority.mid(at + 1) + redactPath(path);
    if (rest.size() == 1)
        out += rest; // a bare "?" or "#": nothing follows to take out
    else if (!rest.isEmpty())
        out += (rest.front() == u'?' ? u'?' : u'#') + redactedMark;
    return out;
}

QString redactAddresses(const QString& text)
{
    // Addresses with a scheme, and bare hosts followed by a path ("api.example.com/v1/x?y").
    static const QRegularExpression withScheme(QStringLiteral(
        R"((?<![A-Za-z0-9+.-])([A-Za-z][A-Za-z0-9+.-]*://)([^\s/?#"'<>\\(){}]*)((?:/[^\s?#"'<>\\()\[\]{},]*)?)((?:[?#][^\s"'<>\\()\[\]{},]*)?))"));
    static const QRegularExpression bareHost(QStringLiteral(
        R"((?<![A-Za-z0-9_@.:/\\-])((?:(?:[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?\.)+[A-Za-z]{2,63}|[0-9]{1,3}(?:\.[0-9]{1,3}){3})(?::[0-9]{1,5})?)(/[^\s?#"'<>\\()\[\]{},]*)((?:[?#][^\s"'<>\\()\[\]{},]*)?))"));
    QString out = text;
    for (const QRegularExpression* pattern : { &withScheme, &bareHost }) {
        const bool scheme = pattern == &withScheme;
        QString next;
        qsizetype at = 0;
        auto it = pattern->globalMatch(out);
        if (!it.hasNext())
            continue;
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            next += QStringView(out).mid(at, m.capturedStart() - at);
            const int pathGroup = scheme ? 3 : 2;
            QStringView path = m.capturedView(pathGroup);
            const QStringView rest = m.capturedView(pathGroup + 1);
            // The sentence's own punctuation after an address ("…/video/2: Internal Server Error") is no
            // part of its last segment; a segment with a colon inside still goes.
            QStringView trailing;
            if (rest.isEmpty()) {
                qsizetype end = path.size();
                while (end > 1 && QStringView(u":;.!").contains(path[end - 1]))
                    --end;
                trailing = path.mid(end);
                path = path.left(end);
            }
            if (scheme)
                next += redactedAddress(m.capturedView(1), m.capturedView(2), path, rest);
            else
                next += redactedAddress({}, m.capturedView(1), path, rest);
            next += trailing;
            at = m.capturedEnd();
        }
        next += QStringView(out).mid(at);
        out = std::move(next);
    }
    return out;
}

} // namespace

bool mayBeCredentialSegment(QStringView segment)
{
    if (isPublicNostrName(segment))
        return false;
    return segment.size() >= 20 || segment.contains(u':') || segment.contains(u'@')
        || segment.contains(u"%3A", Qt::CaseInsensitive) || segment.contains(u"%40");
}

QString redactPath(QStringView path)
{
    QString out;
    out.reserve(path.size());
    qsizetype start = 0;
    while (true) {
        const qsizetype slash = path.indexOf(u'/', start);
        const QStringView segment = path.mid(start, slash < 0 ? -1 : slash - start);
        if (mayBeCredentialSegment(segment))
            out += redactedMark;
        else
            out += segment;
        if (slash < 0)
            break;
        out += u'/';
        start = slash + 1;
    }
    return out;
}

bool isCredentialKey(QStringView key)
{
    return keyKind(key) != KeyKind::plain;
}

namespace {

QString redactOnce(const QString& text)
{
    const QString addressed = redactAddresses(text);
    std::vector<Cut> cuts;
    cutWebTokens(addressed, cuts);
    cutNostrKeys(addressed, cuts);
    cutHexKeys(addressed, cuts);
    cutServiceTokens(addressed, cuts);
    cutSpacedPasswords(addressed, cuts);
    cutKeyValues(addressed, cuts);
    cutSchemeCredentials(addressed, cuts);
    cutNostrAuthorisations(addressed, cuts);
    return applyCuts(addressed, std::move(cuts));
}

} // namespace

QString redactSecrets(const QString& text)
{
    // A cut can bring out what the text hid before it: "Bearer x_token=…" now reads as a scheme and its
    // credential, a key no longer stands against the value before it, a quote taken out pairs the later
    // quotes anew. So passes repeat until one changes nothing: that text is its own redaction. Each pass
    // that changes the text shortens it or turns a character into the mark, so the passes end; the cap
    // bounds the work on a hostile text, which is then taken out whole.
    constexpr int mostPasses = 8;
    if (text.isEmpty())
        return text;
    QString out = text;
    for (int pass = 0; pass < mostPasses; ++pass) {
        QString next = redactOnce(out);
        if (next == out)
            return out;
        out = std::move(next);
    }
    return redactedMark.toString();
}

} // namespace pelmora

namespace pelmora {

QString withoutKnownSecrets(const QString& text, const QStringList& known)
{
    QStringList values;
    for (const QString& value : known)
        if (value.size() >= 8)
            values.append(value);
    std::sort(values.begin(), values.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QString out = text;
    for (const QString& value : std::as_const(values))
        out.replace(value, redactedMark.toString());
    return out;
}

} // namespace pelmora
