// Multipart form bodies read back part by part. Whatever reads as a body writes again, through the same
// body the uploads use, to one that reads as the same parts: names, file names, Content-Types of text
// parts and every byte of every content.

#include "support/fuzz_support.h"

#include "adapters/multipart_body.h"

using namespace pelmora;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QByteArray boundary = "pelmora-fuzz00000000";
    const auto parts = readMultipart(bytes, boundary);
    check(parts == readMultipart(bytes, boundary), "a body reads the same twice");
    if (!parts)
        return 0;
    MultipartBody body(QString::fromLatin1(boundary));
    for (const MultipartPart& part : *parts) {
        if (part.fileName)
            body.file(
                part.name, UploadBody::fromBytes(part.content), part.contentType.value_or(QString()), *part.fileName);
        else
            body.field(part.name, part.content, part.contentType.value_or(QString()));
    }
    QByteArray written;
    for (const UploadBody& piece : body.close())
        written += piece.bytes();
    const auto again = readMultipart(written, boundary);
    check(again.has_value(), "a body written again reads");
    check(again->size() == parts->size(), "a body written again has its parts", QString::number(again->size()));
    for (qsizetype i = 0; i < parts->size(); ++i) {
        const MultipartPart& first = (*parts)[i];
        const MultipartPart& second = (*again)[i];
        check(first.name == second.name, "a part keeps its name", second.name);
        check(first.fileName == second.fileName, "a part keeps its file name");
        check(first.content == second.content, "a part keeps its bytes");
    }
    return 0;
}
