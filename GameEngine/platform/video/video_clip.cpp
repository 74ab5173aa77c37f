/*
 * Decodes a Theora video held whole in memory, on a worker thread that runs a little ahead of the
 * viewer. Opening checks all pages and headers and takes the size, frame rate and duration from
 * them. start() then launches decode(), which walks the same bytes again, converts the pictures
 * and pushes them into a short queue, from which current_frame takes those that are due. One mutex
 * guards the queue, the asked and decoded times and the end flags; one condition variable wakes
 * both sides, the worker when room appears and a waiter when a frame arrives.
 */
#include "platform/video/video_clip.h"

#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/system/file.h"
#include "platform/system/layer_log.h"

namespace platform {

namespace {

// Pictures decoded ahead of the one shown.
constexpr size_t kQueuedFrames = 3;
// Bytes handed to the Ogg page reader at a time.
constexpr size_t kFeedSize = 1 << 16;

}  // namespace

// A converted picture and the time in seconds from which it is due.
struct DecodedFrame {
    double time = 0.0;
    std::vector<uint8_t> pixels;  // width * 4 bytes a row, rows packed
};

namespace {

uint8_t clamp_byte(int value) {
    return static_cast<uint8_t>(std::min(255, std::max(0, value)));
}

// Studio-range BT.601 to B, G, R, X.
void convert_picture(const th_info& info, const th_ycbcr_buffer planes, uint8_t* out) {
    // Shifts from picture to chroma coordinates: 4:4:4 has full chroma, 4:2:2 halves the columns,
    // 4:2:0 halves columns and rows.
    const int hshift = info.pixel_fmt == TH_PF_444 ? 0 : 1;
    const int vshift = info.pixel_fmt == TH_PF_420 ? 1 : 0;
    for (uint32_t y = 0; y < info.pic_height; ++y) {
        // The picture is a window inside the coded frame. Its offset is added before the chroma
        // shift, so an odd offset still pairs each pixel with the right sample: with a shift of 1,
        // rows 6 and 7 both use chroma row 3.
        const uint32_t py = info.pic_y + y;
        const uint8_t* luma = planes[0].data + static_cast<ptrdiff_t>(py) * planes[0].stride;
        const uint8_t* cb = planes[1].data + static_cast<ptrdiff_t>(py >> vshift) * planes[1].stride;
        const uint8_t* cr = planes[2].data + static_cast<ptrdiff_t>(py >> vshift) * planes[2].stride;
        for (uint32_t x = 0; x < info.pic_width; ++x) {
            const uint32_t px = info.pic_x + x;
            // Fixed-point arithmetic scaled by 256, where 128 rounds. With neutral chroma, luma 16
            // gives 128 >> 8 = 0 and luma 235 gives (298 * 219 + 128) >> 8 = 255. Values outside
            // that range or strong chroma can overshoot, hence the clamping.
            const int c = 298 * (luma[px] - 16);
            const int d = cb[px >> hshift] - 128;
            const int e = cr[px >> hshift] - 128;
            out[0] = clamp_byte((c + 516 * d + 128) >> 8);
            out[1] = clamp_byte((c - 100 * d - 208 * e + 128) >> 8);
            out[2] = clamp_byte((c + 409 * e + 128) >> 8);
            out[3] = 0xFF;
            out += 4;
        }
    }
}

// Hands the bytes to an Ogg page reader a block at a time and gives back its
// pages; counts what was skipped as damaged and what was left unread.
class PageReader {
public:
    explicit PageReader(const std::string& bytes) : bytes_(bytes) { ogg_sync_init(&sync_); }
    ~PageReader() { ogg_sync_clear(&sync_); }
    PageReader(const PageReader&) = delete;
    PageReader& operator=(const PageReader&) = delete;

