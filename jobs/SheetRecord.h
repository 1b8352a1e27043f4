#pragma once
// Where a sheet came from, kept in the sheet itself: a JPEG comment segment
// right after the start of the file (and after its JFIF header) that names
// the video (its path key, size and modification time), the settings that
// shaped the sheet, whether the information band is in it, and the program
// version that made it. Image viewers skip comment segments.
//
// The record decides whether a sheet on disk may be replaced: only by a sheet
// of the same video, and a complete sheet never by one without its band.
// A sheet without a record (made by an older version, or by hand) says
// nothing and is treated as before.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kadrello {

struct SheetRecord {
    enum class Band {
        Drawn,   // the information band is in the sheet
        Failed,  // asked for, but the sheet is without it (or with an empty one)
        Off,     // not asked for
    };

    std::string video;  // pathKey of the video
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::string shape;  // the settings that shaped the sheet (shapeText)
    Band band = Band::Off;
    std::string version;  // of the program that made the sheet

    // True when the sheet is all its settings asked for.
    bool complete() const { return band != Band::Failed; }
    bool operator==(const SheetRecord &) const = default;
};

// The comment segment holding `record`: marker, length and text. Bytes of
// the video's name that are control characters or '%' are written as %HH.
// Empty when the text does not fit in one segment (65533 bytes).
std::string recordSegment(const SheetRecord &record);

enum class RecordStatus {
    None,     // no record: not a JPEG, or a JPEG without one
    Found,    // the record was read
    Corrupt,  // a record is there but cannot be read whole
};

struct RecordRead {
    RecordStatus status = RecordStatus::None;
    SheetRecord record;  // for Found
    // Where the record's segment lies in the bytes read (Found or Corrupt).
    std::size_t offset = 0;
    std::size_t length = 0;
    // The segments ran past the end of the bytes given before the picture
    // data began: more of the file may hold a record.
    bool cutShort = false;
};

// The record among the segments before the picture data of the JPEG bytes
// `head` (the beginning of a file; it need not be whole).
RecordRead parseSheetRecord(std::string_view head);

// The record of the file at `path`, reading only the segments before its
// picture data. None for a missing file, one that is not a regular file, and
// one that is not a JPEG.
RecordRead readSheetRecord(const std::string &path);

enum class RecordWrite {
    Written,
    NotWritten,  // the file is as it was: not a JPEG, or no room (errno says why)
    Spoiled,     // a write failed half-way and could not be undone (errno says why)
};

// Puts `record` into the JPEG file open for reading and writing at `fd`,
// after its start marker and JFIF header, moving the rest of the file back.
// The file is first made longer by the record's size, so that a full disk or
// the file size limit stops it before anything of the file has changed.
RecordWrite writeSheetRecord(int fd, const SheetRecord &record);

// The record of the video at `videoPath` as it is now (path key, size,
// modification time, this program's version), for a sheet about to be made;
// nullopt when the video cannot be looked at.
std::optional<SheetRecord> recordOfVideo(const std::string &videoPath);

// True when `record` names the video at `videoPath`: the same path key, or
// the same file name, size and modification time (a library moved or copied
// elsewhere with its times).
bool namesVideo(const SheetRecord &record, const std::string &videoPath);

// True when `record` names the video at `videoPath` as it is now: as
// namesVideo, and with the size and modification time the video has now.
bool namesVideoAsItIs(const SheetRecord &record, const std::string &videoPath);

// Whose sheet lies at a sheet path, for a row of the video at `videoPath`.
struct SheetOwner {
    enum class Kind {
        Free,        // nothing there, or a file without a record: replaced as before
        ThisVideo,   // a sheet of this video (`record`)
        OtherVideo,  // a sheet of another video (`record`): never replaced
        Unknown,     // a record that cannot be read: never replaced
    };
    Kind kind = Kind::Free;
    SheetRecord record;

    // True when a sheet of this video may take the place.
    bool replaceable() const { return kind == Kind::Free || kind == Kind::ThisVideo; }
};

SheetOwner sheetOwnerAt(const std::string &sheetPath, const std::string &videoPath);

}  // namespace kadrello
