// Exact pictures decoded ahead of the sampling loop on worker threads.

#include "engine/prefetch.h"

#include "engine/seek.h"

// The result codes only: this source sees the namespace `tavolix`.
#define TAVOLIX_CODES_ONLY
#include "engine/tavolix.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "base/Cpus.h"

namespace tavolix {
namespace {

// One worker's own demuxer, decoder, packet and picture.
struct WorkerInput {
    InputPtr input;
    DecoderPtr decoder;
    PacketPtr packet;
    FramePtr frame;
    int streamIndex = -1;

    bool open(const PicturePrefetch::Source &source) {
        AVFormatContext *opened = nullptr;
        Dictionaries options(1);
        if (!source.protocols.empty()) {
            av_dict_set(&options.all[0], "protocol_whitelist", source.protocols.c_str(), 0);
        }
        if (avformat_open_input(&opened, source.path.c_str(), source.format, &options.all[0]) < 0) {
            return false;
        }
        input.reset(opened);
        // The run's stream, where this demuxer knows it at the same place.
        if (!source.parameters || source.streamIndex < 0 ||
            static_cast<unsigned>(source.streamIndex) >= input->nb_streams ||
            input->streams[source.streamIndex]->codecpar->codec_id != source.parameters->codec_id) {
            return false;
        }
        streamIndex = source.streamIndex;
        for (unsigned i = 0; i < input->nb_streams; ++i) {
            input->streams[i]->discard =
                static_cast<int>(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        }
        decoder.reset(avcodec_alloc_context3(source.codec));
        if (!decoder || avcodec_parameters_to_context(decoder.get(), source.parameters.get()) < 0) {
            return false;
        }
        decoder->pkt_timebase = input->streams[streamIndex]->time_base;
        decoder->skip_frame = source.skipBefore;
        decoder->max_pixels = TAVOLIX_MAX_PICTURE_PIXELS;
        // One thread a decoder: the workers are the parallel part.
        decoder->thread_count = 1;
        if (avcodec_open2(decoder.get(), source.codec, nullptr) < 0) {
            return false;
        }
        packet.reset(av_packet_alloc());
        frame.reset(av_frame_alloc());
        return packet && frame;
    }
};

}  // namespace

namespace {
std::atomic<int> g_runsInProgress{0};
}  // namespace

RunInProgress::RunInProgress() { g_runsInProgress.fetch_add(1, std::memory_order_relaxed); }

RunInProgress::~RunInProgress() { g_runsInProgress.fetch_sub(1, std::memory_order_relaxed); }

int usableProcessors() {
    const int processors = static_cast<int>(kadrello::availableCpuCount());
    const int runs = std::max(1, g_runsInProgress.load(std::memory_order_relaxed));
    return std::max(1, processors / runs);
}

std::vector<std::vector<std::int64_t>> groupByKeyFrame(const std::vector<std::int64_t> &targets,
                                                       const std::vector<std::int64_t> &keys) {
    std::vector<std::vector<std::int64_t>> groups;
    std::ptrdiff_t group = -1;
    for (const std::int64_t target : targets) {
        // The last key frame at or before the target.
        const auto after = std::upper_bound(keys.begin(), keys.end(), target);
        if (after == keys.begin()) {
            continue;
        }
        const std::ptrdiff_t key = std::distance(keys.begin(), after) - 1;
        if (groups.empty() || key != group) {
            groups.emplace_back();
            group = key;
        }
        groups.back().push_back(target);
    }
    return groups;
}

PicturePrefetch::~PicturePrefetch() {
    m_stop = true;
    for (std::thread &worker : m_workers) {
        worker.join();
    }
}

void PicturePrefetch::start(const Source &source, std::vector<std::vector<std::int64_t>> groups,
                            int threads) {
    m_source = &source;
    m_groups = std::move(groups);
    for (const auto &group : m_groups) {
        for (const std::int64_t target : group) {
            m_pictures.emplace(target, Picture{});
        }
    }
    const int count = std::min<int>(threads, static_cast<int>(m_groups.size()));
    for (int i = 0; i < count; ++i) {
        m_workers.emplace_back([this] { work(); });
    }
    if (m_workers.empty()) {
        m_pictures.clear();
    }
}

bool PicturePrefetch::take(std::int64_t target, std::int64_t &ticks, std::uint8_t *rgb) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto it = m_pictures.find(target);
    if (it == m_pictures.end()) {
        return false;
    }
    m_settled.wait(lock, [&] { return it->second.done; });
    if (!it->second.found) {
        return false;
    }
    ticks = it->second.ticks;
    std::copy(it->second.rgb.begin(), it->second.rgb.end(), rgb);
    return true;
}

void PicturePrefetch::settle(std::int64_t target, bool found, std::int64_t ticks,
                             std::vector<std::uint8_t> rgb) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Picture &picture = m_pictures[target];
        picture.done = true;
        picture.found = found;
        picture.ticks = ticks;
        picture.rgb = std::move(rgb);
    }
    m_settled.notify_all();
}

