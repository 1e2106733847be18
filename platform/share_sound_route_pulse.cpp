/*
 * Builds the route from two server modules, a null output and a loopback from its monitor to the
 * speaker, and takes both down again. ShareSoundPulse turns libpulse's asynchronous calls into
 * blocking ones: run() starts an operation under the loop's lock and sleeps until a callback on
 * the loop thread wakes it. PulseShareSoundRoute issues those calls in a fixed order and keeps the
 * module and output indexes as the record of what has been made. undo() works from that record, so
 * it serves both the destructor and a constructor that failed halfway.
 */
#include "platform/share_sound_route.h"

#include <unistd.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <vector>

#include <pulse/pulseaudio.h>

namespace kestu::platform {

namespace {

// One connection to the sound server on a thread of its own, with calls
// that wait for their answer.
class ShareSoundPulse {
public:
    // Returns only once the context is ready. A constructor that throws never gets its destructor
    // run, so each failure after the loop exists calls release() by hand.
    ShareSoundPulse()
    {
        _loop = pa_threaded_mainloop_new();
        if (!_loop)
            throw std::runtime_error("no sound server loop");
        _context = pa_context_new(pa_threaded_mainloop_get_api(_loop), "Velk screen sound");
        pa_context_set_state_callback(_context, &ShareSoundPulse::onState, this);
        if (pa_context_connect(_context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0 ||
            pa_threaded_mainloop_start(_loop) < 0) {
            release();
            throw std::runtime_error("cannot reach the sound server");
        }
        pa_threaded_mainloop_lock(_loop);
        while (true) {
            const pa_context_state_t state = pa_context_get_state(_context);
            if (state == PA_CONTEXT_READY)
                break;
            // Connecting and authorizing count as good and are waited out; failed or terminated
            // ends the attempt. The lock is given up before release(), because stopping the loop
            // joins its thread, which needs that lock to finish.
            if (!PA_CONTEXT_IS_GOOD(state)) {
                pa_threaded_mainloop_unlock(_loop);
                release();
                throw std::runtime_error("cannot reach the sound server");
            }
            pa_threaded_mainloop_wait(_loop);
        }
        pa_threaded_mainloop_unlock(_loop);
    }
    ~ShareSoundPulse() { release(); }

    // A playback stream as the server lists it. `module` is PA_INVALID_INDEX for a stream no
    // module made, and `process` is empty when the client gave no process id.
    struct Input {
        uint32_t index = PA_INVALID_INDEX;
        uint32_t sink = PA_INVALID_INDEX;
        uint32_t module = PA_INVALID_INDEX;
        QString process;
    };

    // The callback has no captures, so it passes as a plain C function pointer; the Call behind
    // `d` brings the object and the result slot. Empty when the server names no default.
    QString defaultSink()
    {
        QString name;
        run([&](pa_context* c, void* data) {
            return pa_context_get_server_info(
                c,
                [](pa_context*, const pa_server_info* info, void* d) {
                    auto* self = static_cast<Call*>(d);
                    if (info && info->default_sink_name)
                        *static_cast<QString*>(self->out) = QString::fromUtf8(info->default_sink_name);
                    self->owner->signal();
                },
                data);
        }, &name);
        return name;
    }

    // libpulse calls back once with the output and once more with a nonzero `eol` to close the
    // list, so only the closing call signals. For an unknown name just the closing call comes, and
    // the result stays PA_INVALID_INDEX.
    uint32_t sinkIndex(const QString& sink)
    {
        uint32_t index = PA_INVALID_INDEX;
        const QByteArray name = sink.toUtf8();
        run([&](pa_context* c, void* data) {
            return pa_context_get_sink_info_by_name(
                c, name.constData(),
                [](pa_context*, const pa_sink_info* info, int eol, void* d) {
                    auto* self = static_cast<Call*>(d);
                    if (info && eol == 0)
                        *static_cast<uint32_t*>(self->out) = info->index;
                    if (eol != 0)
                        self->owner->signal();
                },
                data);
        }, &index);
        return index;
    }

    // A refused module answers with PA_INVALID_INDEX, which is also what `index` starts with, so a
    // cancelled call ends in the same exception.
    uint32_t loadModule(const char* name, const QString& arguments)
    {
        uint32_t index = PA_INVALID_INDEX;
        const QByteArray text = arguments.toUtf8();
        run([&](pa_context* c, void* data) {
            return pa_context_load_module(
                c, name, text.constData(),
                [](pa_context*, uint32_t idx, void* d) {
                    auto* self = static_cast<Call*>(d);
                    *static_cast<uint32_t*>(self->out) = idx;
                    self->owner->signal();
                },
                data);
        }, &index);
        if (index == PA_INVALID_INDEX)
            throw std::runtime_error(std::string("the sound server refused ") + name);
        return index;
    }

    void unloadModule(uint32_t index) { simple([&](pa_context* c, void* d) {
        return pa_context_unload_module(c, index, &ShareSoundPulse::onSuccess, d); }); }
    void setDefaultSink(const QString& sink)
    {
        const QByteArray name = sink.toUtf8();
        simple([&](pa_context* c, void* d) { return pa_context_set_default_sink(c, name.constData(), &ShareSoundPulse::onSuccess, d); });
    }
    void moveInput(uint32_t input, uint32_t sink)
    {
        simple([&](pa_context* c, void* d) { return pa_context_move_sink_input_by_index(c, input, sink, &ShareSoundPulse::onSuccess, d); });
    }

    std::vector<Input> inputs()
    {
        std::vector<Input> list;
        run([&](pa_context* c, void* data) {
            return pa_context_get_sink_input_info_list(
                c,
                [](pa_context*, const pa_sink_input_info* info, int eol, void* d) {
                    auto* self = static_cast<Call*>(d);
                    if (info && eol == 0) {
                        Input input;
                        input.index = info->index;
                        input.sink = info->sink;
                        input.module = info->owner_module;
                        if (const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID))
                            input.process = QString::fromUtf8(pid);
                        static_cast<std::vector<Input>*>(self->out)->push_back(input);
                    }
                    if (eol != 0)
                        self->owner->signal();
                },
                data);
        }, &list);
        return list;
    }

private:
    // Lives on run()'s stack: run() does not return while the operation is running, so the pointer
    // handed to the callbacks stays good.
    struct Call {
        ShareSoundPulse* owner;
        void* out;
    };

