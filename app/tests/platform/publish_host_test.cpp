#include "platform/publish_host.h"

#include "util/exceptions.h"

#include "wait_for.h"

#include <gtest/gtest.h>

#include <map>

namespace pelmora {
namespace {

using testing::waitForTask;

// The host's side of "pelmora/publish_host": records the calls, answers as scripted and keeps every
// handler it was given, so that a test can call one late.
class FakePublishChannel final : public HostChannel {
public:
    struct Call {
        QString method;
        QVariant arguments;
    };
    QList<Call> calls;
    QStringList events; // "handler" and "call:<method>" in the order they came
    std::map<QString, QVariant> answers;
    bool fail = false;
    Handler handler;
    QList<Handler> everyHandler;

    QCoro::Task<QVariant> invokeMethod(QString method, QVariant arguments) override
    {
        events.append(QStringLiteral("call:") + method);
        calls.append({ method, arguments });
        if (fail)
            throw PelmoraException(QStringLiteral("The host broke."));
        const auto it = answers.find(method);
        co_return it == answers.end() ? QVariant() : it->second;
    }
    void setMethodCallHandler(Handler h) override
    {
        events.append(h ? QStringLiteral("handler") : QStringLiteral("no handler"));
        handler = h;
        if (h)
            everyHandler.append(h);
    }

