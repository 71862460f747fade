/*
 * Checks how ClipboardMedia hands pictures and formatted text to the clipboard host channel, and
 * how it reads a picture back. A test scripts the host's answer or failure first, runs a copy to
 * its end, and then inspects the calls the host recorded. An exception from the host must become
 * false plus a line on the debug console. The reading test fills Qt's own clipboard, since the
 * scripted host has no picture to give.
 */
#include "platform/clipboard_media.h"

#include "platform/debug_console.h"
#include "platform_test_files.h"
#include "wait_for.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace pelmora {
namespace {

using testing::encodedPicture;
using testing::waitForTask;

// Records what the application asks and answers as the test says.
class ScriptedClipboardHost final : public HostChannel {
public:
    QVariant answer = true;
    std::optional<QString> failure;
    QList<std::pair<QString, QVariant>> calls;

    QCoro::Task<QVariant> invokeMethod(QString method, QVariant arguments) override
    {
        calls.push_back({ method, arguments });
        // The call is recorded before the failure is thrown, so a test can still see what was
        // asked. As the body is a coroutine, the exception is kept in the task and surfaces where
        // the task is awaited.
        if (failure)
            throw std::runtime_error(failure->toStdString());
        co_return answer;
    }
    void setMethodCallHandler(Handler) override { }
};

class OfferedChannels final : public HostChannels {
public:
    std::map<QString, HostChannel*> offered;
    HostChannel* channel(const QString& name) override
    {
        auto it = offered.find(name);
        return it == offered.end() ? nullptr : it->second;
    }
};

struct ClipboardMediaTest : ::testing::Test {
    ScriptedClipboardHost host;
    OfferedChannels channels;
    ClipboardMediaTest() { channels.offered[channel_names::clipboard] = &host; }
    // The returned object lives until the end of the full expression that calls this, which is
    // long enough for waitForTask to finish the copy.
    ClipboardMedia clipboard() { return ClipboardMedia(HostChannelSet(&channels)); }
};

TEST_F(ClipboardMediaTest, ALargePictureGoesToTheHostAsAPngScaledToTwoThousandFortyEight)
{
    // The longer side is brought to 2048 and the other follows in proportion, so 4096 x 1024 is
    // halved to 2048 x 512. The input is a JPG, so the format check below also proves a
    // re-encoding.
    EXPECT_TRUE(waitForTask(clipboard().copyImage(encodedPicture(4096, 1024, "JPG"), QStringLiteral("/unused.jpg"))));

    ASSERT_EQ(host.calls.size(), 1);
    EXPECT_EQ(host.calls[0].first, QStringLiteral("copyImage"));
    const QByteArray png = host.calls[0].second.toMap().value(QStringLiteral("png")).toByteArray();
    QBuffer buffer;
    buffer.setData(png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    EXPECT_EQ(reader.format(), QByteArray("png"));
    EXPECT_EQ(reader.size(), QSize(2048, 512));
}

TEST_F(ClipboardMediaTest, ASmallPictureKeepsItsSize)
{
    EXPECT_TRUE(waitForTask(clipboard().copyImage(encodedPicture(300, 200))));
    const QImage sent
        = QImage::fromData(host.calls[0].second.toMap().value(QStringLiteral("png")).toByteArray(), "PNG");
    EXPECT_EQ(sent.size(), QSize(300, 200));
}

TEST_F(ClipboardMediaTest, OnlyAnExactTrueFromTheHostCountsAsCopied)
{
    // QVariant::toBool would turn both the number 1 and the text "true" into true, so these rows
    // pass only if the type of the answer is checked along with its value.
    const QVariant answers[] = { QVariant(), QVariant(false), QVariant(QStringLiteral("true")), QVariant(1) };
    for (const QVariant& answer : answers) {
        SCOPED_TRACE(qPrintable(answer.toString()));
        host.answer = answer;
        EXPECT_FALSE(waitForTask(clipboard().copyImage(encodedPicture(2, 2))));
        EXPECT_FALSE(waitForTask(clipboard().copyHtml(QStringLiteral("<b>x</b>"), QStringLiteral("x"))));
    }
}

TEST_F(ClipboardMediaTest, FormattedTextGoesWithBothForms)
{
    EXPECT_TRUE(waitForTask(clipboard().copyHtml(QStringLiteral("<p>Hi</p>"), QStringLiteral("Hi"))));
    ASSERT_EQ(host.calls.size(), 1);
    EXPECT_EQ(host.calls[0].first, QStringLiteral("copyHtml"));
    EXPECT_EQ(host.calls[0].second.toMap(),
        (QVariantMap { { QStringLiteral("html"), QStringLiteral("<p>Hi</p>") },
            { QStringLiteral("text"), QStringLiteral("Hi") } }));
}

TEST_F(ClipboardMediaTest, FailuresAnswerFalseAndSayWhy)
{
    DebugConsoleCapture console;
    EXPECT_FALSE(waitForTask(clipboard().copyImage("not a picture")));
    // Bytes that cannot be decoded are refused before the host is asked.
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_TRUE(console.printed(QStringLiteral("Could not copy the image: ")));

    host.failure = QStringLiteral("clipboard busy");
    EXPECT_FALSE(waitForTask(clipboard().copyImage(encodedPicture(2, 2))));
    EXPECT_FALSE(waitForTask(clipboard().copyHtml(QStringLiteral("<i>x</i>"), QStringLiteral("x"))));
    // The first line belongs to the undecodable picture above. After it there must be exactly one
    // line for each host failure, in call order.
    EXPECT_EQ(console.lines().mid(1),
        (QStringList { QStringLiteral("Could not copy the image: clipboard busy"),
            QStringLiteral("Could not copy the formatted text: clipboard busy") }));
}

TEST_F(ClipboardMediaTest, AHostWithoutTheChannelAnswersFalse)
{
    OfferedChannels none;
    ClipboardMedia missing { HostChannelSet(&none) };
    DebugConsoleCapture console;
    EXPECT_FALSE(waitForTask(missing.copyHtml(QStringLiteral("<b>x</b>"), QStringLiteral("x"))));
    EXPECT_FALSE(waitForTask(missing.copyImage(encodedPicture(2, 2))));
    EXPECT_TRUE(console.printed(QStringLiteral("Could not copy the formatted text: ")));
    EXPECT_TRUE(console.printed(QStringLiteral("Could not copy the image: ")));
    // This set has no HostChannels behind it at all, while the one above exists but answers
    // nullptr for the name. Both have to end in false.
    EXPECT_FALSE(waitForTask(ClipboardMedia(HostChannelSet()).copyImage(encodedPicture(2, 2))));
}

TEST_F(ClipboardMediaTest, ReadsAPictureFromTheClipboardAsAPng)
{
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QGuiApplication::clipboard()->setImage(image);
    const std::optional<PastedMedia> pasted = waitForTask(clipboard().readImage());
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->mimeType, QStringLiteral("image/png"));
    EXPECT_TRUE(pasted->fileName.endsWith(QStringLiteral(".png")));
    EXPECT_EQ(QImage::fromData(pasted->bytes, "PNG").size(), QSize(6, 4));

    // Setting text replaces the picture, so the read must give an empty optional and not the
    // earlier image.
    QGuiApplication::clipboard()->setText(QStringLiteral("just words"));
    EXPECT_FALSE(waitForTask(clipboard().readImage()));
}

} // namespace
} // namespace pelmora
