#include "adapters/handoff_only/handoff_only_adapter.h"

#include "manual_clock.h"
#include "utf16_text.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;
using testing::waitForTask;

/// A network reached only by hand-off, as the real ones are declared.
class SnapAdapter : public HandoffOnlyAdapter {
public:
    SnapAdapter()
    {
        m_descriptor.id = u"snapshot"_s;
        m_descriptor.name = u"Snapshot"_s;
        m_descriptor.tiers = { PlatformTier::handoff };
        m_descriptor.defaultTier = PlatformTier::handoff;
    }

    const PlatformDescriptor& descriptor() const override { return m_descriptor; }
    std::optional<QString> connectIntro() const override { return u"Post from the **Snapshot** app."_s; }
    std::optional<HandoffPlan> buildHandoff(const PostVariant&, const ConnectedAccount&) const override
    {
        HandoffPlan plan;
        plan.platformId = m_descriptor.id;
        plan.instructions = u"1. Open Snapshot."_s;
        return plan;
    }

private:
    PlatformDescriptor m_descriptor;
};

class HandoffOnlyAdapterTest : public ::testing::Test {
protected:
    HandoffOnlyAdapterTest()
        : clock(DateTime::parse(u"2026-03-14T09:26:53.589793Z"_s))
    {
        AdapterContextOptions options;
        options.clock = clock.clock();
        options.log = Logger(u"adapter"_s, [this](const LogRecord& record) { records.append(record); });
        context = std::make_unique<AdapterContext>(
            nullptr, nullptr, MediaHostPtr {}, StatusCallback {}, MediaReader {}, std::move(options));
    }

    ConnectResult connect(const ConnectInput& input, PlatformTier tier = PlatformTier::handoff)
    {
        return waitForTask(adapter.connect(tier, input, *context));
    }

    /// The refusal of a connect, or none when it went through.
    std::optional<std::pair<QString, std::optional<QString>>> refusal(
        const ConnectInput& input, PlatformTier tier = PlatformTier::handoff)
    {
        try {
            connect(input, tier);
        } catch (const ConnectException& e) {
            return std::pair { e.message(), e.field() };
        }
        return std::nullopt;
    }

    SnapAdapter adapter;
    testing::ManualClock clock;
    QList<LogRecord> records;
    std::unique_ptr<AdapterContext> context;
};

TEST_F(HandoffOnlyAdapterTest, OffersOneFormWithAnOptionalLabel)
{
    EXPECT_EQ(adapter.defaultDisplayName(), u"Snapshot (hand-off)"_s);
    const QList<ConnectSpec> specs = adapter.connectSpecs();
    ASSERT_EQ(specs.size(), 1);
    const ConnectSpec& spec = specs.first();
    const ConnectField expectedField {
        .key = u"label"_s,
        .label = u"Label"_s,
        .kind = FieldKind::text,
        .required = false,
        .help = u"Optional. A name for this account in PELMORA, e.g. your username. PELMORA never signs in to "
                "Snapshot; you post from its own app or website."_s,
        .placeholder = u"Snapshot (hand-off)"_s,
        .defaultValue = std::nullopt,
        .choices = std::nullopt,
        .secret = false,
    };
    const ConnectSpec expected {
        .tier = PlatformTier::handoff,
        .fields = { expectedField },
        .usesBrowser = false,
        .intro = u"Post from the **Snapshot** app."_s,
        .redirectNote = std::nullopt,
        .allowsLoopback = false,
        .allowsCustomScheme = false,
        .fixedRedirect = std::nullopt,
    };
    EXPECT_EQ(spec, expected);
    EXPECT_EQ(adapter.labelHelp(), expectedField.help);
    EXPECT_EQ(adapter.specFor(PlatformTier::handoff), expected);
}

TEST_F(HandoffOnlyAdapterTest, ConnectMakesALocalAccountWithoutSecrets)
{
    const ConnectResult result = connect({ { u"label"_s, u"  @night.owl \t"_s } });
    const ConnectedAccount& a = result.account;
    const QRegularExpression id(
        u"\\Asnapshot:handoff:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\z"_s);
    EXPECT_TRUE(id.match(a.id).hasMatch()) << a.id.toStdString();
    EXPECT_EQ(a.platformId, u"snapshot"_s);
    EXPECT_EQ(a.tier, PlatformTier::handoff);
    EXPECT_EQ(a.displayName, u"@night.owl"_s);
    EXPECT_EQ(a.createdAt, clock.now());
    EXPECT_EQ(a.config, Json({ { "label", "@night.owl" } }));
    EXPECT_TRUE(a.quotaOverrides.isEmpty());
    EXPECT_TRUE(a.enabled);
    EXPECT_EQ(a.handle, std::nullopt);
    EXPECT_EQ(a.avatarUrl, std::nullopt);
    EXPECT_EQ(a.profileUrl, std::nullopt);
    EXPECT_EQ(a.lastError, std::nullopt);
    EXPECT_TRUE(result.secrets.isEmpty());
    // Nothing to sign in to again.
    EXPECT_EQ(adapter.reconnectInput(a, result.secrets, QUrl(u"http://127.0.0.1:1/cb"_s)), std::nullopt);
    // The account survives its stored form as it is.
    EXPECT_EQ(ConnectedAccount::fromJson(a.toJson()), a);
}

