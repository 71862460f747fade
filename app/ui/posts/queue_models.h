#pragma once

#include "list_keys.h"
#include "queue_rules.h"

#include "state/keyed_list_model.h"
#include "state/time_formatting.h"
#include "ui/compose/sign_in_risk_views.h"
#include "widgets/post_card.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

/// What every row of one build of the queue reads its texts from.
struct QueueRowContext {
    /// The network of each account that still exists, by account id.
    AccountNetworks networks;
    TimeFormatting formatting;
    DateTime now;
    /// The sign-in risks of a scheduled post.
    std::function<QList<SignInRisk>(const Post&)> risksOf;
};

/// What a scheduled post's row shows besides its card.
struct QueueMomentView {
    /// The time of day of its moment.
    QString clock;
    bool dueSoon = false;
    /// How soon, shown only when due soon.
    QString soon;
    SignInRiskNotesView risks;

    friend bool operator==(const QueueMomentView&, const QueueMomentView&) = default;
};

/// A post of the queue and what its row shows, worked out when first read, so that a long queue costs
/// only the rows a view makes. Shared by the copies of a row: a row nobody has read yet takes new inputs
/// in place, with nothing to tell.
struct QueueShown {
    PostPtr post;
    std::shared_ptr<const QueueRowContext> context;
    mutable std::optional<PostCardView> card;
    mutable std::optional<QueueMomentView> moment;

    bool read() const { return card || moment; }
    const PostCardView& cardView() const;
    /// Only for a scheduled post.
    const QueueMomentView& momentView() const;
};

/// One draft in a line of the drafts grid.
struct QueueDraftRow {
    Q_GADGET
    Q_PROPERTY(QString postId READ postId CONSTANT)
    Q_PROPERTY(pelmora::PostCardView card READ card CONSTANT)

public:
    std::shared_ptr<QueueShown> shown;

    const PostPtr& post() const { return shown->post; }
    QString postId() const { return shown->post->id; }
    PostCardView card() const { return shown->cardView(); }
};

/// The drafts of one line of the grid, keyed by post id.
class QueueDraftsModel : public KeyedRows<QueueDraftRow> {
    Q_OBJECT
    QML_ANONYMOUS

public:
    using KeyedRows::KeyedRows;
    using KeyedRows::setRows;

protected:
    QString keyOf(const QueueDraftRow& row) const override { return row.postId(); }
    bool sameRow(const QueueDraftRow& a, const QueueDraftRow& b) const override;
};

/// The heading over one day of the agenda.
struct QueueDayHeading {
    Q_GADGET
    Q_PROPERTY(QString heading MEMBER heading CONSTANT)
    Q_PROPERTY(QString countText MEMBER countText CONSTANT)

public:
    QString heading;
    QString countText;

    friend bool operator==(const QueueDayHeading&, const QueueDayHeading&) = default;
};

/// The days of one build of the agenda, by section ("yyyy-MM-dd"), and their headings, each worked out
/// when first asked for: a long queue costs only the headings a view shows.
struct QueueHeadings {
    /// The listed days, earliest first.
    QList<QueueDayGroup> days;
    TimeFormatting formatting;
    DateTime now;

    /// None for a section that is not one of the days.
    std::optional<QueueDayHeading> of(const QString& section) const;

private:
    mutable QHash<QString, QueueDayHeading> m_made;
};

/// The section of the drafts' lines, after the days.
inline QString queueDraftsSection()
{
    return QStringLiteral("drafts");
}

/// One row of the queue's list: a scheduled post under the heading of its day, or a line of drafts under
/// "Drafts".
struct QueueListRow {
    Q_GADGET
    Q_PROPERTY(QString key READ key CONSTANT)
    /// The heading the row stands under: its day as "yyyy-MM-dd", or "drafts".
    Q_PROPERTY(QString section MEMBER section CONSTANT)
    Q_PROPERTY(bool draftLine READ draftLine CONSTANT)
    Q_PROPERTY(QString postId READ postId CONSTANT)
    Q_PROPERTY(pelmora::PostCardView card READ card CONSTANT)
    Q_PROPERTY(QString clock READ clock CONSTANT)
    Q_PROPERTY(bool dueSoon READ dueSoon CONSTANT)
    Q_PROPERTY(QString soon READ soon CONSTANT)
    Q_PROPERTY(bool last MEMBER last CONSTANT)
    Q_PROPERTY(pelmora::SignInRiskNotesView risks READ risks CONSTANT)
    /// The post ids of a line of drafts, left to right.
    Q_PROPERTY(QStringList draftIds READ draftIds CONSTANT)

public:
    QString section;
    /// A scheduled post; null on a line of drafts.
    std::shared_ptr<QueueShown> shown;
    /// The last post of its day (no line down to a next row), or the last line of drafts.
    bool last = false;
    /// A line of drafts: its number from the top, and its drafts.
    int line = -1;
    QList<QueueDraftRow> drafts;

