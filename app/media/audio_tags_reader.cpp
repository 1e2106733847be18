// The module that reads audio files' tags with TagLib (audio_tags_reader.h):
// the containers by their content, the words and the first picture of each
// kind of tag they carry.
#include <memory>
#include <stdexcept>

#include "app/media/audio_tags_reader.h"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

namespace kestu {

namespace {

using AudioTagsRead = AudioTagsFound;

// to8Bit(true) gives UTF-8, which fromStdString expects. Without the argument TagLib gives
// Latin-1, and text outside ASCII would be garbled.
QString audioTagsText(const TagLib::String& s) { return QString::fromStdString(s.to8Bit(true)).trimmed(); }

// Copies the bytes, so a picture outlives the TagLib file it came from.
QByteArray audioTagsBytes(const TagLib::ByteVector& v) { return QByteArray(v.data(), qsizetype(v.size())); }

// Keeps the first picture that has bytes. The order of the calls in audioTagsReadFile is therefore
// the order of preference, and an empty picture does not block a later one.
void audioTagsFirstPicture(AudioTagsRead& read, const QByteArray& bytes)
{
    if (!read.picture && !bytes.isEmpty())
        read.picture = bytes;
}

void audioTagsFromId3(AudioTagsRead& read, TagLib::ID3v2::Tag* tag)
{
    if (!tag)
        return;
    // The list holds pointers to the base frame class, so the cast picks out the frames TagLib
    // parsed as pictures and skips the rest.
    for (auto* frame : tag->frameList("APIC")) {
        if (auto* pic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame))
            audioTagsFirstPicture(read, audioTagsBytes(pic->picture()));
    }
}

void audioTagsFromXiph(AudioTagsRead& read, TagLib::Ogg::XiphComment* tag)
{
    if (!tag)
        return;
    for (auto* pic : tag->pictureList())
        audioTagsFirstPicture(read, audioTagsBytes(pic->data()));
}

void audioTagsFromApe(AudioTagsRead& read, TagLib::APE::Tag* tag)
{
    if (!tag)
        return;
    const auto& items = tag->itemListMap();
    // The front cover is tried first so that it wins over the back one. TagLib stores APE keys in
    // upper case, hence the spelling.
    for (const char* key : {"COVER ART (FRONT)", "COVER ART (BACK)"}) {
        const auto it = items.find(key);
        if (it == items.end() || it->second.type() != TagLib::APE::Item::Binary)
            continue;
        // "name\0bytes"
        const TagLib::ByteVector value = it->second.binaryData();
        // For "a.jpg", a zero byte and the image, zero is 5 and the image starts at 6. Without a
        // zero byte find gives -1 and the item is skipped.
        const int zero = value.find('\0');
        if (zero >= 0)
            audioTagsFirstPicture(read, audioTagsBytes(value.mid(unsigned(zero) + 1)));
    }
}

// The container by its content; none for anything else.
std::unique_ptr<TagLib::File> audioTagsOpen(TagLib::IOStream* stream, const QByteArray& head)
{
    // mid stops at the end of the data, so a head that is too short compares unequal and needs no
    // length check.
    auto at = [&](int offset, const char* magic) { return head.mid(offset, qsizetype(qstrlen(magic))) == magic; };
    const bool read = true;
    const auto style = TagLib::AudioProperties::Average;
    if (at(0, "fLaC"))
        return std::make_unique<TagLib::FLAC::File>(stream, TagLib::ID3v2::FrameFactory::instance(), read, style);
    // Ogg files of every codec start with the same four bytes, so the codec is told by its own
    // header mark, searched for within head.
    if (at(0, "OggS")) {
        if (head.indexOf("OpusHead") >= 0)
            return std::make_unique<TagLib::Ogg::Opus::File>(stream, read, style);
        if (head.indexOf("\x01vorbis") >= 0)
            return std::make_unique<TagLib::Ogg::Vorbis::File>(stream, read, style);
        if (head.indexOf("Speex   ") >= 0)
            return std::make_unique<TagLib::Ogg::Speex::File>(stream, read, style);
        // The literal is in two pieces because "F" is a hex digit and would otherwise be read as
        // part of the \x7f escape.
        if (head.indexOf("\x7f" "FLAC") >= 0)
            return std::make_unique<TagLib::Ogg::FLAC::File>(stream, read, style);
        return nullptr;
    }
    // The four bytes between the two marks hold the chunk size, so the form type stands at offset
    // 8. FORM files are laid out alike.
    if (at(0, "RIFF") && at(8, "WAVE"))
        return std::make_unique<TagLib::RIFF::WAV::File>(stream, read, style);
    if (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC")))
        return std::make_unique<TagLib::RIFF::AIFF::File>(stream, read, style);
    // An MP4 box begins with a four-byte size, which puts its type at offset 4.
    if (at(4, "ftyp"))
        return std::make_unique<TagLib::MP4::File>(stream, read, style);
    if (at(0, "MAC "))
        return std::make_unique<TagLib::APE::File>(stream, read, style);
    if (at(0, "wvpk"))
        return std::make_unique<TagLib::WavPack::File>(stream, read, style);
    // An MPEG audio frame starts with eleven set bits: 0xFF, then the top three bits of the next
    // byte. 0xFB passes, as 0xFB & 0xE0 is 0xE0. The casts matter because char may be signed. So
    // short a pattern is tried after all the longer marks.
    const bool frameSync = head.size() >= 2 && quint8(head[0]) == 0xFF && (quint8(head[1]) & 0xE0) == 0xE0;
    if (at(0, "ID3") || frameSync)
        return std::make_unique<TagLib::MPEG::File>(stream, TagLib::ID3v2::FrameFactory::instance(), read, style);
    return nullptr;
}

bool audioTagsReadFile(const QByteArray& bytes, AudioTagsRead& found)
{
    const QByteArray head = bytes.left(4096);
    TagLib::ByteVector data(bytes.constData(), unsigned(bytes.size()));
    // file reads through this stream, so the stream and its data are declared first and destroyed
    // last.
    TagLib::ByteVectorStream stream(data);
    const auto file = audioTagsOpen(&stream, head);
    if (!file || !file->isValid())
        return false;
    // Title and artist come through TagLib's common Tag interface; the casts to concrete types
    // below are mainly for the pictures, which differ by container.
    if (const TagLib::Tag* tag = file->tag()) {
        found.title = audioTagsText(tag->title());
        found.artist = audioTagsText(tag->artist());
    }
    // A length of zero or less counts as unknown and leaves durationMs empty.
    if (const auto* props = file->audioProperties(); props && props->lengthInMilliseconds() > 0)
        found.durationMs = props->lengthInMilliseconds();
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file.get())) {
        // An ID3v2 picture wins over one from an APE tag in the same file.
        audioTagsFromId3(found, mpeg->ID3v2Tag());
        audioTagsFromApe(found, mpeg->APETag());
    } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file.get())) {
        // FLAC's own picture blocks come first, then those in the Xiph comment, then ID3v2.
        for (auto* pic : flac->pictureList())
            audioTagsFirstPicture(found, audioTagsBytes(pic->data()));
        audioTagsFromXiph(found, flac->xiphComment());
        audioTagsFromId3(found, flac->ID3v2Tag());
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file.get())) {
        if (auto* tag = mp4->tag(); tag && tag->contains("covr")) {
            for (const auto& art : tag->item("covr").toCoverArtList())
                audioTagsFirstPicture(found, audioTagsBytes(art.data()));
        }
    } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file.get())) {
        audioTagsFromId3(found, wav->ID3v2Tag());
        // WAV keeps its words in an ID3 chunk or in the RIFF INFO list.
        if (const auto* info = wav->InfoTag()) {
            // Only a field still empty is filled, so words already found are not replaced by the
            // INFO list.
            if (found.title.isEmpty())
                found.title = audioTagsText(info->title());
            if (found.artist.isEmpty())
                found.artist = audioTagsText(info->artist());
        }
    } else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file.get())) {
        audioTagsFromId3(found, aiff->tag());
    } else if (auto* ape = dynamic_cast<TagLib::APE::File*>(file.get())) {
        audioTagsFromApe(found, ape->APETag());
    } else if (auto* wv = dynamic_cast<TagLib::WavPack::File*>(file.get())) {
        audioTagsFromApe(found, wv->APETag());
    } else if (auto* ogg = dynamic_cast<TagLib::Ogg::File*>(file.get())) {
        // One branch serves Opus, Vorbis, Speex and Ogg FLAC, which share the base class
        // Ogg::File. If the cast fails, audioTagsFromXiph receives null and does nothing.
        audioTagsFromXiph(found, dynamic_cast<TagLib::Ogg::XiphComment*>(ogg->tag()));
    }
    // True means that the container was recognised and valid, even if no words or picture were
    // found. audioTagsRead in audio_tags.cpp turns down a result with neither title nor picture.
    return true;
}

}  // namespace

}  // namespace kestu

// C linkage keeps the symbol name unmangled for a lookup by name, and the attribute exports it
// even where symbols are hidden by default. Qt and C++ types cross this boundary, so the module
// and the program must agree on their layout.
extern "C" __attribute__((visibility("default"))) bool kestu_read_audio_tags(const QByteArray& bytes,
                                                                              kestu::AudioTagsFound& found)
{
    // Standard exceptions end here as false. found may be partly filled by then;
    // audioTagsFromModule discards it on false.
    try {
        return kestu::audioTagsReadFile(bytes, found);
    } catch (const std::exception&) {
        return false;
    }
}
