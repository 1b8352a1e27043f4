#include "jobs/SheetRecord.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/Paths.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/FileSupport.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace kadrello;
using kadrello::test::readFile;

namespace {

// The segments a JPEG starts with, then a scan: what the parser walks. The
// picture data is not looked at.
const std::string kSoi("\xFF\xD8", 2);
const std::string kJfif("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
const std::string kQuant("\xFF\xDB\x00\x04\x00\x01", 6);
const std::string kScan("\xFF\xDA\x00\x04\x01\x02picture data\xFF\xD9", 20);

std::string comment(const std::string &text) {
    std::string segment("\xFF\xFE", 2);
    segment += static_cast<char>((text.size() + 2) >> 8);
    segment += static_cast<char>((text.size() + 2) & 0xFF);
    return segment + text;
}

SheetRecord sample() {
    SheetRecord r;
    r.video = "/srv/videos/trip/VID_0001.mp4";
    r.size = 123456789012ULL;
    r.modifiedSeconds = 1700000000;
    r.modifiedNanoseconds = 5;
    r.shape = "col=2 row=3 AIShow=1 AIColor=000000";
    r.band = SheetRecord::Band::Drawn;
    r.version = "0.1.0";
    return r;
}

int openReadWrite(const std::string &path) { return ::open(path.c_str(), O_RDWR | O_CLOEXEC); }

RecordWrite writeInto(const std::string &path, const SheetRecord &record) {
    const int fd = openReadWrite(path);
    EXPECT_GE(fd, 0) << path;
    const RecordWrite written = writeSheetRecord(fd, record);
    const int error = errno;
    ::close(fd);
    errno = error;
    return written;
}

}  // namespace

// A record goes into a sheet and comes back as it was, whatever the names
// hold; it sits after the JFIF header (which stays first), and everything
// else of the file is kept byte for byte.
TEST(SheetRecordTest, ARecordWrittenIntoASheetIsReadBack) {
    test::TempDir dir;
    std::vector<SheetRecord> records(6, sample());
    records[1].video = "/v/two\nlines %41 caf\xe9 \x7f\x01.mp4";
    records[1].shape = "TSColor=FFFFFF bgcolor=%";
    records[2].band = SheetRecord::Band::Failed;
    records[3].band = SheetRecord::Band::Off;
    records[3].shape = "";
    records[4].modifiedSeconds = -1;
    records[4].modifiedNanoseconds = 999999999;
    records[4].size = 0;
    records[5].video = "/" + std::string(4000, 'x');
    for (const bool withJfif : {true, false}) {
        const std::string head = kSoi + (withJfif ? kJfif : "");
        for (const SheetRecord &record : records) {
            SCOPED_TRACE(record.video.substr(0, 40));
            const std::string original = head + kQuant + kScan;
            const std::string sheet = dir.touch("sheet.jpg", original);
            ASSERT_EQ(writeInto(sheet, record), RecordWrite::Written);
            const std::string bytes = readFile(sheet);
            const RecordRead read = readSheetRecord(sheet);
            ASSERT_EQ(read.status, RecordStatus::Found);
            EXPECT_EQ(read.record, record);
            EXPECT_FALSE(read.cutShort);
            EXPECT_EQ(read.offset, head.size());
            EXPECT_EQ(bytes.substr(read.offset, read.length), recordSegment(record));
            EXPECT_EQ(bytes.substr(0, read.offset) + bytes.substr(read.offset + read.length),
                      original);
            // The same bytes parsed without the file.
            EXPECT_EQ(parseSheetRecord(bytes).record, record);
        }
    }
}

// Files without a record say nothing: not a JPEG, a JPEG without one, one
// with other comments and headers, and what is no file at all. A record is
// never written into what is not a JPEG.
TEST(SheetRecordTest, FilesWithoutARecordSayNothing) {
    test::TempDir dir;
    const std::string fifo = dir.path() + "/pipe.jpg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string exif = std::string(
                                 "\xFF\xE1\x00\x08"
                                 "Exif",
                                 8) +
                             std::string(2, '\0');
    struct Case {
        const char *what;
        std::string content;
    };
    const std::vector<Case> files = {
        {"an empty file", ""},
        {"text", "this is no JPEG"},
        {"a JPEG without a record", kSoi + kJfif + kQuant + kScan},
        {"a JPEG with a comment of its own", kSoi + kJfif + comment("made by hand") + kScan},
        {"a comment that starts like a record", kSoi + comment("Kadrello sheet") + kScan},
        {"Exif and fill bytes", kSoi + exif + "\xFF\xFF" + kQuant + kScan},
        {"a record after the picture data", kSoi + kScan + recordSegment(sample())},
        {"only the start marker", kSoi},
    };
    for (const Case &c : files) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.touch("f.jpg", c.content);
        EXPECT_EQ(readSheetRecord(path).status, RecordStatus::None);
        EXPECT_EQ(parseSheetRecord(c.content).status, RecordStatus::None);
    }
    for (const std::string &path : {dir.path() + "/missing.jpg", dir.path(), fifo})
        EXPECT_EQ(readSheetRecord(path).status, RecordStatus::None) << path;

    for (const std::string &content : {std::string(), std::string("this is no JPEG")}) {
        const std::string path = dir.touch("not.jpg", content);
        EXPECT_EQ(writeInto(path, sample()), RecordWrite::NotWritten);
        EXPECT_EQ(readFile(path), content);
    }
}

