/*
 * Keeps a small text record inside a JPEG sheet's comment segment that says which video (path key,
 * size, modification time) and which settings made the sheet. recordText and recordSegment build
 * the segment. writeSheetRecord inserts it near the file's start by shifting everything after that
 * point. parseSheetRecord and readSheetRecord walk the header segments to find it again, and
 * sheetOwnerAt compares what they found with a video through namesVideo. All file access uses
 * pread, pwrite and ftruncate at explicit offsets, so the descriptor's file position is never
 * relied on.
 */
#include "jobs/SheetRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <utility>

#include "base/Paths.h"
#include "base/Text.h"

namespace kadrello {

namespace {

// The first line of a record's text; a record of another format version
// starts with the same words and another number.
constexpr std::string_view kMagic = "Kadrello sheet record ";
// Only this exact version text is accepted after kMagic. Any other number makes parseRecordText
// return nullopt, and the sheet is then read as Corrupt.
constexpr std::string_view kFormat = "1";

constexpr unsigned char kMarker = 0xFF;
constexpr unsigned char kStartOfImage = 0xD8;
constexpr unsigned char kEndOfImage = 0xD9;
constexpr unsigned char kStartOfScan = 0xDA;
constexpr unsigned char kComment = 0xFE;
constexpr unsigned char kApp0 = 0xE0;
// A JPEG segment's 16-bit length counts its own two length bytes, so the text may be at most two
// bytes short of the field's maximum.
constexpr std::size_t kMaxSegmentText = 65535 - 2;

unsigned char byteAt(std::string_view bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]);
}

std::size_t lengthAt(std::string_view bytes, std::size_t at) {
    // Reads the two bytes at `at` as a big-endian length. For example, 0x00 then 0x10 gives 16.
    // The caller must make sure two bytes are there.
    return (std::size_t{byteAt(bytes, at)} << 8) | byteAt(bytes, at + 1);
}

// A name's bytes as they can stand on one line of the record.
std::string escaped(std::string_view text) {
    // Control bytes, DEL and '%' become "%XX" in uppercase hex. For example, a newline becomes
    // "%0A" and '%' becomes "%25", so no value can break the line structure. All other bytes,
    // including UTF-8, pass through unchanged.
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || b == '%') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", b);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> unescaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A '%' needs two more characters. For "a%4", i is 1 and i+2 is 3, which is not below the
        // size of 3, so the text is rejected.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexDigitValue(text[i + 1]);
        const int low = hexDigitValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

template <typename T>
bool readNumber(std::string_view text, T &value) {
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The whole text must be the number. Empty text, trailing characters and a '-' for an unsigned
    // target all fail.
    return ec == std::errc() && ptr == end && !text.empty();
}

std::string_view bandName(SheetRecord::Band band) {
    switch (band) {
    case SheetRecord::Band::Drawn: return "drawn";
    case SheetRecord::Band::Failed: return "failed";
    case SheetRecord::Band::Off: break;
    }
    // Off, and any value outside the three names, is written as "off".
    return "off";
}

std::optional<SheetRecord::Band> bandNamed(std::string_view name) {
    for (const auto band :
         {SheetRecord::Band::Drawn, SheetRecord::Band::Failed, SheetRecord::Band::Off})
        if (bandName(band) == name) return band;
    return std::nullopt;
}

std::string recordText(const SheetRecord &r) {
    std::string text(kMagic);
    text.append(kFormat).append("\n");
    text += "video=" + escaped(r.video) + "\n";
    text += "size=" + std::to_string(r.size) + "\n";
    char modified[48];
    // Nanoseconds are zero-padded to nine digits, so 12 s and 5 ns become "12.000000005". The
    // parser requires exactly nine digits after the dot.
    std::snprintf(modified, sizeof modified, "%lld.%09lld",
                  static_cast<long long>(r.modifiedSeconds),
                  static_cast<long long>(r.modifiedNanoseconds));
    text += "modified=" + std::string(modified) + "\n";
    text += "shape=" + escaped(r.shape) + "\n";
    text += "band=" + std::string(bandName(r.band)) + "\n";
    // "version" is written but is optional when read back. Only video, size, modified, shape and
    // band must be present.
    text += "version=" + escaped(r.version) + "\n";
    return text;
}