    void signal() { pa_threaded_mainloop_signal(_loop, 0); }

    // Starts an operation whose callback signals once, and waits for it.
    void run(const std::function<pa_operation*(pa_context*, void*)>& start, void* out)
    {
        Call call{this, out};
        pa_threaded_mainloop_lock(_loop);
        pa_operation* operation = start(_context, &call);
        if (!operation) {
            pa_threaded_mainloop_unlock(_loop);
            throw std::runtime_error(pa_strerror(pa_context_errno(_context)));
        }
        // Waiting gives up the lock so the loop thread can run the callbacks. State changes signal
        // as well, hence the check on each wake-up. A lost connection cancels the operation, which
        // also ends the wait and leaves `out` as the caller set it.
        while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(_loop);
        pa_operation_unref(operation);
        pa_threaded_mainloop_unlock(_loop);
    }
    // For changes answered with plain success or failure. `ok` starts at 0, so a cancelled
    // operation counts as refused too.
    void simple(const std::function<pa_operation*(pa_context*, void*)>& start)
    {
        int ok = 0;
        run(start, &ok);
        if (!ok)
            throw std::runtime_error("the sound server refused a change");
    }
    static void onSuccess(pa_context*, int success, void* d)
    {
        auto* self = static_cast<Call*>(d);
        *static_cast<int*>(self->out) = success;
        self->owner->signal();
    }
    // Wakes the constructor's wait for readiness, and later a run() whose connection drops.
    static void onState(pa_context*, void* data) { static_cast<ShareSoundPulse*>(data)->signal(); }

    // The thread stops first, so the context can be taken down without the lock; the context goes
    // before the loop whose API it uses. Must not be called with the lock held.
    void release()
    {
        if (_loop)
            pa_threaded_mainloop_stop(_loop);
        if (_context) {
            pa_context_disconnect(_context);
            pa_context_unref(_context);
            _context = nullptr;
        }
        if (_loop) {
            pa_threaded_mainloop_free(_loop);
            _loop = nullptr;
        }
    }

