/*
 * Keeps the composed post's files, text and layout in plain lists and strings; a method that
 * alters them emits changed() last, so a listener already reads the new state.
 */
#include "app/studio/post_draft.h"

namespace kestu {

PostDraft::PostDraft(QObject* parent)
    : QObject(parent)
{
}

bool PostDraft::isEmpty() const
{
    return _media.isEmpty() && _audio.isEmpty() && _documents.isEmpty() && _text.trimmed().isEmpty();
}

void PostDraft::add(const QStringList& files)
{
    for (const QString& file : files) {
        // Checked before each file: with 14 media held and three files given, the first is
        // appended and the other two are dropped.
        if (_media.size() >= kMaxMedia)
            break;
        _media.append(file);
    }
    emit changed();
}

void PostDraft::addAudio(const QString& file)
{
    _audio.append(file);
    emit changed();
}

void PostDraft::addDocument(const QString& file)
{
    _documents.append(file);
    emit changed();
}

void PostDraft::removeAt(int index)
{
    if (index < 0 || index >= _media.size())
        return;
    _media.removeAt(index);
    emit changed();
}

void PostDraft::removeAudioAt(int index)
{
    if (index < 0 || index >= _audio.size())
        return;
    _audio.removeAt(index);
    emit changed();
}

void PostDraft::removeDocument(const QString& file)
{
    // Takes out the first equal path; a document added twice stays listed once.
    if (!_documents.removeOne(file))
        return;
    emit changed();
}

void PostDraft::move(int from, int to)
{
    const int count = int(_media.size());
    if (from < 0 || from >= count || to < 0 || to >= count || from == to)
        return;
    // Taking out first shifts the later files down by one. With a, b, c, move(0, 2) leaves b, c
    // and inserts at 2, the end, which gives b, c, a.
    const QString file = _media.takeAt(from);
    _media.insert(to, file);
    emit changed();
}

void PostDraft::cycleLayout()
{
    if (_layout == QLatin1String("carousel"))
        _layout = QStringLiteral("mosaic");
    else if (_layout == QLatin1String("mosaic"))
        _layout = QStringLiteral("film");
    else
        _layout = QStringLiteral("carousel");
    emit changed();
}

void PostDraft::selectMosaicTemplate(int index)
{
    _mosaicTemplate = index;
    emit changed();
}

void PostDraft::setText(const QString& text)
{
    _text = text;
    emit changed();
}

void PostDraft::setLayout(const QString& layout)
{
    _layout = layout;
    emit changed();
}

}  // namespace kestu