    PostPtr post() const { return shown ? shown->post : nullptr; }
    /// Empty on a line of drafts.
    PostCardView card() const { return shown ? shown->cardView() : PostCardView {}; }
    QString clock() const { return shown ? shown->momentView().clock : QString(); }
    bool dueSoon() const { return shown && shown->momentView().dueSoon; }
    QString soon() const { return shown ? shown->momentView().soon : QString(); }
    SignInRiskNotesView risks() const { return shown ? shown->momentView().risks : SignInRiskNotesView {}; }
    bool draftLine() const { return line >= 0; }
    /// A post by its id, a line of drafts by its number: a line keeps its place when the drafts in it change.
    QString key() const;
    QString postId() const { return shown ? shown->post->id : QString(); }
    QStringList draftIds() const;
};

/// What one build of the queue lists, for a list filled at once: the listed days' posts, earliest first,
/// then the drafts in lines of `columns`. Its rows are made when read.
struct QueueListing {
    /// The listed days, earliest first, and the row of each day's first post.
    QList<QueueDayGroup> days;
    QList<qsizetype> starts;
    qsizetype scheduledRows = 0;
    QList<PostPtr> drafts;
    int columns = 1;
    std::shared_ptr<const QueueRowContext> context;

    QueueListing(QList<QueueDayGroup> listedDays, QList<PostPtr> draftPosts, int draftColumns,
        std::shared_ptr<const QueueRowContext> rowContext);
    qsizetype lines() const;
    qsizetype count() const { return scheduledRows + lines(); }
    /// The row at `row`, its texts not yet worked out.
    QueueListRow rowAt(qsizetype row) const;
};

/// The queue's list keyed by post and by line: the agenda's posts by day, then the drafts in lines of
/// the grid's columns. Each line keeps its drafts model for as long as it is listed, so that a draft
/// changed in place keeps its card.
class QueueListModel : public KeyedRows<QueueListRow> {
    Q_OBJECT
    QML_ANONYMOUS
    /// `QueueDayHeading`s by day ("yyyy-MM-dd"), every one of them worked out.
    Q_PROPERTY(QVariantMap headings READ headings NOTIFY headingsChanged)
    /// Counts the builds of the days, for a binding that reads one heading to be read again.
    Q_PROPERTY(int headingsRevision READ headingsRevision NOTIFY headingsChanged)

public:
    using KeyedRows::KeyedRows;

    /// Takes the rows and the days they stand under.
    void setList(const QList<QueueListRow>& rows, std::shared_ptr<const QueueHeadings> headings);
    /// Takes the rows of a listing, made when a view reads them: an empty list is filled by one insert,
    /// whatever its length; a list with rows takes them as `setList` does.
    void setListing(std::shared_ptr<const QueueListing> listing, std::shared_ptr<const QueueHeadings> headings);
    /// Every row; a list filled from a listing makes the rows not read yet.
    const QList<QueueListRow>& rows() const;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int rowOf(const QString& key) const override;
    /// The drafts model of a line, made when first asked for; null when the line is not listed.
    QueueDraftsModel* draftsOf(int line) const;
    QVariantMap headings() const;
    int headingsRevision() const { return m_headingsRevision; }
    /// The `QueueDayHeading` of one day's section, worked out when first asked for; none for another.
    Q_INVOKABLE QVariant headingOf(const QString& section) const;

    /// The cards side by side in a row.
    int columnsAt(int row) const;
    /// Where a key takes the keyboard from a row and column; `page` rows are in sight.
    Q_INVOKABLE pelmora::ListSpot keyStep(int key, int row, int column, int page) const;

    /// The row's roles and "drafts", a line's drafts model, which the model keeps and the row does not hold.
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void headingsChanged();

protected:
    QString keyOf(const QueueListRow& row) const override { return row.key(); }
    bool sameRow(const QueueListRow& a, const QueueListRow& b) const override;

private:
    /// The row as a view reads it.
    const QueueListRow& rowAt(int row) const;
    void takeHeadings(std::shared_ptr<const QueueHeadings> headings);

    mutable QHash<int, QPointer<QueueDraftsModel>> m_lines;
    /// The listing the rows come from while the list is filled from one; then the rows read so far.
    mutable std::shared_ptr<const QueueListing> m_listing;
    mutable QList<std::shared_ptr<const QueueListRow>> m_made;
    std::shared_ptr<const QueueHeadings> m_headings;
    int m_headingsRevision = 0;
};

/// The seven days of the week strip, keyed by the date.
class QueueWeekModel : public KeyedRows<QueueDayCell> {
    Q_OBJECT
    QML_ANONYMOUS

public:
    using KeyedRows::KeyedRows;
    using KeyedRows::setRows;

protected:
    QString keyOf(const QueueDayCell& row) const override { return row.day.toString(Qt::ISODate); }
    bool sameRow(const QueueDayCell& a, const QueueDayCell& b) const override { return a == b; }
};

/// Whether two cards show the same.
bool samePostCard(const PostCardView& a, const PostCardView& b);

} // namespace pelmora