// A record that cannot be read whole is told apart from a missing one: its
// sheet is some video's, which one is not known.
TEST(SheetRecordTest, ARecordThatCannotBeReadIsCorrupt) {
    const std::string good = recordSegment(sample()).substr(4);
    const auto replaced = [&](const std::string &from, const std::string &to) {
        std::string text = good;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    struct Case {
        const char *what;
        std::string text;
    };
    const std::vector<Case> texts = {
        {"another format", replaced("record 1\n", "record 2\n")},
        {"no video", replaced("video=", "vidoe=")},
        {"a video that is no absolute path", replaced("video=/", "video=")},
        {"no band", replaced("band=drawn\n", "")},
        {"an unknown band", replaced("band=drawn", "band=half")},
        {"a size that is no number", replaced("size=123456789012", "size=12x")},
        {"a time without nanoseconds", replaced("1700000000.000000005", "1700000000")},
        {"a broken escape", replaced("/srv/", "/srv%G1/")},
        {"an escape cut short", replaced("0.1.0\n", "0.1.0%4\n")},
        {"a last line cut short", good.substr(0, good.size() - 1)},
        {"a line without '='", good + "garbage\n"},
    };
    for (const Case &c : texts) {
        SCOPED_TRACE(c.what);
        const RecordRead read = parseSheetRecord(kSoi + kJfif + comment(c.text) + kScan);
        EXPECT_EQ(read.status, RecordStatus::Corrupt);
        EXPECT_EQ(read.offset, kSoi.size() + kJfif.size());
    }
    // Names a later version may add are passed over.
    EXPECT_EQ(parseSheetRecord(kSoi + comment(good + "later=1\n") + kScan).status,
              RecordStatus::Found);
    // A file cut short inside its record.
    test::TempDir dir;
    const std::string whole = kSoi + kJfif + recordSegment(sample()) + kScan;
    const std::string cut = dir.touch("cut.jpg", whole.substr(0, kSoi.size() + kJfif.size() + 30));
    const RecordRead read = readSheetRecord(cut);
    EXPECT_EQ(read.status, RecordStatus::Corrupt);
    EXPECT_TRUE(read.cutShort);
}

// Where the file cannot grow (a full disk, the file size limit), the record
// is not written and the sheet is as it was, byte for byte.
TEST(SheetRecordTest, ASheetThatCannotGrowIsLeftAsItWas) {
    test::TempDir dir;
    const std::string original = kSoi + kJfif + kQuant + kScan + std::string(5000, 'p');
    const std::string sheet = dir.touch("sheet.jpg", original);
    RecordWrite written;
    int error = 0;
    {
        test::FileSizeLimit limit(original.size() + 10);
        ASSERT_TRUE(limit.ok());
        written = writeInto(sheet, sample());
        error = errno;
    }
    EXPECT_EQ(written, RecordWrite::NotWritten);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(readFile(sheet), original);
}

// A record names its video by path key, under any spelling; a copy of the
// library elsewhere (same name, size and time) is the same video; another
// file, or the same one changed since, is not.
TEST(SheetRecordTest, ARecordNamesItsVideoUnderAnySpellingAndWhenMoved) {
    test::TempDir dir;
    const std::string video = dir.touch("lib/trip/VID_0001.mp4", "video one");
    const auto record = recordOfVideo(video);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->video, pathKey(video));
    EXPECT_EQ(record->size, 9u);
    EXPECT_FALSE(record->version.empty());
    EXPECT_FALSE(recordOfVideo(dir.path() + "/missing.mp4"));

    const std::string moved = dir.path() + "/moved/trip/VID_0001.mp4";
    fs::create_directories(fs::path(moved).parent_path());
    fs::copy_file(video, moved);
    fs::last_write_time(moved, fs::last_write_time(video));
    const std::string renamed = dir.path() + "/moved/trip/VID_0002.mp4";
    fs::copy_file(moved, renamed);
    fs::last_write_time(renamed, fs::last_write_time(video));
    const std::string other = dir.touch("lib/other/VID_0001.mp4", "video two");

    EXPECT_TRUE(namesVideo(*record, video));
    EXPECT_TRUE(namesVideo(*record, dir.path() + "/lib/./trip//VID_0001.mp4"));
    EXPECT_TRUE(namesVideo(*record, dir.path() + "/lib/other/../trip/VID_0001.mp4"));
    EXPECT_TRUE(namesVideo(*record, moved));
    EXPECT_FALSE(namesVideo(*record, renamed));
    EXPECT_FALSE(namesVideo(*record, other));
    EXPECT_TRUE(namesVideoAsItIs(*record, video));

    // The same video changed since the record was made: still its video, no
    // longer as it is.
    fs::last_write_time(video, fs::last_write_time(video) + std::chrono::seconds(3));
    EXPECT_TRUE(namesVideo(*record, video));
    EXPECT_FALSE(namesVideoAsItIs(*record, video));
}

