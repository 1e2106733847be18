// Local files attached to work items: one picked and uploaded, or one the
// caller already has uploaded after its size check and re-encoding; both
// report every problem themselves and give the stored attachment or none.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "kestu_media.pb.h"
#include "app/widgets/icons.h"

namespace kestu {

enum class WorkFileType { any, image, presentation };

// Whether a file of `mimeType` suits a caller asking for `type`.
bool workFileFits(WorkFileType type, const QString& mimeType);
// The name a file is sent under: its own name, never the local folders.
QString workFileName(const QString& path);
Icon workFileIcon(const QString& mimeType);

// Pictures up to this size are re-encoded before they are sent.
inline constexpr std::int64_t kWorkPictureEncodeMax = 33'554'432;

// Opens the file dialog for one file; none when cancelled, when the file does
// not suit `type` (said in a toast) or when the upload failed.
QCoro::Task<std::optional<Attachment>> pickAndUploadWorkFile(QWidget* context, WorkFileType type = WorkFileType::any);
QCoro::Task<std::optional<Attachment>> uploadPickedFile(QWidget* context, QString path);
// The video compressor uploadPickedFile asks (compressForUpload; tests put
// their own in its place).
std::function<QCoro::Task<std::optional<QString>>(QString)>& _workVideoCompressor();

// A row of attached files, wrapped onto more lines when narrow; takes no
// room when empty.
class WorkFileChips : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 6;
    static constexpr int kRunSpacing = 4;

    WorkFileChips(std::vector<Attachment> files, std::function<void(int)> onRemove, QWidget* parent = nullptr);
    void setFiles(std::vector<Attachment> files);
    const std::vector<Attachment>& files() const { return _files; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    int place(int width, bool move) const;

    std::vector<Attachment> _files;
    std::function<void(int)> _onRemove;
    std::vector<QWidget*> _chips;
};

}  // namespace kestu
