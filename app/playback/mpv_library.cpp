// libmpv's entry points as the player calls them, with the library opened on
// the first call rather than at start: libmpv maps FFmpeg and some two
// hundred libraries more, which nothing but playback uses.
//
// Without libmpv every player fails to be created, so each video and sound
// shows its own failure text; the program itself starts as ever.
#include <mpv/client.h>
#include <mpv/render.h>

#include "app/core/desktop_log.h"
#include "app/playback/mpv_library.h"
#include "platform/lazy_library.h"

namespace kestu {

namespace {

platform::LazyLibrary& mpvLibrary()
{
    // Never destroyed: a preload may still be opening it when the program ends.
    static auto* library = new platform::LazyLibrary({"libmpv.so.2", "libmpv.so.1", "libmpv.so"});
    return *library;
}

template <typename Function>
Function mpvEntry(const char* name)
{
    void* address = mpvLibrary().symbol(name);
    if (!address) {
        static std::once_flag told;
        std::call_once(told, [] {
            dlog(QStringLiteral("playback: libmpv could not be loaded: ")
                 + QString::fromStdString(mpvLibrary().error()));
        });
    }
    return reinterpret_cast<Function>(address);
}

}  // namespace

void preloadPlayback() { mpvLibrary().preload(); }

bool playbackLoaded() { return mpvLibrary().isLoaded(); }

}  // namespace kestu

// Each entry looks its address up once; a missing library or name answers the
// way libmpv answers a call it cannot serve.
#define KESTU_MPV_ENTRY(name) \
    static const auto entry = kestu::mpvEntry<decltype(&::name)>(#name)

extern "C" {

mpv_handle* mpv_create(void)
{
    KESTU_MPV_ENTRY(mpv_create);
    return entry ? entry() : nullptr;
}

int mpv_initialize(mpv_handle* ctx)
{
    KESTU_MPV_ENTRY(mpv_initialize);
    return entry ? entry(ctx) : MPV_ERROR_UNINITIALIZED;
}

void mpv_terminate_destroy(mpv_handle* ctx)
{
    KESTU_MPV_ENTRY(mpv_terminate_destroy);
    if (entry)
        entry(ctx);
}

const char* mpv_error_string(int error)
{
    KESTU_MPV_ENTRY(mpv_error_string);
    return entry ? entry(error) : "the player library is missing";
}

int mpv_set_option(mpv_handle* ctx, const char* name, mpv_format format, void* data)
{
    KESTU_MPV_ENTRY(mpv_set_option);
    return entry ? entry(ctx, name, format, data) : MPV_ERROR_UNINITIALIZED;
}

int mpv_set_option_string(mpv_handle* ctx, const char* name, const char* data)
{
    KESTU_MPV_ENTRY(mpv_set_option_string);
    return entry ? entry(ctx, name, data) : MPV_ERROR_UNINITIALIZED;
}

int mpv_command(mpv_handle* ctx, const char** args)
{
    KESTU_MPV_ENTRY(mpv_command);
    return entry ? entry(ctx, args) : MPV_ERROR_UNINITIALIZED;
}

int mpv_set_property(mpv_handle* ctx, const char* name, mpv_format format, void* data)
{
    KESTU_MPV_ENTRY(mpv_set_property);
    return entry ? entry(ctx, name, format, data) : MPV_ERROR_UNINITIALIZED;
}

int mpv_set_property_string(mpv_handle* ctx, const char* name, const char* data)
{
    KESTU_MPV_ENTRY(mpv_set_property_string);
    return entry ? entry(ctx, name, data) : MPV_ERROR_UNINITIALIZED;
}

int mpv_get_property(mpv_handle* ctx, const char* name, mpv_format format, void* data)
{
    KESTU_MPV_ENTRY(mpv_get_property);
    return entry ? entry(ctx, name, format, data) : MPV_ERROR_UNINITIALIZED;
}

int mpv_observe_property(mpv_handle* mpv, uint64_t reply_userdata, const char* name, mpv_format format)
{
    KESTU_MPV_ENTRY(mpv_observe_property);
    return entry ? entry(mpv, reply_userdata, name, format) : MPV_ERROR_UNINITIALIZED;
}

int mpv_request_log_messages(mpv_handle* ctx, const char* min_level)
{
    KESTU_MPV_ENTRY(mpv_request_log_messages);
    return entry ? entry(ctx, min_level) : MPV_ERROR_UNINITIALIZED;
}

mpv_event* mpv_wait_event(mpv_handle* ctx, double timeout)
{
    KESTU_MPV_ENTRY(mpv_wait_event);
    static mpv_event none{};
    return entry ? entry(ctx, timeout) : &none;
}

void mpv_set_wakeup_callback(mpv_handle* ctx, void (*cb)(void* d), void* d)
{
    KESTU_MPV_ENTRY(mpv_set_wakeup_callback);
    if (entry)
        entry(ctx, cb, d);
}

int mpv_render_context_create(mpv_render_context** res, mpv_handle* mpv, mpv_render_param* params)
{
    KESTU_MPV_ENTRY(mpv_render_context_create);
    return entry ? entry(res, mpv, params) : MPV_ERROR_UNINITIALIZED;
}

void mpv_render_context_set_update_callback(mpv_render_context* ctx, mpv_render_update_fn callback,
                                            void* callback_ctx)
{
    KESTU_MPV_ENTRY(mpv_render_context_set_update_callback);
    if (entry)
        entry(ctx, callback, callback_ctx);
}

uint64_t mpv_render_context_update(mpv_render_context* ctx)
{
    KESTU_MPV_ENTRY(mpv_render_context_update);
    return entry ? entry(ctx) : 0;
}

int mpv_render_context_render(mpv_render_context* ctx, mpv_render_param* params)
{
    KESTU_MPV_ENTRY(mpv_render_context_render);
    return entry ? entry(ctx, params) : MPV_ERROR_UNINITIALIZED;
}

void mpv_render_context_free(mpv_render_context* ctx)
{
    KESTU_MPV_ENTRY(mpv_render_context_free);
    if (entry)
        entry(ctx);
}

}  // extern "C"
