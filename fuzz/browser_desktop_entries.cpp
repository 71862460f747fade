// The desktop entries of the applications folders, which any package or the person may write: a browser is
// read only from an application entry of the WebBrowser category, and its command opens an address with the
// address whole within one argument.

#include "support/fuzz_support.h"

#include "platform/browser_programs.h"

#include <algorithm>

using namespace pelmora;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes = fuzz::bytesOf(data, size);
    const QByteArrayView input(bytes.data(), static_cast<qsizetype>(bytes.size()));

    const auto browser = readBrowserDesktopEntry(input, QStringLiteral("fuzz.desktop"));
    if (!browser)
        return 0;
    check(input.contains("WebBrowser") && input.contains("[Desktop Entry]"), "a browser says it is one");
    check(browser->id == u"fuzz.desktop" && !browser->name.isEmpty(), "a browser has its id and a name");
    check(!browser->command.isEmpty() && !browser->command.front().contains(u'%'), "a browser names its program");

    const QString address = QStringLiteral("https://example.org/a b?c=%u&d=\"e\"");
    const QStringList arguments = browserCommandFor(*browser, address);
    check(arguments.size() >= 2 && arguments.front() == browser->command.front(), "the program comes first");
    // A field code inside an argument ("--app=%u") takes the address whole into it; it is never split.
    check(std::any_of(arguments.begin() + 1, arguments.end(),
              [&address](const QString& argument) { return argument.contains(address); }),
        "the address is whole within one argument", arguments.join(QLatin1Char('|')));
    return 0;
}