// Whose sheet is at a path, for a row of one video.
TEST(SheetRecordTest, TheOwnerOfASheetDecidesWhetherItMayBeReplaced) {
    test::TempDir dir;
    const std::string mine = dir.touch("v/a.mp4", "video a");
    const std::string theirs = dir.touch("v/b.mp4", "video b");
    const std::string sheet = dir.path() + "/v/snapshot.jpg";
    const auto recorded = [&](const std::string &video) {
        dir.touch("v/snapshot.jpg", kSoi + kJfif + kScan);
        EXPECT_EQ(writeInto(sheet, *recordOfVideo(video)), RecordWrite::Written);
    };
    EXPECT_EQ(sheetOwnerAt(sheet, mine).kind, SheetOwner::Kind::Free);  // nothing there
    dir.touch("v/snapshot.jpg", "a sheet made by hand");
    EXPECT_EQ(sheetOwnerAt(sheet, mine).kind, SheetOwner::Kind::Free);
    recorded(mine);
    EXPECT_EQ(sheetOwnerAt(sheet, mine).kind, SheetOwner::Kind::ThisVideo);
    EXPECT_TRUE(sheetOwnerAt(sheet, mine).replaceable());
    EXPECT_EQ(sheetOwnerAt(sheet, theirs).kind, SheetOwner::Kind::OtherVideo);
    EXPECT_EQ(sheetOwnerAt(sheet, theirs).record.video, pathKey(mine));
    EXPECT_FALSE(sheetOwnerAt(sheet, theirs).replaceable());
    dir.touch("v/snapshot.jpg", kSoi + comment("Kadrello sheet record 1\nvideo=") + kScan);
    EXPECT_EQ(sheetOwnerAt(sheet, mine).kind, SheetOwner::Kind::Unknown);
    EXPECT_FALSE(sheetOwnerAt(sheet, mine).replaceable());
}
