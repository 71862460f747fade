#pragma once

#include "model/platform_descriptor.h"
#include "text/url_detector.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace pelmora {

class ArticleComposerMemo;
class ArticleReportMemo;

/// A quick hash of a text's units for the memos of long texts (Qt's own hash of a string is several times
/// slower); lookups compare the texts themselves, so it need only spread them.
struct QuickTextHash {
    using is_transparent = void;
    size_t operator()(QStringView text) const;
};

/// A hash of a long text from its length and a sample of its units, for memos that hold a few long texts:
/// it costs the same for any length, and a lookup compares the texts themselves.
struct SampledTextHash {
    using is_transparent = void;
    size_t operator()(QStringView text) const;
};

struct TextEqual {
    using is_transparent = void;
    bool operator()(QStringView a, QStringView b) const
    {
        return a.size() == b.size() && (a.utf16() == b.utf16() || a == b);
    }
};

/// What a count depends on besides the text.
struct CountRule {
    CountingRule rule = CountingRule::graphemes;
    int urlWeight = 0;
    bool fullMentions = false;

    static CountRule of(const TextRules& rules)
    {
        return { rules.countingRule, int(rules.effectiveUrlWeight()), rules.countsFullMentions };
    }
    friend bool operator==(const CountRule&, const CountRule&) = default;
    friend size_t qHash(const CountRule& key, size_t seed = 0)
    {
        return qHashMulti(seed, int(key.rule), key.urlWeight, key.fullMentions);
    }
};

/// One run of the thread splitter over a whole text, kept so that the next run over the same text with
/// one place changed redoes only the paragraphs from that place to where the runs meet again.
struct SplitRun {
    /// Where the splitter stood before each paragraph: the scan's position, its buffer and its parts.
    struct Checkpoint {
        qsizetype scanFrom = 0;
        qsizetype bufferStart = 0;
        qsizetype bufferEnd = 0;
        qsizetype parts = 0;
    };
    QString text;
    QList<Checkpoint> checkpoints;
    QStringList parts;
    /// The parts last numbered, and the parts they were numbered from: a part the next run takes over keeps
    /// its numbered copy while the thread keeps its length, so what counts it by its buffer knows it.
    QStringList numberedFrom;
    QStringList numbered;
};

/// Results of pure text work (counts, the links of a text, thread splits) kept from one round of work to
/// the next while a `Scope` of it lives on the same thread. Texts are cut into lines (each with its line
/// feed), whose results do not depend on the lines around them: a long text that changed in one line is
/// worked anew in that line only. A round (`nextRound`, one per keystroke) keeps what the round before used
/// and forgets the rest, so the memo holds about what one round needs.
///
/// Every function served from the memo gives what it gives without one; the memo only saves work.
class TextMemo {
public:
    TextMemo();
    ~TextMemo();
    TextMemo(const TextMemo&) = delete;
    TextMemo& operator=(const TextMemo&) = delete;

    /// Puts the memo in use on this thread until the scope ends (none: the one in use stays); scopes nest.
    class Scope {
    public:
        explicit Scope(TextMemo* memo);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        TextMemo* m_previous;
    };

    /// The memo in use on this thread, if any.
    static TextMemo* active();

    /// Forgets what the last round did not use.
    void nextRound();

    /// A line's count in the counting's own units (hundredths for the weighted count), once known.
    std::optional<qint64> count(QStringView line, const CountRule& rule);
    void putCount(QStringView line, const CountRule& rule, qint64 count);

    /// A long text's count in the counting's own units, once known this round or the one before.
    std::optional<qint64> wholeCount(QStringView text, const CountRule& rule);
    void putWholeCount(QStringView text, const CountRule& rule, qint64 count);
    /// The links of a long text, once found this round or the one before.
    const QList<UrlMatch>* wholeLinks(QStringView text);
    void putWholeLinks(QStringView text, QList<UrlMatch> links);

    /// The count of this very string (its buffer, not only its text), when it was counted this round or
    /// the one before: what networks that count alike share (their thread parts) is found without reading it.
    std::optional<qint64> stringCount(const QString& text, const CountRule& rule);
    void putStringCount(const QString& text, const CountRule& rule, qint64 count);

    /// The links of this very string (its buffer), when found this round or the one before.
    const QList<UrlMatch>* stringLinks(const QString& text);
    void putStringLinks(const QString& text, QList<UrlMatch> links);

    /// The pieces joined by the separator, made once a round for the same pieces (their buffers): the
    /// long text with the same trailing paragraphs that networks writing alike get is then one buffer.
    QString joined(const QStringList& pieces, QStringView separator);

    /// The counts of this very list (its buffer) of strings, one a string, when counted this round or the
    /// one before: networks that count alike share the list of their thread's parts.
    const QList<qint64>* listCounts(const QStringList& texts, const CountRule& rule);
    void putListCounts(const QStringList& texts, const CountRule& rule, QList<qint64> counts);
    /// The last list counted under a counting, with its counts: a thread's next list shares most of its
    /// strings, at the same places.
    const std::pair<QStringList, QList<qint64>>* lastListCounts(const CountRule& rule) const;

    /// The same text in the buffer of an equal long text met this round or the one before (the text itself
    /// when none): the long texts that networks writing alike get are then one buffer, which every memo
    /// above tells equal without reading it.
    QString shared(const QString& text);

    /// The links of a line, once found.
    const QList<UrlMatch>* links(QStringView line);
    void putLinks(QStringView line, QList<UrlMatch> links);

    /// The last long text counted under a counting, with its count in the counting's own units: the next
    /// one, the same text with one place changed, is counted anew only in the lines about that place.
    const std::pair<QString, qint64>* lastWholeCount(const CountRule& rule) const;

    /// The length of the start both texts share.
    static qsizetype sharedStart(QStringView a, QStringView b);
    /// The length of the end both texts share, at most `most`.
    static qsizetype sharedEnd(QStringView a, QStringView b, qsizetype most);

    /// Whether every surrogate of the text is one of a pair. A search by pattern finds nothing in a text
    /// with a lone one, so only the lines of a well-formed text are worked on their own.
    static bool wellFormed(QStringView text);

    /// The last split under one counting and budget; made on first use.
    SplitRun& splitRun(const CountRule& rule, qint64 budget);

    /// The composer text of the articles met, block by block: the next article, the same with a block
    /// changed, is written out anew in that block only.
    ArticleComposerMemo& articleComposer();
    /// The renderers' reports on the articles of this round and the one before, one per format.
    ArticleReportMemo& articleReports();

    /// Entries kept, for tests.
    qsizetype size() const;

    /// Calls `line` with each line of the text in order, each ending after its line feed (the last may
    /// have none); never for an empty text.
    template<typename Line> static void forEachLine(QStringView text, Line&& line)
    {
        qsizetype start = 0;
        while (start < text.size()) {
            const qsizetype feed = text.indexOf(u'\n', start);
            const qsizetype end = feed < 0 ? text.size() : feed + 1;
            line(text.sliced(start, end - start));
            start = end;
        }
    }

private:
    struct Entries;
    std::unique_ptr<Entries> m_entries;
};

} // namespace pelmora
