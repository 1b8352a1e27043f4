#pragma once
// Positioning the demuxer for a sample: at or near a time, at the key frame
// before a time, and at the key frame shown first at or after a time on
// demuxers that search by time stamps alone.

#include "engine/reader.h"

#include <cstdint>

namespace tavolix {

// True for a demuxer that finds times by searching the file for time stamps
// rather than in an index of key frames (MPEG-TS, MPEG-PS): it lands on
// whatever packet carries the time, and since it compares decoding times, a
// key picture that B-frames show later than it is decoded is passed over by
// a seek to a time just before it is shown.
bool searchesByTimeStamps(const AVFormatContext *format, const AVStream *stream);

// True for a demuxer whose clock may jump (recordings joined end to end or
// cut across a clock reset) and that reads its times from the file and seeks
// by bytes: MPEG-TS and MPEG-PS. Its clock is surveyed for jumps, and since
// its backward seeks land on any packet, key frames are read for from there.
// Raw streams, whose times are counted from where reading began, are not.
bool clockMayJump(const AVFormatContext *format);

// Positions the demuxer at or near `target` ticks: a seek to the key frame
// at or after the target, else (past the last key frame) to the key frame
// before it, else one by byte position estimated from the file size.
// `flags` is 0 or AVSEEK_FLAG_BACKWARD. Non-negative on success; `attempt`,
// when given, receives which way succeeded (1 to 3, 0 for none).
int seekNear(AVFormatContext *format, int streamIndex, std::int64_t target, int flags,
             const Timeline &timeline, int *attempt = nullptr);

// Positions the demuxer at the key frame at or before `target` ticks and
// flushes the context's decoder; the key packet is held for the next read,
// and packets before it that cannot be decoded without earlier pictures are
// passed over. With `lead` > 0 a landing on a key frame after the target
// (a demuxer that searches by time stamps) is sought again `lead`, then
// twice, four and eight times `lead` ticks earlier, and, where `earliest`
// is given and none of these found a key frame at or before the target (a
// group of pictures longer than the leads), from before `earliest`, the
// start of the video. Returns the key packet's time, or AV_NOPTS_VALUE when there is
// no such key frame or the demuxer cannot seek.
std::int64_t seekKeyBefore(ReadContext &context, std::int64_t target, std::int64_t lead = 0,
                           std::int64_t earliest = AV_NOPTS_VALUE);

// For demuxers that search by time stamps: seeks `lead` ticks before
// `target` (further back, twice each time, while it lands after that and
// not yet before `earliest`), flushes the context's decoder and reads on,
// without decoding, to the first key packet shown at or after the target,
// which is held for the next read. 1: held; 0: no key packet follows before
// the end of the input (or within a bounded number of packets); -1: the
// demuxer cannot seek.
int seekKeyAtOrAfter(ReadContext &context, std::int64_t target, std::int64_t lead,
                     std::int64_t earliest);

// The key frame shown last before `target` and not before `from`, for the
// seeking read of a sample whose key frame after it lies further off. With
// `scan` (demuxers that find times by searching the file, MPEG-TS and
// MPEG-PS, whose backward seeks land on any packet), the packets from `lead`
// ticks (more than a key picture's decoding comes before its showing)
// before `from` are read, without decoding, up to the target, unless the
// context's last read for the key packet after the target passed over them
// already, and the demuxer goes back to the last key packet among them by
// its byte position; otherwise a backward seek finds it in the demuxer's
// index. The key packet is held for the next read and the context's decoder
// flushed. Returns its time, or AV_NOPTS_VALUE when there is none in that
// stretch (nothing is held then).
std::int64_t seekKeyShownBefore(ReadContext &context, std::int64_t target, std::int64_t from,
                                bool scan, std::int64_t lead);

// Where the last seek of a sample put the demuxer: the key frame found from
// `from`, at or after it, or before it when there is none after it. What it
// tells without seeking again: a seek from a later target up to that key
// frame lands on it too, and no key frame lies between.
struct Landing {
    bool valid = false;
    std::int64_t from = 0;
    std::int64_t key = 0;
    bool before = false;

    // The landing of a seek from `target` that found the key frame at
    // `key` (`before`: the one before the target). Where the last landing
    // found the same key frame from an earlier target, no key frame lies
    // between that target and it either: it keeps the earlier start.
    Landing after(std::int64_t target, std::int64_t keyTicks, bool keyBefore) const;
    // Where a seek to `target` would land, known without seeking: within
    // the stretch before the key frame found, or past the last key frame.
    bool knows(std::int64_t target, Landing &landing) const;
    // True when no key frame lies in (after, upTo].
    bool noKeyBetween(std::int64_t after, std::int64_t upTo) const;
};

// The first cells tell whether seeking lands near its targets: a key frame
// `overshootSeconds` after the target (negative: before it) is near when it
// lies within a step, or up to 15 s on where steps are longer than 14 s.
bool landsNear(double overshootSeconds, std::int32_t step);

// Whether reading the whole video is cheap enough to take the place of
// seeking that lands far off: the cost of decoding a step's worth of video
// at a picture `displayWidth` wide, per cell and for the sheet.
bool readingThroughIsCheap(std::int32_t step, std::int32_t displayWidth, std::int64_t cells);

}  // namespace tavolix