    // False at the end of the bytes.
    bool next(ogg_page& page) {
        for (;;) {
            // A positive result is the size of a complete page, a negative one the number of bytes
            // skipped to regain sync, and 0 asks for more data. The page points into the reader's
            // own buffer, so it must be used before the next call.
            const long result = ogg_sync_pageseek(&sync_, &page);
            if (result > 0) {
                used_ += static_cast<size_t>(result);
                return true;
            }
            if (result < 0) {
                skipped_ += static_cast<size_t>(-result);
                continue;
            }
            // Bytes of an unfinished last page are counted neither as used nor as skipped, which
            // is how read_headers notices a file that is cut short.
            if (fed_ >= bytes_.size()) return false;
            const size_t n = std::min(kFeedSize, bytes_.size() - fed_);
            char* buffer = ogg_sync_buffer(&sync_, static_cast<long>(n));
            if (!buffer) return false;
            std::memcpy(buffer, bytes_.data() + fed_, n);
            ogg_sync_wrote(&sync_, static_cast<long>(n));
            fed_ += n;
        }
    }

    size_t used() const { return used_; }
    size_t skipped() const { return skipped_; }

private:
    // A reference, so the string must outlive the reader.
    const std::string& bytes_;
    ogg_sync_state sync_;
    size_t fed_ = 0;
    size_t used_ = 0;
    size_t skipped_ = 0;
};

// Theora sets the top bit of the first byte in header packets and clears it in frame packets. An
// empty packet counts as a frame.
bool is_header_packet(const ogg_packet& packet) {
    return packet.bytes > 0 && (packet.packet[0] & 0x80) != 0;
}

}  // namespace

// The clip's stream headers, and its frames decoded on the worker thread.
class VideoDecoder {
public:
    VideoDecoder(std::string name, std::string bytes) : name_(std::move(name)), bytes_(std::move(bytes)) {
        th_info_init(&info_);
        th_comment_init(&comment_);
    }

    ~VideoDecoder() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set under the lock so that a worker about to wait in push cannot miss it. The join
            // comes before the frees because the worker still reads info_.
            stopping_ = true;
        }
        changed_.notify_all();
        if (worker_.joinable()) worker_.join();
        th_setup_free(setup_);
        th_comment_clear(&comment_);
        th_info_clear(&info_);
    }

    // Finds the Theora stream, reads its headers and checks every page;
    // false with the reason in error.
    bool read_headers(std::string& error) {
        PageReader reader(bytes_);
        ogg_page page;
        ogg_stream_state stream;
        bool have_stream = false;
        bool headers_done = false;
        int64_t last_granule = -1;
        while (reader.next(page)) {
            // One skipped byte is enough to refuse the file, so the walk stops early.
            if (reader.skipped() > 0) break;
            const int serial = ogg_page_serialno(&page);
            if (!have_stream && ogg_page_bos(&page)) {
                if (!try_stream(page, stream, error)) {
                    // An empty error means the page began some other stream, such as sound, and
                    // the search goes on.
                    if (!error.empty()) return false;
                    continue;
                }
                have_stream = true;
                serial_ = serial;
                continue;
            }
            if (!have_stream || serial != serial_) continue;
            // A granule position of -1 means that no packet ends on the page.
            if (ogg_page_granulepos(&page) >= 0) last_granule = ogg_page_granulepos(&page);
            // After the headers, pages are still walked for the file check and the last granule,
            // but their packets are left for the worker.
            if (headers_done) continue;
            if (ogg_stream_pagein(&stream, &page) != 0) {
                error = "a damaged page";
                break;
            }
            ogg_packet packet;
            int result;
            while (!headers_done && (result = ogg_stream_packetout(&stream, &packet)) != 0) {
                if (result < 0) {
                    error = "a damaged page";
                    break;
                }
                const int header = th_decode_headerin(&info_, &comment_, &setup_, &packet);
                if (header < 0) {
                    error = "damaged Theora headers";
                    break;
                }
                // th_decode_headerin returns a positive value for a header and 0 for the first
                // frame packet, which marks the headers as complete.
                headers_done = header == 0;
            }
            if (!error.empty()) break;
        }
        if (have_stream) ogg_stream_clear(&stream);
        if (!error.empty()) return false;
        // Without a single good page, the leading "OggS" tells a broken Ogg file from some other
        // kind of file. An empty file lands here too.
        if (reader.used() == 0 && bytes_.compare(0, 4, "OggS") != 0)
            return (error = "not an Ogg file"), false;
        if (reader.skipped() > 0) return (error = "a damaged page"), false;
        if (reader.used() != bytes_.size()) return (error = "the file is cut short"), false;
        if (!have_stream) return (error = "no Theora stream"), false;
        // A clip with no frames has its three headers alone.
        if (!headers_done && !setup_) return (error = "incomplete Theora headers"), false;
        if (!check_info(error)) return false;
        // The granule of the last frame's page; its frames end there.
        if (last_granule >= 0) duration_ = std::max(0.0, granule_end(last_granule));
        return true;
    }

    const th_info& info() const { return info_; }
    double duration() const { return duration_; }

    void start() {
        std::lock_guard<std::mutex> lock(mutex_);
        // A second call does nothing, whether the worker is still running or has finished.
        if (worker_.joinable() || decoding_done_) return;
        worker_ = std::thread([this] { decode(); });
    }

    // Copies the newest frame due at this time into the caller's picture, whose rows are pitch
    // bytes apart. False leaves the pixels untouched: a null buffer, a pitch below four bytes a
    // pixel, or no frame due yet.
    bool current_frame(double time, uint8_t* pixels, size_t pitch) {
        const size_t row = static_cast<size_t>(info_.pic_width) * 4;
        if (!pixels || pitch < row) return false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The asked time never goes back, even if the caller's does, because the worker uses
            // it to decide which frames may be dropped.
            asked_time_ = std::max(asked_time_, time);
            bool took = false;
            // Frames passed over are discarded and the last one due stays. With frames at 0.00,
            // 0.04 and 0.08, time 0.05 takes the first two, shows 0.04 and leaves 0.08 queued.
            while (!queue_.empty() && queue_.front().time <= time) {
                shown_ = std::move(queue_.front());
                queue_.pop_front();
                took = true;
            }
            if (took) changed_.notify_all();
            // shown_ persists between calls, so a call with nothing new repeats the same picture.
            // A time before that picture gives false, as earlier frames are gone.
            if (shown_.pixels.empty() || shown_.time > time) return false;
        }
        // Only this thread touches the shown frame.
        for (uint32_t y = 0; y < info_.pic_height; ++y) {
            std::memcpy(pixels + y * pitch, shown_.pixels.data() + y * row, row);
        }
        return true;
    }

    bool finished() const {
        std::lock_guard<std::mutex> lock(mutex_);
        // After a decoding failure the clip counts as finished at once, even with frames still
        // queued.
        if (failed_) return true;
        // An empty queue is not enough: the last frame must also have had its time on screen, up
        // to the clip's end.
        return decoding_done_ && queue_.empty() && asked_time_ >= duration_;
    }

    bool wait_decoded(double time, int timeout_ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Raising the asked time lets a worker blocked on a full queue drop stale frames and go
        // on; otherwise the wait could run into its timeout.
        asked_time_ = std::max(asked_time_, time);
        changed_.notify_all();
        // A decoded frame later than the time proves that the one to show at that time has been
        // decoded as well. False means the timeout passed first.
        return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                 [&] { return decoding_done_ || decoded_time_ > time; });
    }

