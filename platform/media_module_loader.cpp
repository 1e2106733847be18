// The program's side of the media modules (media_modules.h): the functions
// of call_media.h, share_sound_route.h, media_devices.h and camera.h, each
// opening its module on first use and calling the module's own. A module that cannot be opened
// makes its feature fail the way it fails without GStreamer or a sound
// server, with the reason in the text; the program starts without it.
#include <limits>
#include <stdexcept>

#include "platform/lazy_library.h"
#include "platform/media_modules.h"

namespace kestu::platform {

namespace {

// One shared module and the table of functions it hands over. The library's path is worked out at
// construction; the entry function is looked up by the first get().
template <typename Table>
struct MediaModule {
    // `entryName` is kept as a pointer, not copied, so it must live as long as this object; the
    // callers below pass literals.
    MediaModule(const char* fileName, const char* entryName)
        : library(programModulePaths(fileName))
        , entry(entryName)
    {
    }

    LazyLibrary library;
    const char* entry;
    const Table* table = nullptr;
    std::once_flag found;

    const Table* get()
    {
        // The lookup runs once even when several threads ask together. A failure is remembered as
        // well: `table` stays null and later calls do not try again.
        std::call_once(found, [this] {
            using Entry = const Table* (*)();
            if (auto address = reinterpret_cast<Entry>(library.symbol(entry)))
                table = address();
        });
        return table;
    }
    // Meaningful only after get() has returned null. When the library reports no error, the entry
    // name is given instead, as in "kestu_call_media_module is missing".
    std::string why()
    {
        const std::string error = library.error();
        return error.empty() ? std::string(entry) + " is missing" : error;
    }
};

// Never destroyed: a module may still be in use while the program ends.
MediaModule<CallMediaModule>& callMediaModule()
{
    static auto* module = new MediaModule<CallMediaModule>("libkestu_call_media.so", "kestu_call_media_module");
    return *module;
}

MediaModule<MediaDevicesModule>& mediaDevicesModule()
{
    static auto* module = new MediaModule<MediaDevicesModule>("libkestu_media_devices.so", "kestu_media_devices_module");
    return *module;
}

// The engine of a machine without the calls' module: every capture and
// connection fails with the reason, as the GStreamer engine fails without
// GStreamer.
class MissingRtcEngine final : public RtcEngine {
public:
    // The reason is fixed at construction and repeated by every failing call.
    explicit MissingRtcEngine(std::string reason)
        : _reason("GStreamer: the call module could not be loaded: " + std::move(reason))
    {
    }
    std::shared_ptr<RtcLocalTrack> openMicrophone(const RtcAudioCapture&) override { throw RtcError(_reason); }
    std::shared_ptr<RtcLocalTrack> openAudioSource(const QString&) override { throw RtcError(_reason); }
    std::unique_ptr<RtcPeer> createPeer(const RtcConfig&) override { throw RtcError(_reason); }
    std::shared_ptr<RtcLocalTrack> openCamera(const RtcVideoCapture&) override { throw RtcError(_reason); }
    std::shared_ptr<RtcLocalTrack> openScreen(const RtcScreenCapture&) override { throw RtcError(_reason); }
    QStringList videoCodecs() const override { return {}; }

private:
    std::string _reason;
};

// Put together when a call fails. Its callers run only after mediaDevicesModule().get() has
// returned null, so why() has a failure to describe.
std::string devicesFailure()
{
    return "the device module could not be loaded: " + mediaDevicesModule().why();
}

// Stands in for the real source so that callers get an object in any case: only enumerate()
// throws, while the default is reported as none and the change callback is dropped, as no change
// will come.
class MissingDeviceSource final : public MediaDeviceSource {
public:
    std::vector<MediaDeviceInfo> enumerate() override { throw std::runtime_error(devicesFailure()); }
    std::optional<QString> defaultEndpoint(bool) override { return std::nullopt; }
    void setDeviceChangeCallback(std::function<void()>) override {}
};

// Lists no microphones and throws from start(); stop() does nothing, so callers may clean up as
// usual.
class MissingSoundMeter final : public SoundMeter {
public:
    std::vector<std::pair<QString, QString>> inputs() override { return {}; }
    void start(const QString&, int, std::function<void(double)>) override
    {
        throw std::runtime_error(devicesFailure());
    }
    void stop() override {}
};

class MissingCameraSystem final : public CameraSystem {
public:
    QList<CameraInfo> cameras() override { return {}; }
    QCoro::Task<std::unique_ptr<CameraController>> open(CameraInfo, CameraPreset, bool) override
    {
        // The co_return after the throw is never reached, but it makes this function a coroutine.
        // The error therefore travels in the task and appears when the caller awaits it, not at
        // the call itself.
        throw std::runtime_error(devicesFailure());
        co_return std::unique_ptr<CameraController>();
    }
};

// Holds the system given to setCameraSystem(), null until then. Being a local static, it is built
// on first use and does not depend on the order in which files are initialised.
std::unique_ptr<CameraSystem>& cameraSystemOverride()
{
    static std::unique_ptr<CameraSystem> system;
    return system;
}

}  // namespace

// Never returns null and does not throw for a missing module: the failure shows up when the engine
// is asked for a track or a peer.
std::unique_ptr<RtcEngine> makeGstRtcEngine(RtcMediaSettings settings)
{
    if (const CallMediaModule* module = callMediaModule().get())
        return module->makeEngine(std::move(settings));
    return std::make_unique<MissingRtcEngine>(callMediaModule().why());
}

// Asking this opens the call module if nothing has done so yet; without the module the answer is
// false.
bool rtcCaptureAvailable()
{
    const CallMediaModule* module = callMediaModule().get();
    return module && module->captureAvailable();
}

// False also when the module is missing; the factory is then dropped, not kept for later.
bool setCapturePostProcessor(RtcCapturePostProcessor factory)
{
    const CallMediaModule* module = callMediaModule().get();
    return module && module->setPostProcessor(std::move(factory));
}

// An empty name means here that the module could not be opened.
QString rtcDirectionName(std::optional<RtcDirection> direction)
{
    const CallMediaModule* module = callMediaModule().get();
    return module ? module->directionName(direction) : QString();
}

QString rtcPeerStateName(RtcPeerState state)
{
    const CallMediaModule* module = callMediaModule().get();
    return module ? module->peerStateName(state) : QString();
}

std::unique_ptr<ShareSoundRoute> openShareSoundRoute(const QString& speaker,
                                                     const std::function<void(const QString&)>& keepOwnOn)
{
    if (const CallMediaModule* module = callMediaModule().get())
        return module->openShareSoundRoute(speaker, keepOwnOn);
    throw std::runtime_error("the call module could not be loaded: " + callMediaModule().why());
}

std::unique_ptr<MediaDeviceSource> makeQtMediaDeviceSource()
{
    if (const MediaDevicesModule* module = mediaDevicesModule().get())
        return module->makeDeviceSource();
    return std::make_unique<MissingDeviceSource>();
}

std::unique_ptr<SoundMeter> makeQtSoundMeter()
{
    if (const MediaDevicesModule* module = mediaDevicesModule().get())
        return module->makeSoundMeter();
    return std::make_unique<MissingSoundMeter>();
}

// Empty without the module, which callers see just as they see an id that names no v4l2 device.
QString v4l2DeviceOf(const QString& cameraId)
{
    const MediaDevicesModule* module = mediaDevicesModule().get();
    return module ? module->v4l2DeviceOf(cameraId) : QString();
}

// Without the module every block reads as silence, so the result alone does not tell the two
// apart.
double soundLevelDbfs(const qint16* samples, int count)
{
    const MediaDevicesModule* module = mediaDevicesModule().get();
    return module ? module->soundLevelDbfs(samples, count) : -std::numeric_limits<double>::infinity();
}

std::unique_ptr<SoundEffect> makeQtSoundEffect()
{
    if (const MediaDevicesModule* module = mediaDevicesModule().get())
        return module->makeSoundEffect();
    throw std::runtime_error(devicesFailure());
}

// Callers must check for null: this is the one factory here that reports a missing module that
// way.
std::unique_ptr<MicrophoneCapture> makeQtMicrophoneCapture()
{
    if (const MediaDevicesModule* module = mediaDevicesModule().get())
        return module->makeMicrophoneCapture();
    return nullptr;
}

// A system set by setCameraSystem() comes first, and then the device module is not opened at all.
// The caller gets a reference and owns nothing.
CameraSystem& cameraSystem()
{
    if (cameraSystemOverride())
        return *cameraSystemOverride();
    if (const MediaDevicesModule* module = mediaDevicesModule().get())
        return module->cameraSystem();
    static MissingCameraSystem missing;
    return missing;
}

// Passing null goes back to the module's cameras. The previous override is destroyed here, so
// references to it from cameraSystem() must no longer be in use.
void setCameraSystem(std::unique_ptr<CameraSystem> system) { cameraSystemOverride() = std::move(system); }

}  // namespace kestu::platform
