#pragma once

// Document import turns a PDF, DOCX, EPUB, Markdown, text or HTML file into a post or a thread of parts
// with their pictures. It sits beside the media pipeline, above the platform and below the stores, and
// takes plain inputs (the file's bytes and name, a folder, a progress callback), never the service
// container. Nothing of it is built yet: the folder holds only this header, so that its place among the
// layers is fixed.
namespace pelmora::documents { } // namespace pelmora::documents