private:
    // Reads the first packet of a stream's first page: the Theora stream
    // takes stream; other streams are skipped with no error.
    bool try_stream(ogg_page& page, ogg_stream_state& stream, std::string& error) {
        ogg_stream_init(&stream, ogg_page_serialno(&page));
        ogg_packet packet;
        if (ogg_stream_pagein(&stream, &page) == 0 && ogg_stream_packetout(&stream, &packet) == 1) {
            const int result = th_decode_headerin(&info_, &comment_, &setup_, &packet);
            // A positive result accepts the identification header, and the caller then owns the
            // stream state and clears it. On every other way out it is cleared here.
            if (result > 0) return true;
            if (result != TH_ENOTFORMAT) error = "damaged Theora headers";
        }
        ogg_stream_clear(&stream);
        // Resets what the refused packet may have left behind, so the next stream starts with a
        // fresh info.
        th_info_clear(&info_);
        th_info_init(&info_);
        return false;
    }

    bool check_info(std::string& error) {
        const th_info& i = info_;
        // These bounds keep convert_picture inside the decoded planes and limit the size of each
        // frame buffer. The coded frame may exceed the picture limit by 16 because Theora rounds
        // its sides up to multiples of 16.
        if (i.pic_width == 0 || i.pic_height == 0 || i.pic_width > VideoClip::kMaxSide ||
            i.pic_height > VideoClip::kMaxSide || i.frame_width > VideoClip::kMaxSide + 16 ||
            i.frame_height > VideoClip::kMaxSide + 16 || i.pic_x + i.pic_width > i.frame_width ||
            i.pic_y + i.pic_height > i.frame_height) {
            error = "a picture of " + std::to_string(i.pic_width) + " x " + std::to_string(i.pic_height) +
                    " (up to " + std::to_string(VideoClip::kMaxSide) + " a side is accepted)";
            return false;
        }
        // Both numbers are used as divisors, here for frame times or in open_memory for the frame
        // rate.
        if (i.fps_numerator == 0 || i.fps_denominator == 0) return (error = "no frame rate"), false;
        if (i.pixel_fmt != TH_PF_420 && i.pixel_fmt != TH_PF_422 && i.pixel_fmt != TH_PF_444) {
            return (error = "an unknown pixel format"), false;
        }
        return true;
    }

    // A frame's index from its granule (key frame and the frames since).
    int64_t granule_frame(int64_t granule) const {
        // The high bits hold the key frame's number and the low bits the frames since. With a
        // shift of 6, granule 323 is 5 * 64 + 3, so the sum is 8: index 7 when counting from one,
        // else 8.
        const int shift = info_.keyframe_granule_shift;
        const int64_t key = granule >> shift;
        const int64_t index = key + (granule - (key << shift));
        // Streams before 3.2.1 count frames from 0, later ones from 1.
        const bool counts_from_one =
            info_.version_major > 3 || (info_.version_major == 3 && info_.version_minor > 2) ||
            (info_.version_major == 3 && info_.version_minor == 2 && info_.version_subminor >= 1);
        return counts_from_one ? index - 1 : index;
    }

    double frame_time(int64_t frame) const {
        return double(frame) * double(info_.fps_denominator) / double(info_.fps_numerator);
    }
    double granule_start(int64_t granule) const { return frame_time(granule_frame(granule)); }
    // The end is the start of the following frame: at 25 frames a second, a last index of 49 ends
    // at 50 / 25 = 2 seconds.
    double granule_end(int64_t granule) const { return frame_time(granule_frame(granule) + 1); }

    // The worker's body. run works without the lock and takes it just inside push, so the viewer
    // is not held up by decoding; the outcome is published under the lock, and waiters are woken
    // on success and failure alike.
    void decode() {
        std::string error;
        run(error);
        std::lock_guard<std::mutex> lock(mutex_);
        if (!error.empty()) {
            layer_log("Can't decode video [%s]: %s", name_.c_str(), error.c_str());
            failed_ = true;
        }
        decoding_done_ = true;
        changed_.notify_all();
    }

    // Decodes the stream's frames in order into the queue.
    void run(std::string& error) {
        th_dec_ctx* decoder = th_decode_alloc(&info_, setup_);
        if (!decoder) return void(error = "the decoder cannot be made");
        PageReader reader(bytes_);
        ogg_stream_state stream;
        ogg_stream_init(&stream, serial_);
        ogg_page page;
        ogg_int64_t granule = -1;
        bool stop = false;
        while (!stop && error.empty() && reader.next(page)) {
            // Pages of other streams in the file are passed over.
            if (ogg_page_serialno(&page) != serial_) continue;
            if (ogg_stream_pagein(&stream, &page) != 0) {
                error = "a damaged page";
                break;
            }
            ogg_packet packet;
            int result;
            while (!stop && (result = ogg_stream_packetout(&stream, &packet)) != 0) {
                // A negative result reports a gap in the packets and decoding goes on after it.
                // Header packets were already consumed by read_headers.
                if (result < 0 || is_header_packet(packet)) continue;
                // Ogg gives a granule position just to the last packet ending on a page; between
                // those the decoder counts the frames itself.
                if (packet.granulepos >= 0) {
                    th_decode_ctl(decoder, TH_DECCTL_SET_GRANPOS, &packet.granulepos,
                                  sizeof(packet.granulepos));
                }
                const int decoded = th_decode_packetin(decoder, &packet, &granule);
                // A repeated frame adds nothing to the queue, so the picture before it simply
                // stays up longer.
                if (decoded == TH_DUPFRAME) continue;
                if (decoded != 0) {
                    error = "a damaged frame";
                    break;
                }
                th_ycbcr_buffer planes;
                if (th_decode_ycbcr_out(decoder, planes) != 0) {
                    error = "a frame that cannot be read";
                    break;
                }
                DecodedFrame frame;
                frame.time = granule_start(granule);
                frame.pixels.resize(size_t(info_.pic_width) * info_.pic_height * 4);
                convert_picture(info_, planes, frame.pixels.data());
                // A refused push means the clip is going away; the loops end without an error, and
                // the stream and decoder are still freed below.
                stop = !push(std::move(frame));
            }
        }
        ogg_stream_clear(&stream);
        th_decode_free(decoder);
    }

    // Waits for room in the queue; a queued frame whose successor is already
    // due is dropped to make it. False when the clip is being destroyed.
    bool push(DecodedFrame frame) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (stopping_) return false;
            if (queue_.size() < kQueuedFrames) break;
            // The queue is full here, so a second entry exists. With frames at 0.00, 0.04 and 0.08
            // and an asked time of 0.05, the first can no longer be shown and goes; at 0.02 it is
            // still needed and the worker waits.
            if (queue_[1].time <= asked_time_) {
                queue_.pop_front();
                break;
            }
            changed_.wait(lock);
        }
        decoded_time_ = frame.time;
        queue_.push_back(std::move(frame));
        changed_.notify_all();
        return true;
    }

    const std::string name_;
    // Both passes read these bytes, the worker's for as long as it runs, so they stay constant and
    // live as long as the decoder.
    const std::string bytes_;
    th_info info_;
    th_comment comment_;
    th_setup_info* setup_ = nullptr;
    int serial_ = 0;
    double duration_ = 0.0;

    std::thread worker_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<DecodedFrame> queue_;
    DecodedFrame shown_;
    // Both times start below the first frame's time of 0, so nothing counts as asked for or
    // decoded yet.
    double asked_time_ = -1.0;
    double decoded_time_ = -1.0;
    bool stopping_ = false;
    bool decoding_done_ = false;
    bool failed_ = false;
};

