// What the running build reports about itself, in fixed English sections to
// read and copy; the log's tail to the clipboard; and, for staff, an upload
// of the redacted diagnostic report whose number the server assigns.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

class QScrollArea;

namespace kestu {

class Pressable;
struct PushDiagnostics;

struct DiagnosticSection {
    QString title;
    QList<std::pair<QString, QString>> rows;
};

// The report number in an upload's answer: only a 201 whose body is a whole
// number of at least 1.
std::optional<std::int64_t> diagnosticReportNumber(int status, const QByteArray& body);

class DiagnosticsScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr std::int64_t kUploadLimitMs = 120'000;

    explicit DiagnosticsScreen(QWidget* parent = nullptr);
    ~DiagnosticsScreen() override;

    QList<DiagnosticSection> sections() const;
    QString asText() const;
    void copy();
    void copyLog(int lines = 150);
    void sendLog();

    bool loading() const { return _loading; }
    bool sending() const { return _sending; }
    std::optional<std::int64_t> reportNumber() const { return _report; }
    Pressable* sendButton() const { return _send; }
    Pressable* copyReportButton() const { return _copyReport; }

    // Tests: where the report comes from (the log's redacted report by default).
    using ReportSource = std::function<QCoro::Task<QByteArray>(QString token)>;
    static void setReportSource(ReportSource source);

private:
    QCoro::Task<void> load();
    QCoro::Task<void> copyLogNow(int lines);
    QCoro::Task<void> sendNow(QString token);
    void rebuild();

    QScrollArea* _scroll;
    std::optional<bool> _pushRead;
    bool _loading = true;
    bool _sending = false;
    std::optional<std::int64_t> _report;
    Pressable* _send = nullptr;
    Pressable* _copyReport = nullptr;
};

}  // namespace kestu