    QVariant callApp(const Handler& h, const QString& method, const QVariant& arguments = {})
    {
        return waitForTask(h(method, arguments));
    }
};

class ChannelOffer final : public HostChannels {
public:
    explicit ChannelOffer(HostChannel* publish)
        : m_publish(publish)
    { }
    HostChannel* channel(const QString& name) override
    {
        return name == channel_names::publishHost ? m_publish : nullptr;
    }

private:
    HostChannel* m_publish;
};

void collect(PublishHost& host, QList<PublishHostSignal>& into)
{
    QObject::connect(&host.signals(), &PublishHostSignals::received,
        [&into](const PublishHostSignal& signal) { into.append(signal); });
}

TEST(ChannelPublishHost, BeginsWithTheRunAndAnswersOnlyTheHostsTrue)
{
    FakePublishChannel channel;
    ChannelPublishHost host(&channel);
    const QList<PublishHostNetwork> networks = { { QStringLiteral("acct-2"), QStringLiteral("Mastodon"), 2048 },
        { QStringLiteral("acct-1"), QStringLiteral("Bluesky"), 0 } };

    channel.answers[QStringLiteral("begin")] = true;
    EXPECT_TRUE(waitForTask(host.begin(networks, QStringLiteral("p1"), QStringLiteral("Hello"))));
    ASSERT_EQ(channel.calls.size(), 1);
    const QVariantMap expected {
        { QStringLiteral("postId"), QStringLiteral("p1") },
        { QStringLiteral("title"), QStringLiteral("Hello") },
        { QStringLiteral("networks"),
            QVariantList {
                QVariantMap { { QStringLiteral("id"), QStringLiteral("acct-2") },
                    { QStringLiteral("name"), QStringLiteral("Mastodon") }, { QStringLiteral("bytes"), qint64(2048) } },
                QVariantMap { { QStringLiteral("id"), QStringLiteral("acct-1") },
                    { QStringLiteral("name"), QStringLiteral("Bluesky") }, { QStringLiteral("bytes"), qint64(0) } } } },
    };
    EXPECT_EQ(channel.calls[0].method, QStringLiteral("begin"));
    EXPECT_EQ(channel.calls[0].arguments, QVariant(expected));
    // The handler is in place before the host hears of the run, and only once.
    EXPECT_EQ(channel.events, (QStringList { QStringLiteral("handler"), QStringLiteral("call:begin") }));

    for (const QVariant& answer : { QVariant(false), QVariant(), QVariant(QStringLiteral("yes")), QVariant(1) }) {
        channel.answers[QStringLiteral("begin")] = answer;
        EXPECT_FALSE(waitForTask(host.begin(networks, QStringLiteral("p1"), QStringLiteral("Hello"))))
            << answer.typeName();
    }
    EXPECT_EQ(channel.everyHandler.size(), 1);
}

TEST(ChannelPublishHost, PassesTheSnapshotAndTheEndAndLetsHostErrorsThrough)
{
    FakePublishChannel channel;
    ChannelPublishHost host(&channel);
    const QVariantMap snapshot { { QStringLiteral("postId"), QStringLiteral("p1") },
        { QStringLiteral("postPermille"), 400 }, { QStringLiteral("detail"), QVariant() } };
    waitForTask(host.update(snapshot));
    waitForTask(host.end(QStringLiteral("p1"), QStringLiteral("Finished")));
    ASSERT_EQ(channel.calls.size(), 2);
    EXPECT_EQ(channel.calls[0].method, QStringLiteral("update"));
    EXPECT_EQ(channel.calls[0].arguments, QVariant(snapshot));
    EXPECT_EQ(channel.calls[1].method, QStringLiteral("end"));
    EXPECT_EQ(channel.calls[1].arguments,
        QVariant(QVariantMap { { QStringLiteral("postId"), QStringLiteral("p1") },
            { QStringLiteral("summary"), QStringLiteral("Finished") } }));

    channel.fail = true;
    EXPECT_THROW(waitForTask(host.begin({}, QStringLiteral("p1"), QString())), PelmoraException);
    EXPECT_THROW(waitForTask(host.update(snapshot)), PelmoraException);
    EXPECT_THROW(waitForTask(host.end(QStringLiteral("p1"), QString())), PelmoraException);
}

TEST(ChannelPublishHost, WithoutTheChannelTheFeatureIsOff)
{
    ChannelPublishHost host(nullptr);
    EXPECT_FALSE(waitForTask(host.begin(
        { { QStringLiteral("a"), QStringLiteral("Lemmy"), 1 } }, QStringLiteral("p1"), QStringLiteral("t"))));
    EXPECT_TRUE(host.handlerInstalled());
    EXPECT_NO_THROW(waitForTask(host.update({ { QStringLiteral("postId"), QStringLiteral("p1") } })));
    EXPECT_NO_THROW(waitForTask(host.end(QStringLiteral("p1"), QStringLiteral("Finished"))));
    host.dispose();
}

TEST(ChannelPublishHost, TurnsTheHostsCallsIntoSignalsAndIgnoresTheMalformedOnes)
{
    FakePublishChannel channel;
    ChannelPublishHost host(&channel);
    QList<PublishHostSignal> first;
    QList<PublishHostSignal> second;
    collect(host, first); // reading the signals installs the handler
    collect(host, second);
    ASSERT_TRUE(channel.handler);

    const QVariantMap p1 { { QStringLiteral("postId"), QStringLiteral("p1") } };
    const struct {
        const char* method;
        QVariant arguments;
    } calls[] = {
        { "cancelRequested", p1 },
        { "cancelRequested", QVariant() },
        { "cancelRequested", QVariantMap { { QStringLiteral("postId"), 7 } } },
        { "cancelRequested", QVariant(QStringLiteral("p1")) },
        { "openPost", QVariantMap { { QStringLiteral("postId"), QStringLiteral("p2") } } },
        { "openPost", QVariantMap {} },
        { "timedOut", QVariant() },
        { "windowClosing", p1 },
        { "somethingElse", p1 },
    };
    for (const auto& c : calls)
        EXPECT_EQ(channel.callApp(channel.handler, QString::fromUtf8(c.method), c.arguments), QVariant()) << c.method;

    const QList<PublishHostSignal> expected = { PublishHostCancelRequested { QStringLiteral("p1") },
        PublishHostOpenPost { QStringLiteral("p2") }, PublishHostTimedOut {}, PublishHostWindowClosing {} };
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected);
}

TEST(ChannelPublishHost, AfterDisposeALateCallGivesNoSignalAndNoError)
{
    FakePublishChannel channel;
    QList<PublishHostSignal> received;
    {
        ChannelPublishHost host(&channel);
        collect(host, received);
        waitForTask(host.begin({}, QStringLiteral("p1"), QString()));
        host.dispose();
        EXPECT_FALSE(channel.handler);
        ASSERT_EQ(channel.everyHandler.size(), 1);
        EXPECT_EQ(channel.callApp(channel.everyHandler[0], QStringLiteral("cancelRequested"),
                      QVariantMap { { QStringLiteral("postId"), QStringLiteral("p1") } }),
            QVariant());
    }
    // Even once the host itself is gone.
    EXPECT_NO_THROW(channel.callApp(channel.everyHandler[0], QStringLiteral("timedOut")));
    EXPECT_TRUE(received.isEmpty());
}

TEST(ChannelPublishHost, ANewerHostKeepsItsHandlerWhenTheOlderOneIsDisposed)
{
    FakePublishChannel channel;
    ChannelPublishHost older(&channel);
    ChannelPublishHost newer(&channel);
    QList<PublishHostSignal> olderSignals;
    QList<PublishHostSignal> newerSignals;
    collect(older, olderSignals);
    collect(newer, newerSignals);

    older.dispose();
    ASSERT_TRUE(channel.handler);
    channel.callApp(channel.handler, QStringLiteral("windowClosing"));
    EXPECT_TRUE(olderSignals.isEmpty());
    EXPECT_EQ(newerSignals, QList<PublishHostSignal> { PublishHostWindowClosing {} });
    newer.dispose();
    EXPECT_FALSE(channel.handler);
}

TEST(CreatePublishHost, InDemoModeTakesEveryRunAndTellsTheHostNothing)
{
    FakePublishChannel channel;
    ChannelOffer offer(&channel);
    setHostChannels(HostChannelSet(&offer));
    struct Restore {
        ~Restore() { setHostChannels(HostChannelSet()); }
    } restore;

    const auto demo = createPublishHost(true);
    QList<PublishHostSignal> received;
    collect(*demo, received);
    EXPECT_TRUE(
        waitForTask(demo->begin({ { QStringLiteral("a"), QStringLiteral("X"), 5 } }, QStringLiteral("p1"), QString())));
    waitForTask(demo->update({ { QStringLiteral("postId"), QStringLiteral("p1") } }));
    waitForTask(demo->end(QStringLiteral("p1"), QStringLiteral("Finished")));
    demo->dispose();
    EXPECT_TRUE(channel.calls.isEmpty());
    EXPECT_FALSE(channel.handler);

    const auto real = createPublishHost(false);
    channel.answers[QStringLiteral("begin")] = true;
    EXPECT_TRUE(waitForTask(real->begin({}, QStringLiteral("p1"), QString())));
    EXPECT_EQ(channel.calls.size(), 1);
    real->dispose();
}

} // namespace
} // namespace pelmora
