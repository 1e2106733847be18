// libavif's entry points as the AVIF decoder calls them, with the library
// opened on the first AVIF picture rather than at start: libavif maps its
// AV1 encoders (rav1e, SVT-AV1, aom) and their dependencies too, which
// decoding a still never uses.
//
// Without libavif every AVIF picture fails to decode, as a damaged one
// does; the program itself starts as ever.
#include <avif/avif.h>

#include "app/core/desktop_log.h"
#include "platform/lazy_library.h"

namespace kestu {

namespace {

platform::LazyLibrary& avifLibrary()
{
    // Never destroyed: a decode on a worker thread may outlive the UI.
    static auto* library = new platform::LazyLibrary({"libavif.so.15", "libavif.so.16", "libavif.so"});
    return *library;
}

template <typename Function>
Function avifEntry(const char* name)
{
    void* address = avifLibrary().symbol(name);
    if (!address) {
        static std::once_flag told;
        std::call_once(told, [] {
            dlog(QStringLiteral("media: libavif could not be loaded: ") + QString::fromStdString(avifLibrary().error()));
        });
    }
    return reinterpret_cast<Function>(address);
}

}  // namespace

}  // namespace kestu

// Each entry looks its address up once; a missing library or name answers
// the way libavif answers a picture it cannot decode.
#define KESTU_AVIF_ENTRY(name) static const auto entry = kestu::avifEntry<decltype(&::name)>(#name)

extern "C" {

const char* avifResultToString(avifResult result)
{
    KESTU_AVIF_ENTRY(avifResultToString);
    return entry ? entry(result) : "the AVIF library is missing";
}

void avifRGBImageSetDefaults(avifRGBImage* rgb, const avifImage* image)
{
    KESTU_AVIF_ENTRY(avifRGBImageSetDefaults);
    if (entry)
        entry(rgb, image);
}

avifResult avifImageYUVToRGB(const avifImage* image, avifRGBImage* rgb)
{
    KESTU_AVIF_ENTRY(avifImageYUVToRGB);
    return entry ? entry(image, rgb) : AVIF_RESULT_UNKNOWN_ERROR;
}

avifDecoder* avifDecoderCreate(void)
{
    KESTU_AVIF_ENTRY(avifDecoderCreate);
    return entry ? entry() : nullptr;
}

void avifDecoderDestroy(avifDecoder* decoder)
{
    KESTU_AVIF_ENTRY(avifDecoderDestroy);
    if (entry)
        entry(decoder);
}

avifResult avifDecoderSetIOMemory(avifDecoder* decoder, const uint8_t* data, size_t size)
{
    KESTU_AVIF_ENTRY(avifDecoderSetIOMemory);
    return entry ? entry(decoder, data, size) : AVIF_RESULT_UNKNOWN_ERROR;
}

avifResult avifDecoderParse(avifDecoder* decoder)
{
    KESTU_AVIF_ENTRY(avifDecoderParse);
    return entry ? entry(decoder) : AVIF_RESULT_UNKNOWN_ERROR;
}

avifResult avifDecoderNextImage(avifDecoder* decoder)
{
    KESTU_AVIF_ENTRY(avifDecoderNextImage);
    return entry ? entry(decoder) : AVIF_RESULT_UNKNOWN_ERROR;
}

}  // extern "C"