    pa_threaded_mainloop* _loop = nullptr;
    pa_context* _context = nullptr;
};

class PulseShareSoundRoute final : public ShareSoundRoute {
public:
    PulseShareSoundRoute(const QString& speaker, const std::function<void(const QString&)>& keepOwnOn)
    {
        // Tells apart several routes of one process: for process 4321 the first is
        // velk_share_4321_1, the second velk_share_4321_2.
        static std::atomic<int> serial{0};
        const QString own = QString::number(::getpid());
        _formerDefault = _pulse.defaultSink();
        _speaker = speaker.isEmpty() ? _formerDefault : speaker;
        _speakerIndex = _pulse.sinkIndex(_speaker);
        if (_speaker.isEmpty() || _speakerIndex == PA_INVALID_INDEX)
            throw std::runtime_error("no speaker to play the shared sound on");
        _name = QStringLiteral("velk_share_%1_%2").arg(own).arg(++serial);
        if (keepOwnOn)
            keepOwnOn(_speaker);
        try {
            _nullModule = _pulse.loadModule(
                "module-null-sink",
                QStringLiteral("sink_name=%1 sink_properties=device.description=Velk-screen-sound").arg(_name));
            _nullIndex = _pulse.sinkIndex(_name);
            // Its index is needed before any stream moves: the loopback's own playback sits on the
            // speaker as well, and sent to the private output it would feed itself instead of
            // being heard. Loading it first also means that moved streams already have a way to
            // the speaker.
            _loopModule = _pulse.loadModule(
                "module-loopback", QStringLiteral("source=%1.monitor sink=%2 latency_msec=40 source_dont_move=true "
                                                  "sink_dont_move=true")
                                       .arg(_name, _speaker));
            // Other programs' streams on the speaker move to the private output;
            // the call's own stay where they are.
            for (const auto& input : _pulse.inputs())
                if (input.sink == _speakerIndex && input.process != own && input.module != _loopModule)
                    _pulse.moveInput(input.index, _nullIndex);
            // With a speaker other than the default, only the streams already on it are rerouted
            // and the default output is left alone.
            if (_formerDefault == _speaker) {
                _pulse.setDefaultSink(_name);
                _defaultMoved = true;
                // Streams that never named a speaker follow the default, ours
                // too: they go back, and now stay. Nothing captures the
                // private output yet, so the moment between is not heard.
                for (const auto& input : _pulse.inputs())
                    if (input.sink == _nullIndex && input.process == own && input.module != _loopModule)
                        _pulse.moveInput(input.index, _speakerIndex);
            }
        } catch (...) {
            // No destructor follows a throwing constructor, so the modules and moves made so far
            // are taken back here.
            undo();
            throw;
        }
    }
    ~PulseShareSoundRoute() override { undo(); }

    QString source() const override
    {
        // A sink name of our own making: letters, digits and underscores.
        return QStringLiteral("pulsesrc device=%1.monitor").arg(_name);
    }
    QString speaker() const override { return _speaker; }

private:
    void undo()
    {
        try {
            // A default chosen elsewhere while the route was open is kept; only our own output is
            // replaced.
            if (_defaultMoved && _pulse.defaultSink() == _name)
                _pulse.setDefaultSink(_formerDefault);
            _defaultMoved = false;
            // Without an index there is no output of ours to empty. Otherwise everything on it
            // except the loopback goes to the speaker, including programs that started during the
            // share.
            if (_nullIndex != PA_INVALID_INDEX)
                for (const auto& input : _pulse.inputs())
                    if (input.sink == _nullIndex && input.module != _loopModule)
                        _pulse.moveInput(input.index, _speakerIndex);
        } catch (const std::exception&) {
            // Unloading the output below moves what is left to the default.
        }
        // The loopback reads the null output's monitor, so it goes first. Each failure is
        // swallowed on its own: one refused unload does not keep the other from being tried, and
        // the destructor must not throw.
        for (uint32_t* module : {&_loopModule, &_nullModule}) {
            if (*module == PA_INVALID_INDEX)
                continue;
            try {
                _pulse.unloadModule(*module);
            } catch (const std::exception&) {
            }
            *module = PA_INVALID_INDEX;
        }
        _nullIndex = PA_INVALID_INDEX;
    }

    ShareSoundPulse _pulse;
    QString _formerDefault, _speaker, _name;
    uint32_t _speakerIndex = PA_INVALID_INDEX, _nullIndex = PA_INVALID_INDEX;
    uint32_t _nullModule = PA_INVALID_INDEX, _loopModule = PA_INVALID_INDEX;
    bool _defaultMoved = false;
};

}  // namespace

std::unique_ptr<ShareSoundRoute> openShareSoundRoute(const QString& speaker,
                                                     const std::function<void(const QString&)>& keepOwnOn)
{
    return std::make_unique<PulseShareSoundRoute>(speaker, keepOwnOn);
}

}  // namespace kestu::platform
