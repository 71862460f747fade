// The document import dialog in a real offscreen window over the import the screen uses: a long document
// (a thousand parts, as a book gives) is listed with rows made only for the parts in sight, its last part
// reached by scrolling, and the read's progress is told apart from what the read made. QML says nothing
// amiss.
#include "state/document_thread_import.h"

#include "quick_items.h"
#include "wait_for.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace pelmora {
namespace document_import_dialog_qml_test {

QStringList& warnings()
{
    static QStringList list;
    return list;
}
void collect(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg)
        warnings().append(message);
}

int countNamed(QQuickItem* item, const QString& prefix)
{
    if (!item)
        return 0;
    int count = item->objectName().startsWith(prefix) && item->isVisible() ? 1 : 0;
    const auto children = item->childItems();
    for (QQuickItem* child : children)
        count += countNamed(child, prefix);
    return count;
}

TEST(DocumentImportDialogQml, AThousandPartsAreListedWithRowsOnlyForThoseInSight)
{
    warnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A thousand paragraphs of 400 characters: one part each at 500 characters a part.
    QByteArray text;
    for (int i = 1; i <= 1000; ++i) {
        QByteArray paragraph = "Paragraph " + QByteArray::number(i) + " ";
        while (paragraph.size() < 400)
            paragraph += "of a long book that goes on ";
        text += paragraph.left(400).trimmed() + ".\n\n";
    }
    const QString path = folder.filePath(QStringLiteral("book.txt"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    DocumentThreadImport import(nullptr, nullptr);
    QSignalSpy progress(&import, &DocumentThreadImport::progressChanged);
    QSignalSpy changed(&import, &DocumentThreadImport::changed);
    import.open(path, 500);
    ASSERT_TRUE(testing::waitUntil([&] { return !import.reading(); }));
    ASSERT_EQ(import.error(), QString());
    ASSERT_EQ(import.summary(), QStringLiteral("1000 parts · 0 pictures"));
    // The read was told twice (started, done), the plain text read in one go without page progress.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(progress.count(), 0);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Pelmora.Compose\n"
                      "Window { id: root; width: 800; height: 900; visible: true\n"
                      " property var importer: null\n"
                      " function show() { dialog.open() }\n"
                      " DocumentImportDialog { id: dialog; importer: root.importer } }",
        QUrl(QStringLiteral("qrc:/document_import_dialog_qml_test.qml")));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({ { QStringLiteral("importer"), QVariant::fromValue(&import) } })));
    ASSERT_TRUE(window) << component.errorString().toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QMetaObject::invokeMethod(window.get(), "show");
    QQuickItem* root = window->contentItem();
    ASSERT_TRUE(testing::waitUntil([&] {
        return testing::findQuickItem(root, QStringLiteral("document-import-part-0"));
    })) << warnings().join(u'\n').toStdString();
    QQuickItem* first = testing::findQuickItem(root, QStringLiteral("document-import-part-0"));
    EXPECT_GT(first->height(), 0);
    const int made = countNamed(root, QStringLiteral("document-import-part-"));
    EXPECT_GT(made, 0);
    EXPECT_LT(made, 60) << "rows are made for the parts in sight, not for all thousand";

    QQuickItem* list = testing::findQuickItem(root, QStringLiteral("document-import-parts"));
    ASSERT_NE(list, nullptr);
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    ASSERT_TRUE(
        testing::waitUntil([&] { return testing::findQuickItem(root, QStringLiteral("document-import-part-999")); }));
    EXPECT_LT(countNamed(root, QStringLiteral("document-import-part-")), 60);

    window.reset();
    testing::drainEvents();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

} // namespace document_import_dialog_qml_test
} // namespace pelmora