// The record in a comment's text that starts with kMagic; nullopt when it
// cannot be read whole. Lines of names it does not know are passed over, so
// that a later version may add some.
std::optional<SheetRecord> parseRecordText(std::string_view text) {
    const std::size_t firstEnd = text.find('\n');
    // Only the version number after kMagic is checked here. The caller has already matched the
    // kMagic words themselves.
    if (firstEnd == std::string_view::npos ||
        text.substr(kMagic.size(), firstEnd - kMagic.size()) != kFormat)
        return std::nullopt;
    SheetRecord r;
    bool video = false, size = false, modified = false, shape = false, band = false;
    std::size_t start = firstEnd + 1;
    // Every line, the last one included, must end in '\n'. A later line with the same name
    // overwrites the earlier value.
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) return std::nullopt;  // a line cut short
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        const std::string_view name = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        if (name == "video") {
            auto path = unescaped(value);
            // A video path that is empty or does not start with '/' makes the whole record
            // unreadable.
            if (!path || path->empty() || path->front() != '/') return std::nullopt;
            r.video = std::move(*path);
            video = true;
        } else if (name == "size") {
            if (!readNumber(value, r.size)) return std::nullopt;
            size = true;
        } else if (name == "modified") {
            const std::size_t dot = value.find('.');
            if (dot == std::string_view::npos || value.size() - dot - 1 != 9 ||
                !readNumber(value.substr(0, dot), r.modifiedSeconds) ||
                !readNumber(value.substr(dot + 1), r.modifiedNanoseconds) ||
                r.modifiedNanoseconds < 0)
                return std::nullopt;
            modified = true;
        } else if (name == "shape") {
            auto settings = unescaped(value);
            if (!settings) return std::nullopt;
            r.shape = std::move(*settings);
            shape = true;
        } else if (name == "band") {
            const auto state = bandNamed(value);
            if (!state) return std::nullopt;
            r.band = *state;
            band = true;
        } else if (name == "version") {
            auto version = unescaped(value);
            if (!version) return std::nullopt;
            r.version = std::move(*version);
        }
    }
    if (!(video && size && modified && shape && band)) return std::nullopt;
    return r;
}

// Where the record goes: after the start marker and a JFIF header that
// directly follows it (which must stay first). npos when `head` does not
// start like a JPEG.
std::size_t recordPlace(std::string_view head) {
    // Anything that does not start with the start-of-image marker followed by another marker gets
    // no record.
    if (head.size() < 4 || byteAt(head, 0) != kMarker || byteAt(head, 1) != kStartOfImage ||
        byteAt(head, 2) != kMarker)
        return std::string_view::npos;
    // With no APP0 header first, the record goes directly after the two start bytes.
    if (byteAt(head, 3) != kApp0) return 2;
    if (head.size() < 6) return std::string_view::npos;
    const std::size_t length = lengthAt(head, 4);
    if (length < 2) return std::string_view::npos;
    // Past the APP0 segment. For example, a JFIF header with length 16 gives 4 + 16 = 20.
    return 4 + length;
}

