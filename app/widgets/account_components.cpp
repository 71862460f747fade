/*
 * Works out the texts, sizes and colour tokens with which accounts are shown. The free functions
 * hold the rules and depend only on their arguments, while PmAccounts offers them to QML and
 * converts plain numbers and strings to the types they take. openSite is different: it calls the
 * function held by siteOpener, which the whole class shares, and then emits siteOpened.
 */
#include "account_components.h"

#include "toast_host.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace pelmora {

namespace {

// Counts user-perceived characters, so a letter with combining marks is not cut apart. The finder
// gives -1 past the end, so a shorter text is used whole. Upper-casing can lengthen the result:
// "ß" becomes "SS".
QString firstGraphemes(const QString& text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        end = next;
    }
    return text.left(end).toUpper();
}

} // namespace

QString initialsOf(const QString& displayName)
{
    static const QRegularExpression parenthesised(QStringLiteral("\\([^)]*\\)"));
    static const QRegularExpression separators(QStringLiteral("[\\s@._-]+"));
    QString rest = displayName;
    rest.remove(parenthesised);
    rest = rest.trimmed();
    // "Blue Kite (work)" gives "BK", "@daily_news" gives "DN" and a lone "pelmora" gives "PE". A
    // name made only of separators or a parenthesis leaves no piece.
    const QStringList pieces = rest.split(separators, Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return QStringLiteral("?");
    if (pieces.size() == 1)
        return firstGraphemes(pieces.front(), 2);
    return firstGraphemes(pieces.at(0), 1) + firstGraphemes(pieces.at(1), 1);
}

double avatarBadgeSize(double size)
{
    // A side of 40 gives 17.6; sides below about 31.8 stay at 14 and those above 50 at 22.
    return std::clamp(0.44 * size, 14.0, 22.0);
}

double avatarBoxSize(double size, bool badge)
{
    return badge ? size + 0.18 * avatarBadgeSize(size) : size;
}

PlatformStackLayout platformStackLayout(int count, double size, int maxShown)
{
    PlatformStackLayout layout;
    // The inner std::max keeps the upper bound from falling below 0 for a negative count, which
    // std::clamp does not allow. A negative maxShown shows none.
    layout.shown = std::clamp(std::min(maxShown, count), 0, std::max(0, count));
    layout.leftOver = std::max(0, count - layout.shown);
    layout.overlap = 0.28 * size;
    layout.step = size - layout.overlap;
    layout.chipX = layout.shown * layout.step + 2;
    layout.height = size + 4;
    // The last tile is not overlapped, so one overlap is added back. Five tiles of side 20 with
    // three shown: overlap 5.6, step 14.4, chip at 45.2, and a width of 43.2 + 5.6 + 4 + 24 =
    // 76.8.
    layout.width = layout.shown * layout.step + layout.overlap + 4 + (layout.leftOver > 0 ? size + 4 : 0);
    return layout;
}

QString platformStackRing(std::optional<TargetStatus> status)
{
    if (status == TargetStatus::failed)
        return QStringLiteral("danger");
    if (status == TargetStatus::awaitingHandoff)
        return QStringLiteral("warning");
    return QStringLiteral("surface");
}

QString quotaWindowLabel(std::chrono::seconds window)
{
    using namespace std::chrono;
    // Casts drop the remainder, and the largest fitting unit wins: 28 days read "This month", 27
    // "Last 27 days", and 90 minutes "Last 1 h".
    const auto days = duration_cast<duration<long long, std::ratio<86400>>>(window).count();
    if (days > 27)
        return QStringLiteral("This month");
    if (days == 1)
        return QStringLiteral("Last 24 hours");
    if (days >= 2)
        return QStringLiteral("Last ") + QString::number(days) + QStringLiteral(" days");
    const auto hours = duration_cast<std::chrono::hours>(window).count();
    if (hours >= 1)
        return QStringLiteral("Last ") + QString::number(hours) + QStringLiteral(" h");
    if (window < minutes(1))
        return QStringLiteral("Last ") + QString::number(window.count()) + QStringLiteral(" s");
    return QStringLiteral("Last ") + QString::number(duration_cast<minutes>(window).count()) + QStringLiteral(" min");
}

QString quotaMeterColor(double fraction)
{
    if (fraction >= 1)
        return QStringLiteral("danger");
    return fraction >= 0.8 ? QStringLiteral("warning") : QStringLiteral("accent");
}

std::optional<QString> siteLinkLabel(const QUrl& address)
{
    if (!address.isValid() || address.host().isEmpty())
        return std::nullopt;
    QString host = address.host();
    if (host.startsWith(QStringLiteral("www.")))
        host = host.mid(4);
    QString path = address.path();
    // A path of "/" alone becomes empty, which leaves the bare host. Query and fragment are not
    // part of the label.
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return host + path;
}

bool PmAccounts::loadablePicture(const QString& address) const
{
    return address.startsWith(QStringLiteral("http"));
}

int PmAccounts::stackShown(int count, int maxShown) const
{
    // The number shown does not depend on the side, so 0 will do.
    return platformStackLayout(count, 0, maxShown).shown;
}

double PmAccounts::stackWidth(int count, double size, int maxShown) const
{
    return platformStackLayout(count, size, maxShown).width;
}

QString PmAccounts::windowLabel(double seconds) const
{
    // Negative seconds count as 0 and fractions are cut: 59.9 reads "Last 59 s".
    return quotaWindowLabel(std::chrono::seconds(static_cast<long long>(std::max(0.0, seconds))));
}

QString PmAccounts::siteLabel(const QString& address) const
{
    return siteLinkLabel(QUrl(address)).value_or(QString());
}

} // namespace pelmora

namespace pelmora {

std::function<void(const QUrl&)>& PmAccounts::siteOpener()
{
    // Returned by reference, so assigning to the result replaces the opener for later calls.
    static std::function<void(const QUrl&)> opener = [](const QUrl& address) { openInBrowser(address); };
    return opener;
}

void PmAccounts::openSite(const QString& address)
{
    // Calling an empty std::function would throw, so an emptied opener is skipped; the signal is
    // still emitted.
    if (siteOpener())
        siteOpener()(QUrl(address));
    Q_EMIT siteOpened(address);
}

} // namespace pelmora

#include "moc_account_components.cpp"
