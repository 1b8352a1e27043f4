// The sampling loop: one sample after another, each taken by seeking to a
// key frame (or decoding forward to the exact picture), or, once seeking
// proves imprecise, by reading on from the start; a blank picture is tried
// again a little later.

// The result codes only: this source sees the namespace `tavolix`.
#define TAVOLIX_CODES_ONLY

#include "engine/run.h"

#include "engine/blank.h"
#include "engine/tavolix.h"

#include <algorithm>
#include <limits>
#include <system_error>

namespace tavolix {
namespace {

// What an exact picture may cost: the pictures to decode from where decoding
// can start times their size in pixels. Measured where this was set: 1080p
// H.264 decodes at about 2.2 ms a picture on one core (1.1 ns a pixel), and
// a key-frame cell (seek, one picture, scaling) costs about 15 ms. 2500
// pictures at 1080p, 100 s of 25 fps video or about 5.5 s of one core (some
// 3 s with frame threads on two), cover a group of pictures of any common
// encoder setting many times over, and each cell of the default 2 x 3 sheet
// of a ten-minute 1080p video with a single key frame (85 s apart, 44 s for
// the sheet on a busy two-core machine); beyond it a cell is left out rather
// than make one sheet take minutes.
constexpr double kExactPixelBudget = 2500.0 * 1920.0 * 1080.0;
// An exact picture decoded with frame threads where it costs more than this
// (pictures times pixels): about what opening a frame-threaded decoder costs
// (150 ms where 1080p pictures take 2.2 ms, half of that with two threads).
constexpr double kFrameThreadPixels = 150.0 * 1920.0 * 1080.0;

// The work of one call is bounded whatever the file says of itself. Exact
// pictures: this many cells' budgets for the whole sheet, which covers the
// longest sheet the budget was set for (each cell of a ten-minute 1080p
// video with a single key frame, decoded on from cell to cell: 15000
// pictures) and bounds the rest to some 45 s of one core. Blank pictures
// tried again: this many a cell on average, what the blank rule allows at a
// step of 200 s (19), so that sheets of long stretches of black give up
// after some 20 seeks a cell instead of one every 10 s of the step.
constexpr double kExactCallBudgets = 8.0;
constexpr std::int64_t kBlankTriesPerCell = 20;

}  // namespace

std::int32_t SheetRun::sample() {
    SheetComposer composer(m_options, m_layout, m_timeline, m_sheet, m_cellTable);
    composer.recordClocks(m_report != nullptr ? &m_cellClocks : nullptr);
    m_startTicks = m_timeline.ticks(m_timeline.startOffset);
    m_endTicks = m_timeline.ticks(m_timeline.startOffset + m_timeline.duration);
    // Sample times lie the exact step apart, so that the last reaches the end.
    m_stepTicks = m_timeline.realTicks(m_layout.stepSeconds);
    m_plannedCells = static_cast<std::int64_t>(m_layout.columns) * m_layout.rows;
    m_firstSample =
        m_timeline.ticks(m_layout.stepSeconds + m_timeline.startOffset + m_options.skipBegin);
    m_seekMode = true;
    m_exactCells = 0;
    startPrefetch();
    for (;;) {  // once more from the set-up when seeking is given up
        SampleCursor cursor = startCursor();
        Take take = Take::Picture;
        while (cursor.cellIndex < cursor.cellCount && !cursor.noLaterPicture) {
            const std::int64_t target = targetOf(cursor);
            const AVFrame *picture = nullptr;
            bool exact = false;  // the picture was decoded forward to the target
            std::int32_t rc = TAVOLIX_OK;
            if (cursor.lastTicks > target && cursor.retries == 0) {
                take = Take::Nothing;  // the last picture lies past this sample already
            } else if (target > m_endTicks) {
                take = Take::End;
            } else if (m_seekMode) {
                take = seekCell(cursor, target, picture, exact, rc);
            } else {
                take = readFromStart(cursor, target, picture, rc);
            }
            if (take == Take::Picture) {
                take = acceptOrRetry(cursor, composer, picture, rc);
                if (take == Take::Picture) {
                    m_exactCells += exact ? 1 : 0;
                } else if (take == Take::Again) {
                    continue;
                } else if (take == Take::Nothing && cursor.cellIndex == 0 && !m_introSought) {
                    // The first sample blank all the way to the next one.
                    m_introSought = true;
                    if (startAfterIntro(cursor, composer, rc)) {
                        continue;
                    }
                    if (rc != TAVOLIX_OK) {
                        return rc;
                    }
                }
            }
            if (take == Take::Failed) {
                return rc;
            }
            if (take == Take::End || take == Take::Restart) {
                break;
            }
            if (take == Take::Nothing) {
                --cursor.cellCount;  // the next sample goes into the same cell
            }
            nextSample(cursor);
        }
        if (take != Take::Restart) {
            return finish(composer, cursor, !m_seekMode, m_exactCells);
        }
        // Reading from the start again, with the forward decoder opened for
        // it: cells of the seeking pass must not outlive it where the new
        // pass places fewer.
        if (const std::int32_t rc = restartFromTheStart(); rc != TAVOLIX_OK) {
            return rc;
        }
        m_forward.keyInterval = 0;
        m_exactCells = 0;
        startPrefetch();
        composer.clearSheet();
        std::fill(m_cellTable.begin(), m_cellTable.end(), 0);
    }
}

SampleCursor SheetRun::startCursor() const {
    SampleCursor cursor;
    cursor.baseTicks = m_firstSample;
    cursor.cellCount = m_plannedCells;
    return cursor;
}

// A first sample left out because every picture tried up to the next sample
// was blank: the pictures begin later (a black intro, a long fade). They are
// looked for on from the last picture tried, key frame by key frame while
// seeking (picture by picture, some way apart, while reading from the
// start), within the bound of blank pictures tried. The first that is not
// blank becomes the first cell and the other samples are spread evenly from
// it to the end, so that the cells share out the part that has pictures
// instead of the samples in the intro all falling on its first picture, or
// being left out. False when there is no such picture, or the rest would
// space the cells less than a second apart (`rc` tells a failure).
bool SheetRun::startAfterIntro(SampleCursor &cursor, SheetComposer &composer, std::int32_t &rc) {
    const std::int64_t stride =
        std::max<std::int64_t>(m_timeline.ticks(1.0), static_cast<std::int64_t>(m_stepTicks / 8));
    const std::int64_t budget = kBlankTriesPerCell * m_plannedCells;
    std::int64_t from = cursor.current + 1;
    std::int64_t found = kNoTicks;
    while (from <= m_endTicks && m_blankTries <= budget) {
        const AVFrame *picture = nullptr;
        std::int64_t ticks = 0;
        Take take = Take::Picture;
        if (m_seekMode) {
            take = keyRead(from, ticks, rc);
            picture = m_picture.get();
        } else {
            SampleCursor reading;
            take = readFromStart(reading, from, picture, rc);
            ticks = reading.current;
        }
        if (take != Take::Picture) {
            return false;
        }
        if (rc = convertTaken(picture); rc != TAVOLIX_OK) {
            return false;
        }
        if (!isBlankPicture(m_rgbBuffer.get(), m_layout.cellWidth, m_layout.cellHeight,
                            m_options.blankThreshold, m_options.detailStrength)) {
            found = ticks;
            break;
        }
        ++m_blankTries;
        from = std::max(from + stride, ticks + 1);
    }
    if (found == kNoTicks) {
        return false;
    }
    const double step =
        static_cast<double>(m_endTicks - found) / static_cast<double>(m_plannedCells);
    if (m_timeline.seconds(static_cast<std::int64_t>(step)) < 1.0) {
        return false;
    }
    if (rc = composer.placeCell(m_rgbBuffer.get(), found, 0); rc != TAVOLIX_OK) {
        return false;
    }
    m_stepTicks = step;
    m_layout.stepSeconds = m_timeline.seconds(static_cast<std::int64_t>(step));
    m_layout.step = static_cast<std::int32_t>(m_layout.stepSeconds);
    m_firstSample = found;
    m_introTicks = found - m_startTicks;
    cursor = startCursor();
    cursor.cellIndex = 1;
    cursor.current = found;
    nextSample(cursor);
    return true;
}

// The sample time, after the last picture tried.
std::int64_t SheetRun::targetOf(SampleCursor &cursor) const {
    std::int64_t target = std::max(cursor.baseTicks + cursor.offsetTicks, m_startTicks);
    if (cursor.lastTicks > target && cursor.retries == 0) {
        return target;
    }
    if (target <= cursor.prevTicks) {
        target = cursor.prevTicks + 1;
    }
    return target;
}

// The seeking read of a key frame, its result told once: Picture with the
// key frame in m_picture, End at the end of the input, Failed with `rc`.
Take SheetRun::keyRead(std::int64_t target, std::int64_t &ticks, std::int32_t &rc) {
    m_forwardLive = false;
    if (m_forward.holding) {
        av_packet_unref(m_forward.packet);
        m_forward.holding = false;
    }
    int attempt = 0;
    int found = 0;
    if (m_searchesByTime) {
        const std::int64_t lead = m_timeline.ticks(kSearchLeadSeconds);
        const std::int64_t earliest = m_timeline.ticks(m_timeline.startOffset);
        found = seekKeyAtOrAfter(m_read, target, lead, earliest);
        attempt = found > 0 ? 1 : 0;
        if (found == 0) {
            // No key frame is shown at or after the target (past the last
            // one, or a group of pictures longer than the rest of the
            // video): the one before it, from which the exact picture is
            // decoded. A plain seek would land past it on pictures that
            // cannot be decoded.
            const std::int64_t key = seekKeyBefore(m_read, target, lead, earliest);
            if (key != AV_NOPTS_VALUE && key <= target) {
                found = 1;
                attempt = 2;
            }
        }
    }
    // On a running clock the search by bytes stands in for the demuxer's own
    // seek, which knows the time stamps of the file, not those of the clock;
    // it lands before the target.
    const bool byClock = found <= 0 && m_clock.jumps();
    if (found <= 0) {
        const int sought =
            byClock ? seekBackTo(m_read, target)
                    : seekNear(m_read.format, m_read.streamIndex, target, 0, m_timeline, &attempt);
        if (sought < 0) {
            rc = TAVOLIX_E_SEEK;
            return Take::Failed;
        }
        avcodec_flush_buffers(m_decoder.get());
    }
    const Landing previous = m_landing;
    m_landing.valid = false;
    const int r = readPicture(m_read, m_picture.get(), ticks, true, false, true);
    if (r < 0) {
        rc = TAVOLIX_E_NO_PICTURE;
        return Take::Failed;
    }
    if (r == 0) {
        return Take::End;
    }
    if (byClock) {
        attempt = ticks < target ? 2 : 1;
    }
    m_landing = previous.after(target, ticks, attempt == 2);
    return Take::Picture;
}

// Seeking: the key frame a seek lands on, read, or known from the last seek
// while the cell may be decoded on to instead. A key frame that is the
// previous cell's picture, or that lies past the middle between the target
// and the next sample time (where it would sit beside the next cell, or take
// its place), gives way to the exact picture at the target; so does one
// before the target, past the last key frame. The last cell's next sample
// time is one step on, as for any other.
Take SheetRun::seekCell(SampleCursor &cursor, std::int64_t target, const AVFrame *&picture,
                        bool &exact, std::int32_t &rc) {
    Landing landing;
    bool keyInPicture = false;
    if (!m_forwardLive || !m_landing.knows(target, landing)) {
        if (const Take take = indexedKeyBefore(cursor, target, picture, rc);
            take != Take::Nothing) {
            return take;
        }
        if (const Take take = keyRead(target, cursor.current, rc); take != Take::Picture) {
            return take;
        }
        landing = m_landing;
        keyInPicture = true;
    }
    const std::int64_t key = landing.key;
    cursor.current = key;

    // The first cells show whether seeking lands near its targets.
    const double overshoot = m_timeline.seconds(key - target);
    if (cursor.cellIndex <= 4 && !m_options.fastKeyFrames && !landsNear(overshoot, m_layout.step) &&
        readingThroughIsCheap(m_layout.step, m_displayWidth, m_plannedCells)) {
        m_seekMode = false;
        return Take::Restart;
    }

    const std::int64_t nextTarget = std::max(
        static_cast<std::int64_t>(static_cast<double>(cursor.baseTicks) + m_stepTicks), m_startTicks);
    // A key frame may stand in for the sample up to half the way to the
    // next one (a fast sheet: all the way), on either side of it.
    const std::int64_t reach = reachOf(target, nextTarget);
    const bool usedKey = key == cursor.lastTicks && cursor.retries == 0;
    const bool farKey = key - target > reach;
    // The key frame before the target where it lies nearer than the one
    // after it, or where that one cannot be taken: it keeps the cells as
    // evenly spaced and costs less than the exact picture. A key frame after
    // the target by a quarter of a step or less is taken without looking:
    // one before it could be nearer by no more than that, and looking costs
    // a decoded picture more (on demuxers without an index).
    if (!landing.before && keyInPicture &&
        (usedKey || farKey || key - target > (nextTarget - target) / 4)) {
        const std::int64_t nearer = usedKey || farKey ? reach : std::min(reach, key - target - 1);
        const std::int64_t from =
            std::max({target - nearer, cursor.lastTicks + 1, cursor.prevTicks + 1});
        if (const Take take = keyBefore(cursor, target, from, picture, keyInPicture, rc);
            take != Take::Nothing) {
            return take;
        }
    }
    const bool nearKeyBefore = landing.before && target - key <= reach && key > cursor.lastTicks;
    if ((landing.before && !nearKeyBefore) || usedKey || farKey) {
        bool ended = false;
        const int r = exactPicture(target, nextTarget, cursor.lastTicks, cursor.current, picture,
                                   ended);
        if (r < 0) {
            rc = r;
            return Take::Failed;
        }
        cursor.noLaterPicture = ended;
        if (r > 0) {
            exact = true;
            return Take::Picture;
        }
    }
    if (landing.before ? key > cursor.lastTicks : !usedKey) {
        // The key frame itself, where it is a new picture.
        if (!keyInPicture) {
            if (const Take take = keyRead(target, cursor.current, rc); take != Take::Picture) {
                return take;
            }
        }
        cursor.current = m_landing.key;
        picture = m_picture.get();
        return Take::Picture;
    }
    if (landing.before) {
        // Past the last key frame and its picture taken: no later sample has
        // a key frame of its own either, and its exact picture costs more
        // still than this one's, which was out of reach.
        return Take::End;
    }
    // A key frame behind the pictures shown so far must not pull the next
    // sample times back.
    cursor.current = std::max(cursor.current, cursor.prevTicks);
    return Take::Nothing;
}

// Where the demuxer's index places the key frames (MP4, Matroska with
// cues), the key frame before the target is chosen before any picture is
// decoded, on the rule of seekCell: it lies within half a step, after the
// last cell's picture, and nearer than the key frame after the target (by
// more than a quarter step off), or that one lies too far. The index holds
// decoding times, a few pictures before the showing times: near enough to
// choose. Nothing where the index does not tell, or the key frame after is
// to be taken.
Take SheetRun::indexedKeyBefore(SampleCursor &cursor, std::int64_t target, const AVFrame *&picture,
                                std::int32_t &rc) {
    AVStream *stream = m_input->streams[m_read.streamIndex];
    if (m_clockMayJump || avformat_index_get_entries_count(stream) == 0) {
        return Take::Nothing;
    }
    const int after = av_index_search_timestamp(stream, target, 0);
    const int before = av_index_search_timestamp(stream, target, AVSEEK_FLAG_BACKWARD);
    const AVIndexEntry *later = after >= 0 ? avformat_index_get_entry(stream, after) : nullptr;
    const AVIndexEntry *earlier = before >= 0 ? avformat_index_get_entry(stream, before) : nullptr;
    if (later == nullptr || earlier == nullptr || earlier->timestamp >= target) {
        return Take::Nothing;
    }
    const std::int64_t nextTarget =
        std::max(static_cast<std::int64_t>(static_cast<double>(cursor.baseTicks) + m_stepTicks),
                 m_startTicks);
    const std::int64_t reach = reachOf(target, nextTarget);
    // A fast sheet takes the nearer one whatever it costs to decode.
    const std::int64_t quick = m_options.fastKeyFrames ? 0 : reach / 2;
    const std::int64_t toLater = later->timestamp - target;
    const std::int64_t toEarlier = target - earlier->timestamp;
    if (toEarlier > reach || (toLater <= reach && (toLater <= quick || toLater <= toEarlier))) {
        return Take::Nothing;
    }
    bool keyInPicture = false;
    const std::int64_t from =
        std::max({target - reach, cursor.lastTicks + 1, cursor.prevTicks + 1});
    return keyBefore(cursor, target, from, picture, keyInPicture, rc);
}

// The key frame shown last before the target and not before `from`,
// decoded: Picture with it in m_picture; Nothing when there is none, or it
// gives no new picture (`keyInPicture` is cleared once m_picture no longer
// holds the key frame the seek found); Failed with `rc`.
Take SheetRun::keyBefore(SampleCursor &cursor, std::int64_t target, std::int64_t from,
                         const AVFrame *&picture, bool &keyInPicture, std::int32_t &rc) {
    if (from >= target) {
        return Take::Nothing;
    }
    // The seeking reads and the forward decoder share the demuxer.
    m_forwardLive = false;
    if (m_forward.holding) {
        av_packet_unref(m_forward.packet);
        m_forward.holding = false;
    }
    const std::int64_t key =
        seekKeyShownBefore(m_read, target, from, m_clockMayJump, m_timeline.ticks(kReorderSeconds));
    if (key == AV_NOPTS_VALUE) {
        return Take::Nothing;
    }
    keyInPicture = false;
    std::int64_t ticks = 0;
    const int r = readPicture(m_read, m_picture.get(), ticks, true, false, true);
    if (r < 0) {
        rc = TAVOLIX_E_NO_PICTURE;
        return Take::Failed;
    }
    if (r == 0 || ticks <= cursor.lastTicks || ticks <= cursor.prevTicks || ticks >= target) {
        return Take::Nothing;
    }
    cursor.current = ticks;
    picture = m_picture.get();
    return Take::Picture;
}

// Reading from the start: every picture up to the target, or from the key
// frame before it where that lies further on than a key-frame interval.
Take SheetRun::readFromStart(SampleCursor &cursor, std::int64_t target, const AVFrame *&picture,
                             std::int32_t &rc) {
    // The first picture at or after the target, whichever way it is reached.
    if (std::int64_t ticks = 0;
        takePrefetched(target, std::numeric_limits<std::int64_t>::max(), ticks)) {
        cursor.current = ticks;
        picture = nullptr;
        return Take::Picture;
    }
    if (rc = seekAhead(target); rc != TAVOLIX_OK) {
        return Take::Failed;
    }
    cursor.current = kNoTicks;
    m_forward.decodeAllFrom = target;
    while (target > cursor.current) {
        std::int64_t ticks = 0;
        const int r = readPicture(m_forward, m_forwardPicture.get(), ticks, false, false);
        if (r < 0) {
            rc = TAVOLIX_E_NO_PICTURE;
            return Take::Failed;
        }
        if (r == 0) {
            return Take::End;
        }
        cursor.current = ticks;
        m_forwardTicks = ticks;
    }
    picture = m_forwardPicture.get();
    return Take::Picture;
}

// A picture taken: placed in the next cell (Picture), or, when blank, tried
// again a little later (Again) until the blank rule or the bound of the call
// gives the sample up (Nothing).
Take SheetRun::acceptOrRetry(SampleCursor &cursor, SheetComposer &composer,
                             const AVFrame *picture, std::int32_t &rc) {
    if (rc = convertTaken(picture); rc != TAVOLIX_OK) {
        return Take::Failed;
    }
    const std::int32_t step = m_layout.step;  // whole seconds, as the blank rule counts
    const std::int32_t nudge = nudgeSeconds(step);
    const bool blank = nudge > 0 && isBlankPicture(m_rgbBuffer.get(), m_layout.cellWidth,
                                                   m_layout.cellHeight, m_options.blankThreshold,
                                                   m_options.detailStrength);
    if (!blank) {
        if (rc = composer.placeCell(m_rgbBuffer.get(), cursor.current, cursor.cellIndex);
            rc != TAVOLIX_OK) {
            return Take::Failed;
        }
        ++cursor.cellIndex;
        return Take::Picture;
    }
    ++cursor.retries;
    cursor.offsetTicks =
        m_timeline.ticks(static_cast<double>(nudge) * static_cast<double>(cursor.retries));
    ++m_blankTries;
    if (blankRetryExhausted(step, nudge, static_cast<int>(cursor.retries), m_timeline.timeBase.num,
                            m_timeline.timeBase.den) ||
        m_blankTries > kBlankTriesPerCell * m_plannedCells) {
        return Take::Nothing;
    }
    cursor.prevTicks = cursor.current;
    return Take::Again;
}

// How far from its sample time a key frame may stand in for it: half the
// way to the next sample, all the way on a fast sheet.
std::int64_t SheetRun::reachOf(std::int64_t target, std::int64_t nextTarget) const {
    return m_options.fastKeyFrames ? nextTarget - target : (nextTarget - target) / 2;
}

// On to the next sample time.
void SheetRun::nextSample(SampleCursor &cursor) const {
    cursor.baseTicks =
        static_cast<std::int64_t>(static_cast<double>(cursor.baseTicks) + m_stepTicks);
    cursor.lastTicks = cursor.prevTicks = cursor.current;
    cursor.retries = 0;
    cursor.offsetTicks = 0;
}

// The picture shown at `target`, decoded forward with the forward decoder: on
// from its last picture when no key frame lies between, else from the key
// frame before the target. That is the first picture at or after the target,
// but where that one lies past the middle between the target and the next
// sample time `nextTarget` (a still picture, a slide shown for minutes), the
// picture before it, which is still on screen at the target, as long as it
// is later than the last cell's picture `shownLast`; at the end of the input
// the last picture likewise. 1: the picture is in `shown`, its time in
// `ticks`; 0: it would cost more than the budget, or the input ends before
// it (`ended`); a negative engine code on failure.
int SheetRun::exactPicture(std::int64_t target, std::int64_t nextTarget, std::int64_t shownLast,
                           std::int64_t &ticks, const AVFrame *&shown, bool &ended) {
    ended = false;
    if (const std::int32_t rc = openForward(false); rc != TAVOLIX_OK) {
        return rc;
    }
    const bool decodeOn = m_forwardLive && m_forwardTicks != AV_NOPTS_VALUE &&
                          m_forwardTicks < target && m_landing.noKeyBetween(m_forwardTicks, target);
    std::int64_t from = m_forwardTicks;
    if (!decodeOn) {
        m_forwardLive = false;
        m_forwardTicks = AV_NOPTS_VALUE;
        m_priorTicks = kNoTicks;
        from = m_searchesByTime ? seekKeyBefore(m_forward, target,
                                                m_timeline.ticks(kSearchLeadSeconds),
                                                m_timeline.ticks(m_timeline.startOffset))
                                : seekKeyBefore(m_forward, target);
        if (from == AV_NOPTS_VALUE || from > target) {
            return 0;
        }
    }
    // The picture before the one decoded last, while it is newer than the
    // last cell's.
    const auto takePrior = [&]() {
        if (m_priorTicks == kNoTicks || m_priorTicks <= shownLast) {
            return false;
        }
        ticks = m_priorTicks;
        shown = m_priorPicture.get();
        return true;
    };
    const double pictures = m_timeline.seconds(target - from) * m_frameRate;
    const double pixels = static_cast<double>(m_decoder->width) * m_decoder->height;
    const double budget =
        m_choices.exactPixelBudget >= 0 ? m_choices.exactPixelBudget : kExactPixelBudget;
    const double cost = pictures * pixels;
    if (cost > budget || m_forwardSpent + cost > budget * kExactCallBudgets) {
        return 0;  // a held key packet is dropped by the next seek
    }
    m_forwardSpent += cost;
    // Decoded by a worker: the first picture at or after the target, taken
    // where the rule above would take it (the picture before it is taken
    // only by decoding here). The run goes on as if it had decoded it, so
    // that it decides and counts the next cells as it would have: the
    // forward decoder stands before it, at a key frame or a picture decoded
    // last, and decoding on from there gives the same pictures, the first
    // of them before this target.
    if (std::int64_t at = 0; takePrefetched(target, (nextTarget - target) / 2, at)) {
        m_forwardLive = true;
        m_forwardTicks = at;
        m_priorTicks = kNoTicks;
        ticks = at;
        shown = nullptr;
        return 1;
    }
    if (!decodeOn && cost > kFrameThreadPixels) {
        if (const std::int32_t rc = openForward(true); rc != TAVOLIX_OK) {
            return rc;
        }
    }
    m_forwardLive = true;
    m_forward.decodeAllFrom = target;
    for (bool first = !decodeOn;; first = false) {
        std::int64_t t = 0;
        if (m_forwardTicks != AV_NOPTS_VALUE) {
            av_frame_unref(m_priorPicture.get());
            av_frame_move_ref(m_priorPicture.get(), m_forwardPicture.get());
            m_priorTicks = m_forwardTicks;
        }
        const int r = readPicture(m_forward, m_forwardPicture.get(), t, false, false);
        if (r == 0) {
            m_forwardLive = false;
            ended = true;
            return takePrior() ? 1 : 0;
        }
        if (r < 0) {
            return TAVOLIX_E_NO_PICTURE;
        }
        // Pictures after a key frame that gave no picture of its own (one
        // refused for its size) would be decoded from what it left behind.
        if (first && !m_forward.keyHidden && m_forwardPicture->key_frame == 0 &&
            m_forwardPicture->pict_type != AV_PICTURE_TYPE_I) {
            m_forwardLive = false;
            return 0;
        }
        m_forwardTicks = t;
        if (t >= target) {
            if (t - target > (nextTarget - target) / 2 && takePrior()) {
                return 1;
            }
            ticks = t;
            shown = m_forwardPicture.get();
            return 1;
        }
    }
}

// Reading from the start: the key frame before a target more than a
// key-frame interval past the last picture, instead of every picture up to
// it. Decoding from a key frame gives the pictures after it exactly as
// decoding from the start does.
std::int32_t SheetRun::seekAhead(std::int64_t target) {
    const std::int64_t last = m_forwardTicks;
    const std::int64_t interval = m_forward.keyInterval;
    if (!m_choices.seekAhead || last == AV_NOPTS_VALUE || interval <= 0 ||
        target - last <= interval) {
        return TAVOLIX_OK;
    }
    // Demuxers that seek by time stamps alone may land past the key frame
    // wanted: then further back, and from the start as the last resort.
    const std::int64_t key = seekKeyBefore(m_forward, target, interval);
    if (key == AV_NOPTS_VALUE || key > target) {
        m_choices.seekAhead = false;
        return restartFromTheStart();
    }
    m_forwardTicks = AV_NOPTS_VALUE;
    if (m_report != nullptr) {
        ++m_report->seeksAhead;
    }
    return TAVOLIX_OK;
}

// The workers decode ahead where the sample times are known to need exact
// pictures: every planned one when reading from the start; while seeking,
// those with no key frame of the index within half a step on either side.
// Only where the demuxer has an index to group the times by, its clock does
// not jump, and more than one processor is there to share the work.
void SheetRun::startPrefetch() {
    m_prefetch.reset();
    m_rgbReady = false;
    const int processors = usableProcessors();
    if (!m_choices.parallelGroups || processors < 2 || m_clockMayJump) {
        return;
    }
    const std::vector<std::int64_t> keys = indexedKeyFrames();
    if (keys.empty()) {
        return;
    }
    const std::vector<std::int64_t> planned = plannedTargets();
    std::vector<std::int64_t> targets;
    const double pixels = static_cast<double>(m_decoder->width) * m_decoder->height;
    const double budget =
        m_choices.exactPixelBudget >= 0 ? m_choices.exactPixelBudget : kExactPixelBudget;
    for (std::size_t k = 0; k < planned.size(); ++k) {
        const std::int64_t target = planned[k];
        if (target > m_endTicks) {
            break;
        }
        const auto after = std::lower_bound(keys.begin(), keys.end(), target);
        if (after == keys.begin()) {
            continue;
        }
        const std::int64_t before = *std::prev(std::upper_bound(keys.begin(), keys.end(), target));
        if (m_seekMode) {
            const std::int64_t next =
                static_cast<std::int64_t>(static_cast<double>(target) + m_stepTicks);
            const std::int64_t reach = reachOf(target, next);
            const bool keyNear =
                target - before <= reach || (after != keys.end() && *after - target <= reach);
            const double cost = m_timeline.seconds(target - before) * m_frameRate * pixels;
            if (keyNear || cost > budget) {
                continue;
            }
        }
        targets.push_back(target);
    }
    if (targets.empty()) {
        return;
    }
    const AVStream *stream = m_input->streams[m_read.streamIndex];
    m_prefetchSource.path = m_video.reopenName();
    m_prefetchSource.format = m_input->iformat;
    m_prefetchSource.protocols =
        m_input->protocol_whitelist != nullptr ? m_input->protocol_whitelist : "";
    m_prefetchSource.streamIndex = m_read.streamIndex;
    m_prefetchSource.codec = m_codec;
    m_prefetchSource.parameters.reset(avcodec_parameters_alloc());
    if (!m_prefetchSource.parameters ||
        avcodec_parameters_copy(m_prefetchSource.parameters.get(), stream->codecpar) < 0) {
        return;
    }
    m_prefetchSource.skipBefore = skipLevel();
    m_prefetchSource.rgbBytes = static_cast<std::size_t>(m_layout.cellWidth) *
                                static_cast<std::size_t>(m_layout.cellHeight) * 3;
    m_prefetchSource.converter = converterSetUp();
    m_prefetch = std::make_unique<PicturePrefetch>();
    try {
        m_prefetch->start(m_prefetchSource, groupByKeyFrame(targets, keys), processors);
    } catch (const std::system_error &) {
        m_prefetch.reset();  // no threads to be had: the loop decodes alone
    }
}

// The sample times as the loop plans them, before any blank picture moves one.
std::vector<std::int64_t> SheetRun::plannedTargets() const {
    std::vector<std::int64_t> targets;
    std::int64_t base = m_firstSample;
    for (std::int64_t k = 0; k < m_plannedCells; ++k) {
        targets.push_back(std::max(base, m_startTicks));
        base = static_cast<std::int64_t>(static_cast<double>(base) + m_stepTicks);
    }
    return targets;
}

// The key frames of the demuxer's index, in time order.
std::vector<std::int64_t> SheetRun::indexedKeyFrames() const {
    std::vector<std::int64_t> keys;
    AVStream *stream = m_input->streams[m_read.streamIndex];
    const int count = avformat_index_get_entries_count(stream);
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry *entry = avformat_index_get_entry(stream, i);
        if (entry != nullptr && (entry->flags & AVINDEX_KEYFRAME) != 0 &&
            entry->timestamp != AV_NOPTS_VALUE) {
            keys.push_back(entry->timestamp);
        }
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// A picture the workers decoded for `target`, at most `reach` ticks after
// it, converted into m_rgbBuffer.
bool SheetRun::takePrefetched(std::int64_t target, std::int64_t reach, std::int64_t &ticks) {
    if (!m_prefetch || !m_prefetch->take(target, ticks, m_rgbBuffer.get()) ||
        ticks - target > reach) {
        return false;
    }
    m_rgbReady = true;
    ++m_prefetched;
    return true;
}

std::int32_t SheetRun::restartFromTheStart() {
    if (const std::int32_t rc = openForward(true); rc != TAVOLIX_OK) {
        return rc;
    }
    if (m_forward.holding) {
        av_packet_unref(m_forward.packet);
        m_forward.holding = false;
    }
    // The key frame before the first picture: where an edit list hides the
    // start of the stream, that key frame lies before time 0. A second
    // earlier, since demuxers that seek by decoding times (MPEG-TS) would
    // otherwise take the first picture's time for a later one's.
    const std::int64_t before = m_timeline.ticks(m_timeline.startOffset - 1.0);
    if (seekBackTo(m_forward, before) < 0) {
        av_seek_frame(m_forward.format, m_forward.streamIndex, 0, 0);
    }
    avcodec_flush_buffers(m_forwardDecoder.get());
    m_forward.lastKeyTicks = AV_NOPTS_VALUE;
    m_forwardTicks = AV_NOPTS_VALUE;
    m_forwardLive = false;
    m_landing.valid = false;
    return TAVOLIX_OK;
}

}  // namespace tavolix