std::unique_ptr<VideoClip> VideoClip::open(const std::string& path, std::string* error) {
    auto refuse = [&](const std::string& reason) -> std::unique_ptr<VideoClip> {
        layer_log("Can't open video [%s]: %s", path.c_str(), reason.c_str());
        if (error) *error = reason;
        return nullptr;
    };
    File file = File::open_read(path);
    if (!file.is_open()) return refuse("the file cannot be read");
    const int64_t size = file.size();
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (size < 0 || size > kMaxFileSize) return refuse("the file is larger than a video is read");
    std::string bytes(static_cast<size_t>(size), '\0');
    if (size > 0 && file.read(&bytes[0], size) != size) return refuse("the file cannot be read");
    return open_memory(std::move(bytes), path, error);
}

std::unique_ptr<VideoClip> VideoClip::open_memory(std::string bytes, const std::string& name,
                                                  std::string* error) {
    auto decoder = std::make_unique<VideoDecoder>(name, std::move(bytes));
    std::string reason;
    // Must succeed before info() and duration() are read, as it fills both.
    if (!decoder->read_headers(reason)) {
        layer_log("Can't open video [%s]: %s", name.c_str(), reason.c_str());
        if (error) *error = reason;
        return nullptr;
    }
    std::unique_ptr<VideoClip> clip(new VideoClip());
    const th_info& info = decoder->info();
    clip->width_ = info.pic_width;
    clip->height_ = info.pic_height;
    clip->frame_rate_ = double(info.fps_numerator) / double(info.fps_denominator);
    clip->duration_ = decoder->duration();
    // Moved last, since the local pointer is null afterwards.
    clip->decoder_ = std::move(decoder);
    return clip;
}

// Destroying the decoder stops its worker and waits for it to end.
VideoClip::~VideoClip() = default;

// No frame is decoded before this call, so until then current_frame finds nothing to show.
void VideoClip::start() {
    decoder_->start();
}

bool VideoClip::current_frame(double time, uint8_t* pixels, size_t pitch) {
    return decoder_->current_frame(time, pixels, pitch);
}

bool VideoClip::finished() const {
    return decoder_->finished();
}

bool VideoClip::wait_decoded(double time, int timeout_ms) {
    return decoder_->wait_decoded(time, timeout_ms);
}

}  // namespace platform
