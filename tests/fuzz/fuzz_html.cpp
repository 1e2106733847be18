// EPUB chapters: the guarded HTML parser and the tag-stripping fallback.
#include <cstddef>
#include <cstdint>

#include "app/apps/reader/book_text.h"
#include "app/apps/reader/xhtml_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = kestu::booktext::decode(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    kestu::booktext::xhtmlParagraphs(text);
    kestu::booktext::stripTags(text);
    return 0;
}