bool readAllAt(int fd, std::string &buffer, off_t offset) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::pread(fd, buffer.data() + done, buffer.size() - done,
                                  offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            // At end of file the buffer is shrunk to what was read. Callers compare sizes to
            // detect a short file.
            buffer.resize(done);
            return true;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAllAt(int fd, std::string_view data, off_t offset) {
    while (!data.empty()) {
        const ssize_t n = ::pwrite(fd, data.data(), data.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // pwrite writing nothing sets no errno, so EIO is set to give callers a cause to
            // report.
            if (n == 0) errno = EIO;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
        offset += n;
    }
    return true;
}

bool truncateTo(int fd, std::size_t size) {
    while (::ftruncate(fd, static_cast<off_t>(size)) != 0)
        if (errno != EINTR) return false;
    return true;
}

}  // namespace

std::string recordSegment(const SheetRecord &record) {
    const std::string text = recordText(record);
    // An empty result means the record is too long for one segment. writeSheetRecord treats it as
    // NotWritten.
    if (text.size() > kMaxSegmentText) return {};
    std::string segment;
    segment += static_cast<char>(kMarker);
    segment += static_cast<char>(kComment);
    // The length field covers the text plus its own two bytes, in big-endian order. For example,
    // 150 bytes of text give 152, written as 0x00 0x98.
    segment += static_cast<char>((text.size() + 2) >> 8);
    segment += static_cast<char>((text.size() + 2) & 0xFF);
    return segment + text;
}

// Walks the segments from the start marker and stops at the first comment that begins with kMagic.
// It gives up at the start of scan data, at end of image, or at anything that is not a marker.
// cutShort tells the caller that more bytes might change the answer.
RecordRead parseSheetRecord(std::string_view head) {
    RecordRead read;
    if (head.size() < 2 || byteAt(head, 0) != kMarker || byteAt(head, 1) != kStartOfImage)
        return read;
    std::size_t at = 2;
    for (;;) {
        // A marker may be preceded by fill bytes (0xFF).
        if (at >= head.size()) {
            read.cutShort = true;
            return read;
        }
        if (byteAt(head, at) != kMarker) return read;  // not a segment: not ours to read
        while (at < head.size() && byteAt(head, at) == kMarker) ++at;
        if (at >= head.size()) {
            read.cutShort = true;
            return read;
        }
        const unsigned char marker = byteAt(head, at);
        // The segment's offset is taken from the last fill byte, the 0xFF directly before the
        // marker byte.
        const std::size_t segment = at - 1;
        ++at;
        if (marker == kStartOfScan || marker == kEndOfImage || marker == 0) return read;
        // Markers without a length: restart markers and TEM.
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;
        if (at + 2 > head.size()) {
            read.cutShort = true;
            return read;
        }
        const std::size_t length = lengthAt(head, at);
        if (length < 2) return read;
        const std::size_t textStart = at + 2;
        const std::size_t end = at + length;
        const bool whole = end <= head.size();
        if (marker == kComment) {
            const std::string_view text =
                head.substr(textStart, std::min(end, head.size()) - textStart);
            if (text.substr(0, kMagic.size()) == kMagic) {
                read.offset = segment;
                // The length runs from that 0xFF to the segment's end as its length field gives
                // it, even when `head` stops before that end.
                read.length = end - segment;
                std::optional<SheetRecord> record;
                // A record that runs past `head` is reported as Corrupt with cutShort set, so a
                // caller can retry with more bytes.
                if (whole) record = parseRecordText(text);
                read.status = record ? RecordStatus::Found : RecordStatus::Corrupt;
                if (record) read.record = std::move(*record);
                read.cutShort = !whole;
                return read;
            }
        }
        if (!whole) {
            read.cutShort = true;
            return read;
        }
        at = end;
    }
}

RecordRead readSheetRecord(const std::string &path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO. Anything that is not a regular file is
    // then passed over by the S_ISREG test. If the open fails, the result is a default RecordRead.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {};
    RecordRead read;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // The record lies near the start; the header segments of other
        // writers (Exif, ICC profiles) can be long, up to a bound.
        for (const std::size_t bytes : {std::size_t{8} << 10, std::size_t{1} << 20}) {
            std::string head(bytes, '\0');
            if (!readAllAt(fd, head, 0)) break;
            read = parseSheetRecord(head);
            // The 1 MiB retry happens only when 8 KiB was not enough and the file actually ran
            // past 8 KiB.
            if (!read.cutShort || head.size() < bytes) break;
        }
    }
    ::close(fd);
    return read;
}