// Takes groups in order until none is left; whatever it cannot decode (the
// file not opened again, a failure, the run stopping) is settled as not
// found, so that the loop decodes it itself.
void PicturePrefetch::work() {
    WorkerInput worker;
    CellConverter converter;
    bool ready = false;
    try {
        ready = worker.open(*m_source) && m_source->converter.apply(converter) == 0;
    } catch (...) {
        ready = false;
    }
    ReadContext context;
    if (ready) {
        context.format = worker.input.get();
        context.streamIndex = worker.streamIndex;
        context.decoder = worker.decoder.get();
        context.packet = worker.packet.get();
        context.skipBefore = m_source->skipBefore;
    }
    for (;;) {
        std::size_t index = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_nextGroup == m_groups.size()) {
                return;
            }
            index = m_nextGroup++;
            ready = ready && !m_stop;
        }
        const std::vector<std::int64_t> &group = m_groups[index];
        if (ready) {
            try {
                decodeGroup(group, context, worker.frame.get(), converter);
                continue;
            } catch (...) {
                ready = false;
            }
        }
        for (const std::int64_t target : group) {
            settle(target, false, 0, {});
        }
    }
}

// From the key frame before the group's first time on to its last: each
// time gets the first picture at or after it, decoded as the run decodes
// forward (pictures before it at the skipping level, from it on in full).
void PicturePrefetch::decodeGroup(const std::vector<std::int64_t> &group, ReadContext &context,
                                  AVFrame *frame, CellConverter &converter) {
    bool live = false;
    std::int64_t last = AV_NOPTS_VALUE;  // the time of the picture decoded last
    for (std::size_t k = 0; k < group.size(); ++k) {
        const std::int64_t target = group[k];
        if (m_stop) {
            for (; k < group.size(); ++k) {
                settle(group[k], false, 0, {});
            }
            return;
        }
        if (live && last != AV_NOPTS_VALUE && last >= target) {
            // The picture decoded last lies at or past this time already: a
            // time the loop does not ask for in the same way.
            settle(target, false, 0, {});
            continue;
        }
        bool first = false;
        if (!live) {
            const std::int64_t from = seekKeyBefore(context, target);
            if (from == AV_NOPTS_VALUE || from > target) {
                settle(target, false, 0, {});
                continue;
            }
            live = true;
            first = true;
        }
        context.decodeAllFrom = target;
        bool found = false;
        for (; !m_stop; first = false) {
            std::int64_t ticks = 0;
            const int r = readPicture(context, frame, ticks, false, false);
            if (r <= 0) {
                live = false;
                break;
            }
            // Pictures after a key frame that gave no picture of its own
            // would be decoded from what it left behind.
            if (first && !context.keyHidden && frame->key_frame == 0 &&
                frame->pict_type != AV_PICTURE_TYPE_I) {
                live = false;
                break;
            }
            last = ticks;
            if (ticks >= target) {
                std::vector<std::uint8_t> rgb(m_source->rgbBytes);
                if (converter.convert(frame, rgb.data()) == 0) {
                    settle(target, true, ticks, std::move(rgb));
                    found = true;
                }
                break;
            }
        }
        if (!found) {
            settle(target, false, 0, {});
        }
    }
}

}  // namespace tavolix