TEST_F(HandoffOnlyAdapterTest, AnEmptyLabelNamesTheAccountAfterTheNetwork)
{
    const std::optional<QString> labels[] = { std::nullopt, u""_s, u" \t\n "_s, testing::u(u"\u3000\u00a0") };
    for (const auto& label : labels) {
        SCOPED_TRACE(label.value_or(u"<missing>"_s).toStdString());
        ConnectInput input { { u"other"_s, u"x"_s } };
        if (label)
            input.insert(u"label"_s, *label);
        const ConnectedAccount a = connect(input).account;
        EXPECT_EQ(a.displayName, u"Snapshot (hand-off)"_s);
        EXPECT_EQ(a.config, Json::object());
    }
}

TEST_F(HandoffOnlyAdapterTest, LabelsUpTo80CodeUnitsAreTaken)
{
    const QString tooLong = u"Please keep the label under 80 characters"_s;
    const QString pair = testing::u(u"\U0001F989"); // two code units
    struct Case {
        QString label;
        bool taken;
    };
    const Case cases[] = {
        { QString(80, u'a'), true },
        { u"   "_s + QString(80, u'a') + u"  "_s, true }, // the spaces around do not count
        { QString(81, u'a'), false },
        { pair.repeated(40), true },
        { QString(78, u'a') + pair, true },
        { QString(79, u'a') + pair, false }, // 81 code units, 80 characters
        { pair.repeated(40) + u'a', false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        const auto refused = refusal({ { u"label"_s, c.label } });
        if (c.taken) {
            EXPECT_EQ(refused, std::nullopt);
            EXPECT_EQ(connect({ { u"label"_s, c.label } }).account.displayName, c.label.trimmed());
        } else {
            ASSERT_NE(refused, std::nullopt);
            EXPECT_EQ(refused->first, tooLong);
            EXPECT_EQ(refused->second, u"label"_s);
        }
    }
}

TEST_F(HandoffOnlyAdapterTest, EveryOtherTierIsRefusedWhateverTheInput)
{
    const QString message = u"Snapshot only supports the \"Hand-off (share sheet)\" tier in PELMORA"_s;
    const ConnectInput inputs[] = { {}, { { u"label"_s, u"me"_s } }, { { u"label"_s, QString(200, u'x') } } };
    for (const PlatformTier tier : { PlatformTier::openApi, PlatformTier::byokApi, PlatformTier::webSession }) {
        for (const ConnectInput& input : inputs) {
            SCOPED_TRACE(QString(enumName(tier) + u" / "_s + input.value(u"label"_s)).toStdString());
            const auto refused = refusal(input, tier);
            ASSERT_NE(refused, std::nullopt);
            EXPECT_EQ(refused->first, message);
            EXPECT_EQ(refused->second, std::nullopt);
        }
    }
}

TEST_F(HandoffOnlyAdapterTest, EachConnectIsANewAccount)
{
    const ConnectedAccount first = connect({ { u"label"_s, u"same"_s } }).account;
    clock.advance(std::chrono::seconds(5));
    const ConnectedAccount second = connect({ { u"label"_s, u"same"_s } }).account;
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.displayName, second.displayName);
    EXPECT_EQ(second.createdAt, clock.now());
    EXPECT_LT(first.createdAt, second.createdAt);
}

TEST_F(HandoffOnlyAdapterTest, PublishRefusesWithoutThrowingAndLogsOneWarning)
{
    const ConnectedAccount account = connect({}).account;
    PostVariant variant;
    variant.text = u"hello"_s;
    const PublishResult result = waitForTask(adapter.publish(variant, account, { { u"token"_s, u"x"_s } }, *context));

    PublishResult expected = PublishResult::failure(PublishError::of(PublishErrorKind::unsupported,
        u"Snapshot has no posting API that PELMORA can use. Use the hand-off instead: PELMORA copies your text and "
        "opens Snapshot so you can post it yourself."_s));
    EXPECT_EQ(result, expected);
    EXPECT_FALSE(result.success);
    EXPECT_FALSE(result.handedOff);
    EXPECT_FALSE(result.resumable);
    EXPECT_FALSE(result.error->retryable);

    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().level, LogLevel::warn);
    EXPECT_EQ(
        records.first().message, u"publish() called for hand-off-only platform snapshot; returning unsupported"_s);
}

} // namespace
} // namespace pelmora
