#pragma once
// Exact pictures decoded ahead of the sampling loop, on worker threads: the
// sample times that need the picture shown at them, grouped by the key
// frame they are decoded from, each group decoded on by one worker with a
// demuxer and a single-threaded decoder of its own. The loop takes a
// picture from here where one was decoded for its sample time, and decodes
// it itself otherwise.

#include "engine/handles.h"
#include "engine/picture.h"
#include "engine/reader.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavolix {

// The arguments of CellConverter::setUp, taken once, so that converters
// alike can be set up on other threads.
struct ConverterSetUp {
    int cellWidth = 0;
    int cellHeight = 0;
    Orientation orientation;
    StreamColour colour;
    ConversionChoices choices;
    int sourceWidth = 0;
    int sourceHeight = 0;
    int sourceFormat = AV_PIX_FMT_NONE;

    std::int32_t apply(CellConverter &converter) const {
        return converter.setUp(cellWidth, cellHeight, orientation, colour, choices, sourceWidth,
                               sourceHeight, sourceFormat);
    }
};

struct ParametersFreer {
    void operator()(AVCodecParameters *p) const { avcodec_parameters_free(&p); }
};
using ParametersPtr = std::unique_ptr<AVCodecParameters, ParametersFreer>;

// The processors this process may use (its affinity mask and control-group
// quota, kadrello::availableCpuCount), shared out among the runs in progress
// in the process: a program that makes several sheets at once (kadrello-cli
// -j) gives each run its share rather than each run all of them. At least 1.
int usableProcessors();

// Counts a run as in progress for as long as it lives (see usableProcessors).
class RunInProgress {
public:
    RunInProgress();
    ~RunInProgress();
    RunInProgress(const RunInProgress &) = delete;
    RunInProgress &operator=(const RunInProgress &) = delete;
};

// Sample times grouped by the key frame before them, in time order: the
// groups of `targets` (ascending) between the key frames of `keys`
// (ascending; the times of an index). Times before the first key frame go
// into no group.
std::vector<std::vector<std::int64_t>> groupByKeyFrame(const std::vector<std::int64_t> &targets,
                                                       const std::vector<std::int64_t> &keys);

class PicturePrefetch {
public:
    // What a worker needs to open the video and decode and convert its
    // pictures as the run does.
    struct Source {
        std::string path;  // a name by which the file is opened again
        const AVInputFormat *format = nullptr;
        std::string protocols;  // the run's protocol whitelist
        int streamIndex = -1;
        const AVCodec *codec = nullptr;
        ParametersPtr parameters;  // a copy of the stream's
        AVDiscard skipBefore = AVDISCARD_DEFAULT;
        std::size_t rgbBytes = 0;  // a converted cell picture
        ConverterSetUp converter;  // as the run's own
    };

    PicturePrefetch() = default;
    PicturePrefetch(const PicturePrefetch &) = delete;
    PicturePrefetch &operator=(const PicturePrefetch &) = delete;
    // Stops the workers after the picture each is decoding, and waits for them.
    ~PicturePrefetch();

    // Starts up to `threads` workers over `groups` (see groupByKeyFrame);
    // the earlier groups are taken first. `source` must outlive the object.
    void start(const Source &source, std::vector<std::vector<std::int64_t>> groups, int threads);
    // True while workers were started.
    bool running() const { return !m_workers.empty(); }

    // The first picture shown at or after `target`, where it is one of the
    // times given to start: waits for it, then copies its cell picture to
    // `rgb` (Source::rgbBytes) and its time to `ticks`. False when the time
    // was not given, or its picture could not be decoded.
    bool take(std::int64_t target, std::int64_t &ticks, std::uint8_t *rgb);

private:
    struct Picture {
        bool done = false;
        bool found = false;
        std::int64_t ticks = 0;
        std::vector<std::uint8_t> rgb;
    };
    void work();
    void decodeGroup(const std::vector<std::int64_t> &group, ReadContext &context, AVFrame *frame,
                     CellConverter &converter);
    void settle(std::int64_t target, bool found, std::int64_t ticks, std::vector<std::uint8_t> rgb);

    const Source *m_source = nullptr;
    std::vector<std::vector<std::int64_t>> m_groups;
    std::mutex m_mutex;
    std::condition_variable m_settled;
    std::map<std::int64_t, Picture> m_pictures;
    std::size_t m_nextGroup = 0;  // under m_mutex
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_workers;
};

}  // namespace tavolix
