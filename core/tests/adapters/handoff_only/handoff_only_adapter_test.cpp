#include "adapters/handoff_only/handoff_only_adapter.h"

#include "manual_clock.h"
#include "utf16_text.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace pelmora {
namespace {

using testing::waitForTask;

/// A network reached only by hand-off, as the real ones are declared.
class SnapAdapter : public HandoffOnlyAdapter {
public:
    SnapAdapter()
    {
        m_descriptor.id = QStringLiteral("snapshot");
        m_descriptor.name = QStringLiteral("Snapshot");
        m_descriptor.tiers = { PlatformTier::handoff };
        m_descriptor.defaultTier = PlatformTier::handoff;
    }

    const PlatformDescriptor& descriptor() const override { return m_descriptor; }
    std::optional<QString> connectIntro() const override { return QStringLiteral("Post from the **Snapshot** app."); }
    std::optional<HandoffPlan> buildHandoff(const PostVariant&, const ConnectedAccount&) const override
    {
        HandoffPlan plan;
        plan.platformId = m_descriptor.id;
        plan.instructions = QStringLiteral("1. Open Snapshot.");
        return plan;
    }

private:
    PlatformDescriptor m_descriptor;
};

class HandoffOnlyAdapterTest : public ::testing::Test {
protected:
    HandoffOnlyAdapterTest()
        : clock(DateTime::parse(QStringLiteral("2026-03-14T09:26:53.589793Z")))
    {
        AdapterContextOptions options;
        options.clock = clock.clock();
        options.log = Logger(QStringLiteral("adapter"), [this](const LogRecord& record) { records.append(record); });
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
    EXPECT_EQ(adapter.defaultDisplayName(), QStringLiteral("Snapshot (hand-off)"));
    const QList<ConnectSpec> specs = adapter.connectSpecs();
    ASSERT_EQ(specs.size(), 1);
    const ConnectSpec& spec = specs.first();
    const ConnectField expectedField {
        .key = QStringLiteral("label"),
        .label = QStringLiteral("Label"),
        .kind = FieldKind::text,
        .required = false,
        .help
        = QStringLiteral("Optional. A name for this account in PELMORA, e.g. your username. PELMORA never signs in to "
                         "Snapshot; you post from its own app or website."),
        .placeholder = QStringLiteral("Snapshot (hand-off)"),
        .defaultValue = std::nullopt,
        .choices = std::nullopt,
        .secret = false,
    };
    const ConnectSpec expected {
        .tier = PlatformTier::handoff,
        .fields = { expectedField },
        .usesBrowser = false,
        .intro = QStringLiteral("Post from the **Snapshot** app."),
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
    const ConnectResult result = connect({ { QStringLiteral("label"), QStringLiteral("  @night.owl \t") } });
    const ConnectedAccount& a = result.account;
    const QRegularExpression id(
        QStringLiteral("\\Asnapshot:handoff:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\z"));
    EXPECT_TRUE(id.match(a.id).hasMatch()) << a.id.toStdString();
    EXPECT_EQ(a.platformId, QStringLiteral("snapshot"));
    EXPECT_EQ(a.tier, PlatformTier::handoff);
    EXPECT_EQ(a.displayName, QStringLiteral("@night.owl"));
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
    EXPECT_EQ(adapter.reconnectInput(a, result.secrets, QUrl(QStringLiteral("http://127.0.0.1:1/cb"))), std::nullopt);
    // The account survives its stored form as it is.
    EXPECT_EQ(ConnectedAccount::fromJson(a.toJson()), a);
}

TEST_F(HandoffOnlyAdapterTest, AnEmptyLabelNamesTheAccountAfterTheNetwork)
{
    const std::optional<QString> labels[]
        = { std::nullopt, QStringLiteral(""), QStringLiteral(" \t\n "), testing::u(u"\u3000\u00a0") };
    for (const auto& label : labels) {
        SCOPED_TRACE(label.value_or(QStringLiteral("<missing>")).toStdString());
        ConnectInput input { { QStringLiteral("other"), QStringLiteral("x") } };
        if (label)
            input.insert(QStringLiteral("label"), *label);
        const ConnectedAccount a = connect(input).account;
        EXPECT_EQ(a.displayName, QStringLiteral("Snapshot (hand-off)"));
        EXPECT_EQ(a.config, Json::object());
    }
}

TEST_F(HandoffOnlyAdapterTest, LabelsUpTo80CodeUnitsAreTaken)
{
    const QString tooLong = QStringLiteral("Please keep the label under 80 characters");
    const QString pair = testing::u(u"\U0001F989"); // two code units
    struct Case {
        QString label;
        bool taken;
    };
    const Case cases[] = {
        { QString(80, u'a'), true },
        { QStringLiteral("   ") + QString(80, u'a') + QStringLiteral("  "), true }, // the spaces around do not count
        { QString(81, u'a'), false },
        { pair.repeated(40), true },
        { QString(78, u'a') + pair, true },
        { QString(79, u'a') + pair, false }, // 81 code units, 80 characters
        { pair.repeated(40) + u'a', false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        const auto refused = refusal({ { QStringLiteral("label"), c.label } });
        if (c.taken) {
            EXPECT_EQ(refused, std::nullopt);
            EXPECT_EQ(connect({ { QStringLiteral("label"), c.label } }).account.displayName, c.label.trimmed());
        } else {
            ASSERT_NE(refused, std::nullopt);
            EXPECT_EQ(refused->first, tooLong);
            EXPECT_EQ(refused->second, QStringLiteral("label"));
        }
    }
}

TEST_F(HandoffOnlyAdapterTest, EveryOtherTierIsRefusedWhateverTheInput)
{
    const QString message = QStringLiteral("Snapshot only supports the \"Hand-off (share sheet)\" tier in PELMORA");
    const ConnectInput inputs[] = { {}, { { QStringLiteral("label"), QStringLiteral("me") } },
        { { QStringLiteral("label"), QString(200, u'x') } } };
    for (const PlatformTier tier : { PlatformTier::openApi, PlatformTier::byokApi, PlatformTier::webSession }) {
        for (const ConnectInput& input : inputs) {
            SCOPED_TRACE(
                QString(enumName(tier) + QStringLiteral(" / ") + input.value(QStringLiteral("label"))).toStdString());
            const auto refused = refusal(input, tier);
            ASSERT_NE(refused, std::nullopt);
            EXPECT_EQ(refused->first, message);
            EXPECT_EQ(refused->second, std::nullopt);
        }
    }
}

TEST_F(HandoffOnlyAdapterTest, EachConnectIsANewAccount)
{
    const ConnectedAccount first = connect({ { QStringLiteral("label"), QStringLiteral("same") } }).account;
    clock.advance(std::chrono::seconds(5));
    const ConnectedAccount second = connect({ { QStringLiteral("label"), QStringLiteral("same") } }).account;
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.displayName, second.displayName);
    EXPECT_EQ(second.createdAt, clock.now());
    EXPECT_LT(first.createdAt, second.createdAt);
}

TEST_F(HandoffOnlyAdapterTest, PublishRefusesWithoutThrowingAndLogsOneWarning)
{
    const ConnectedAccount account = connect({}).account;
    PostVariant variant;
    variant.text = QStringLiteral("hello");
    const PublishResult result = waitForTask(
        adapter.publish(variant, account, { { QStringLiteral("token"), QStringLiteral("x") } }, *context));

    PublishResult expected = PublishResult::failure(PublishError::of(PublishErrorKind::unsupported,
        QStringLiteral(
            "Snapshot has no posting API that PELMORA can use. Use the hand-off instead: PELMORA copies your text and "
            "opens Snapshot so you can post it yourself.")));
    EXPECT_EQ(result, expected);
    EXPECT_FALSE(result.success);
    EXPECT_FALSE(result.handedOff);
    EXPECT_FALSE(result.resumable);
    EXPECT_FALSE(result.error->retryable);

    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().level, LogLevel::warn);
    EXPECT_EQ(records.first().message,
        QStringLiteral("publish() called for hand-off-only platform snapshot; returning unsupported"));
}

} // namespace
} // namespace pelmora
