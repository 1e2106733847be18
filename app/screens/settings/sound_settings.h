// The sound pages of the settings: "Sound & media" (devices, microphone
// sensitivity and test, noise suppression and voice dynamics, the keys,
// media and call switches) and the calls page (message sound, voice cues,
// bell groups); and the push-to-talk key section with its key dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

#include "app/calls/device_prefs.h"
#include "app/widgets/pressable.h"

class QLabel;
class QSlider;
class QVBoxLayout;

namespace kestu {

class MicTest;
class SwitchRow;
class ThemedDropdown;

// A titled slider with its value shown at the end of the title line.
class SoundSlider : public QWidget {
    Q_OBJECT
public:
    SoundSlider(const QString& title, int steps, int step, std::function<QString(int)> label,
                std::function<void(int)> onChanged, QWidget* parent = nullptr);
    QSlider* slider() const { return _slider; }
    QString valueText() const;
    void setStep(int step);
    // Called when the user lets go.
    std::function<void(int)> onReleased;

private:
    QSlider* _slider;
    QLabel* _value;
    std::function<QString(int)> _label;
};

// A key row: its label and the key's name ("Not set", the key, or "#" and the id).
class KeyRow : public Pressable {
    Q_OBJECT
public:
    KeyRow(const QString& label, std::int64_t key, std::function<void(std::int64_t)> onChosen,
           QWidget* parent = nullptr);
    QString keyText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _label;
    std::int64_t _key;
    std::function<void(std::int64_t)> _onChosen;
};

// "Press a key": closes with the key's id, with 0 for Backspace, without a
// result for Escape.
class PressAKey : public QDialog {
    Q_OBJECT
public:
    explicit PressAKey(QWidget* parent = nullptr);
    std::optional<std::int64_t> chosen() const { return _chosen; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<std::int64_t> _chosen;
};

// How a key row asks for a key; tests answer in place of the dialog.
std::function<std::optional<std::int64_t>(QWidget* parent)>& pressAKeyRunner();

class TalkKeysSection : public QWidget {
    Q_OBJECT
public:
    explicit TalkKeysSection(QWidget* parent = nullptr);
    void rebuild();
    QList<KeyRow*> keyRows() const;
    SwitchRow* pttRow() const { return _ptt; }

private:
    QVBoxLayout* _column;
    QWidget* _content = nullptr;
    SwitchRow* _ptt = nullptr;
};

class ChatsSettings : public QWidget {
    Q_OBJECT
public:
    // `devices`: shown at once instead of enumerating (scenes).
    explicit ChatsSettings(QWidget* parent = nullptr, std::optional<MediaDeviceList> devices = std::nullopt);
    ~ChatsSettings() override;

    MicTest& micTest() const { return *_test; }
    const MediaDeviceList& devices() const { return _devices; }
    // The parts, for tests.
    QList<ThemedDropdown*> deviceDropdowns() const;
    QWidget* testButton() const { return _testButton; }
    QString testButtonText() const;
    QString testCaption() const;
    SoundSlider* sensitivity() const { return _sensitivity; }
    SoundSlider* strength() const { return _strength; }
    SwitchRow* switchRow(const QString& title) const;
    void rebuildDevices();
    void rebuildSound();

    // Scenes: how the test button looks, in place of the test's own state.
    struct TestLook {
        bool starting = false, active = false, blocked = false, failed = false;
    };
    void showTestLook(TestLook look);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> enumerateDevices();
    void stopTestDuringCall();
    bool conversationLive() const;

    MicTest* _test;
    std::optional<TestLook> _look;
    MediaDeviceList _devices;
    QVBoxLayout* _devicesColumn = nullptr;
    QWidget* _devicesContent = nullptr;
    QVBoxLayout* _soundColumn = nullptr;
    QWidget* _soundContent = nullptr;
    QVBoxLayout* _switchColumn = nullptr;
    QWidget* _switchContent = nullptr;
    Pressable* _testButton = nullptr;
    QLabel* _testCaption = nullptr;
    SoundSlider* _sensitivity = nullptr;
    SoundSlider* _strength = nullptr;
};

class CallsSettings : public QWidget {
    Q_OBJECT
public:
    explicit CallsSettings(QWidget* parent = nullptr);
    SoundSlider* volume() const { return _volume; }
    SwitchRow* switchRow(const QString& title) const;
    void rebuild();

private:
    QVBoxLayout* _column;
    QWidget* _content = nullptr;
    SoundSlider* _volume = nullptr;
};

// Puts both pages on the settings home.
void registerSoundSettingsPages();

}  // namespace kestu