RecordWrite writeSheetRecord(int fd, const SheetRecord &record) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd < 0) errno = EBADF;
        return RecordWrite::NotWritten;
    }
    // 64 bytes are enough for recordPlace, which needs at most the first six.
    std::string head(64, '\0');
    if (!readAllAt(fd, head, 0)) return RecordWrite::NotWritten;
    const std::size_t place = recordPlace(head);
    const std::string segment = recordSegment(record);
    const auto size = static_cast<std::size_t>(st.st_size);
    // errno 0 marks a refusal that is not a system error: the file is not a JPEG of this shape,
    // its header runs past the file's end, or the record is too long.
    if (place == std::string_view::npos || place > size || segment.empty()) {
        errno = 0;
        return RecordWrite::NotWritten;
    }
    std::string rest(size - place, '\0');
    if (!readAllAt(fd, rest, static_cast<off_t>(place)) || rest.size() != size - place)
        return RecordWrite::NotWritten;

    // What the file holds from `place` on afterwards: the segment, then the
    // rest. Its last part goes past the present end first: where there is
    // no room for it, nothing else has been touched.
    const std::string moved = segment + rest;
    // Example: a file of 1000 bytes with place 20 and a 100-byte segment gives `moved` 1080 bytes
    // and `within` 980. The last 100 bytes go to offset 1000 first, then the first 980 go to
    // offset 20.
    const std::size_t within = size - place;
    if (!writeAllAt(fd, std::string_view(moved).substr(within), static_cast<off_t>(size))) {
        const int error = errno;
        // The part written past the end goes again; the rest was not touched.
        const bool undone = truncateTo(fd, size);
        errno = error;
        // Spoiled means the file was lengthened but could not be cut back to its old size.
        return undone ? RecordWrite::NotWritten : RecordWrite::Spoiled;
    }
    if (writeAllAt(fd, std::string_view(moved).substr(0, within), static_cast<off_t>(place)))
        return RecordWrite::Written;
    const int error = errno;
    // Put back what was there, when the file takes it.
    const bool undone = writeAllAt(fd, rest, static_cast<off_t>(place)) && truncateTo(fd, size);
    errno = error;
    return undone ? RecordWrite::NotWritten : RecordWrite::Spoiled;
}

// Only the video's identity and the program version are filled in. shape and band stay at their
// defaults for the caller to set. stat follows symbolic links, so the size and time are the
// target's.
std::optional<SheetRecord> recordOfVideo(const std::string &videoPath) {
    struct stat st {};
    if (::stat(videoPath.c_str(), &st) != 0) return std::nullopt;
    SheetRecord record;
    record.video = pathKey(videoPath);
    record.size = static_cast<std::uint64_t>(st.st_size);
    record.modifiedSeconds = st.st_mtim.tv_sec;
    record.modifiedNanoseconds = st.st_mtim.tv_nsec;
    record.version = KADRELLO_VERSION;
    return record;
}

bool namesVideo(const SheetRecord &record, const std::string &videoPath) {
    // Matching path keys identify the video whatever its file now holds.
    if (record.video == pathKey(videoPath)) return true;
    if (fileNameOf(record.video) != fileNameOf(videoPath)) return false;
    // Under a different path, the same file name with the same size and modification time is taken
    // as the same video moved.
    const std::optional<SheetRecord> now = recordOfVideo(videoPath);
    return now && now->size == record.size && now->modifiedSeconds == record.modifiedSeconds &&
           now->modifiedNanoseconds == record.modifiedNanoseconds;
}

// Unlike namesVideo, this also requires the video at the path to still have the recorded size and
// time, even when the path key matches.
bool namesVideoAsItIs(const SheetRecord &record, const std::string &videoPath) {
    const std::optional<SheetRecord> now = recordOfVideo(videoPath);
    return now && namesVideo(record, videoPath) && now->size == record.size &&
           now->modifiedSeconds == record.modifiedSeconds &&
           now->modifiedNanoseconds == record.modifiedNanoseconds;
}

SheetOwner sheetOwnerAt(const std::string &sheetPath, const std::string &videoPath) {
    RecordRead read = readSheetRecord(sheetPath);
    SheetOwner owner;
    switch (read.status) {
    case RecordStatus::None: break;
    // A record whose start matched kMagic but could not be read whole leaves the owner Unknown,
    // and no record is kept.
    case RecordStatus::Corrupt: owner.kind = SheetOwner::Kind::Unknown; break;
    case RecordStatus::Found:
        owner.kind = namesVideo(read.record, videoPath) ? SheetOwner::Kind::ThisVideo
                                                        : SheetOwner::Kind::OtherVideo;
        owner.record = std::move(read.record);
        break;
    }
    return owner;
}

}  // namespace kadrello
