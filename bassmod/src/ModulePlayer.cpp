/*
 * Plays a module tick by tick through libxmp and hands its samples out in blocks of the size the
 * caller asks for. libxmp mixes one tick at a time, so render copies from the carry buffer and has
 * nextTick refill it when it runs dry. nextTick also spots the end of a pass, updates the counters
 * that position reads, and queues matching syncs for the caller to run later. Rewinds go through
 * startReplayer, which puts back the settings held in members. MasterGain is separate and scales
 * samples that are already mixed.
 */
#include "ModulePlayer.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <xmp.h>

namespace bassmod {
namespace {

xmp_context xmp(void* ctx) {
    return static_cast<xmp_context>(ctx);
}

// ProTracker's own tags. libxmp guesses the tracker behind such files from their contents and
// sometimes settles on an older one whose effect quirks differ, so these are always replayed
// with ProTracker rules. Other formats keep libxmp's own choice.
bool hasProTrackerTag(const void* data, std::size_t size) {
    // The tag follows a 20-byte title, 31 sample headers of 30 bytes, two single bytes and 128
    // order bytes: 20 + 930 + 2 + 128 = 1080.
    constexpr std::size_t kTagAt = 1080;
    if (size < kTagAt + 4) return false;
    const char* tag = static_cast<const char*>(data) + kTagAt;
    return std::memcmp(tag, "M.K.", 4) == 0 || std::memcmp(tag, "M!K!", 4) == 0;
}

// Shared by all players, so a handle kept from a replaced module does not match a sync on its
// successor, short of the counter wrapping.
std::atomic<BASSMOD_HSYNC> nextSyncHandle{1};

constexpr std::uint32_t kAnyWord = 0xffff;

// Positions are reported in 16-bit words; the decoder's counters are kept within them.
int toWord(int value) {
    return std::clamp(value, 0, 0xffff);
}

} // namespace

std::unique_ptr<ModulePlayer> ModulePlayer::load(const void* data, std::size_t size, int rate,
                                                 std::uint32_t flags, int& error) {
    error = BASSMOD_OK;
    // libxmp takes the size as a long; anything larger would change value in the cast below.
    if (data == nullptr || size == 0 || size > static_cast<std::size_t>(LONG_MAX)) {
        error = BASSMOD_ERROR_FORMAT;
        return nullptr;
    }
    xmp_context ctx = xmp_create_context();
    if (ctx == nullptr) {
        error = BASSMOD_ERROR_MEM;
        return nullptr;
    }
    const int loaded = xmp_load_module_from_memory(ctx, data, static_cast<long>(size));
    if (loaded != 0) {
        xmp_free_context(ctx);
        error = loaded == -XMP_ERROR_SYSTEM ? BASSMOD_ERROR_MEM : BASSMOD_ERROR_FORMAT;
        return nullptr;
    }
    xmp_module_info info;
    xmp_get_module_info(ctx, &info);
    const bool protracker = hasProTrackerTag(data, size) && info.mod->chn == 4;

    // From here the player owns ctx, so the early return below frees it through the destructor.
    std::unique_ptr<ModulePlayer> player(new ModulePlayer(ctx, rate, flags, protracker));
    player->channels_ = std::clamp(info.mod->chn, 0, XMP_MAX_CHANNELS);
    if (!player->startReplayer()) {
        error = BASSMOD_ERROR_FORMAT; // libxmp refuses to replay what it loaded
        return nullptr;
    }
    player->name_.assign(info.mod->name, strnlen(info.mod->name, sizeof info.mod->name));
    player->orders_ = std::clamp(info.mod->len, 0, XMP_MAX_MOD_LENGTH);
    xmp_frame_info frame;
    xmp_get_frame_info(ctx, &frame); // the scan's duration, under the replay rules just set
    player->passMs_ = std::clamp(frame.total_time, 0, kMaxPassMs);
    return player;
}

ModulePlayer::ModulePlayer(void* ctx, int rate, std::uint32_t flags, bool protracker)
    : ctx_(ctx), rate_(rate), flags_(flags), protracker_(protracker) {
    // Reserved up front so that nextTick can normally refill the buffer without allocating in the
    // middle of rendering.
    carry_.reserve(XMP_MAX_FRAMESIZE);
}

ModulePlayer::~ModulePlayer() {
    xmp_end_player(xmp(ctx_));
    xmp_release_module(xmp(ctx_));
    xmp_free_context(xmp(ctx_));
}

// Rewinds libxmp and the counters together; syncs, flags and state_ are left alone, so callers set
// the play state themselves. With the counters at 0, the first tick 0 still passes the newRow test
// in nextTick, and a sync on order 0, row 0 fires.
bool ModulePlayer::startReplayer() {
    xmp_end_player(xmp(ctx_)); // no-op unless it was running
    carry_.clear();
    carryAt_ = 0;
    order_ = row_ = tick_ = 0;
    loopCount_ = 0;
    // Format 0 means signed 16-bit stereo, which the carry buffer and the 4-byte frame check in
    // nextTick rely on.
    if (xmp_start_player(xmp(ctx_), rate_, 0) != 0) return false;
    applyPlayerSettings();
    xmp_frame_info frame;
    xmp_get_frame_info(xmp(ctx_), &frame);
    speed_ = frame.speed;
    return true;
}

// Starting the replayer resets its parameters, so they are set again after every start.
void ModulePlayer::applyPlayerSettings() {
    xmp_context ctx = xmp(ctx_);
    if (protracker_) xmp_set_player(ctx, XMP_PLAYER_MODE, XMP_MODE_PROTRACKER);
    xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
    xmp_set_player(ctx, XMP_PLAYER_MIX, panSeparation_);
    for (std::size_t channel = 0; channel < muted_.size(); ++channel)
        if (muted_[channel]) xmp_channel_mute(ctx, static_cast<int>(channel), 1);
    // Amplification is linear, 50 being libxmp's own level: each XMP_PLAYER_AMP step doubles
    // the level and the player volume trims it below that.
    if (amplify_ <= kDefaultAmplify) {
        xmp_set_player(ctx, XMP_PLAYER_AMP, 1);
        // An amplification of 25 gives volume 25 * 100 / 50 = 50, half the default level.
        xmp_set_player(ctx, XMP_PLAYER_VOLUME, amplify_ * 100 / kDefaultAmplify);
    } else {
        xmp_set_player(ctx, XMP_PLAYER_AMP, 2);
        // An amplification of 75 gives volume 75 of a doubled level, 1.5 times the default; 51
        // gives 1.02 times, so the two branches meet without a jump.
        xmp_set_player(ctx, XMP_PLAYER_VOLUME, amplify_ * 100 / (2 * kDefaultAmplify));
    }
}

void ModulePlayer::render(std::int16_t* out, int frames, std::vector<FiredSync>& fired) {
    const std::size_t wanted = static_cast<std::size_t>(frames) * 2;
    std::size_t done = 0;
    while (done < wanted && state_ == PlayState::Playing) {
        // Example: with ticks of 960 frames (1920 samples) and requests for 512 frames (1024
        // samples), the first call leaves 896 samples here; the second takes those and 128 from
        // the next tick.
        if (carryAt_ >= carry_.size()) {
            if (!nextTick(fired)) break;
            continue;
        }
        const std::size_t n = std::min(wanted - done, carry_.size() - carryAt_);
        std::memcpy(out + done, carry_.data() + carryAt_, n * sizeof(std::int16_t));
        carryAt_ += n;
        done += n;
    }
    // Covers a stopped or paused player as well as a module that ends partway through the block,
    // so the whole of out is written.
    std::fill(out + done, out + wanted, std::int16_t{0});
}

bool ModulePlayer::nextTick(std::vector<FiredSync>& fired) {
    xmp_context ctx = xmp(ctx_);
    // The second attempt is for the tick after a restart. A module that reports its end again at
    // once falls out of the loop and stops instead of restarting forever.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int played = xmp_play_frame(ctx);
        xmp_frame_info frame;
        xmp_get_frame_info(ctx, &frame);
        const bool passEnded = played != 0 || frame.loop_count != loopCount_;
        if (passEnded) {
            // The tick just mixed, if any, is the first of the next pass.
            if (!(flags_ & BASSMOD_FLAG_LOOP)) return endPlay(fired);
            // Queued ahead of the POS sync for the new pass's first row, so the caller receives
            // the two in that order.
            fire(BASSMOD_SYNC_END, 0, fired);
            if (played != 0) { // the module stopped itself: begin the next pass afresh
                if (!startReplayer()) break;
                continue;
            }
            // Remembered so that the following ticks are not taken for the end of another pass.
            loopCount_ = frame.loop_count;
        }
        // A damaged module can drive the decoder to a tempo at which a tick holds no sound
        // (or more than its buffer): mixing could never move on, so play ends there.
        if (frame.buffer == nullptr || frame.buffer_size <= 0 || frame.buffer_size % 4 != 0 ||
            frame.buffer_size > frame.total_size)
            return endPlay(fired);

        const int order = toWord(frame.pos), row = toWord(frame.row), tick = toWord(frame.frame);
        // The tick test catches a row that follows itself, such as a one-row loop: order and row
        // stay the same but the tick falls from, say, 5 back to 0.
        const bool newRow = order != order_ || row != row_ || tick <= tick_;
        order_ = order;
        row_ = row;
        tick_ = tick;
        speed_ = frame.speed;
        if (newRow)
            fire(BASSMOD_SYNC_POS,
                 static_cast<std::uint32_t>(order_) | static_cast<std::uint32_t>(row_) << 16,
                 fired);

        const auto* samples = static_cast<const std::int16_t*>(frame.buffer);
        // buffer_size is in bytes, so half of it is the sample count. The samples are copied
        // because libxmp reuses its buffer for the next tick.
        carry_.assign(samples, samples + frame.buffer_size / 2);
        carryAt_ = 0;
        return true;
    }
    state_ = PlayState::Stopped;
    return false;
}

bool ModulePlayer::endPlay(std::vector<FiredSync>& fired) {
    fire(BASSMOD_SYNC_END, 0, fired);
    state_ = PlayState::Stopped;
    startReplayer();
    return false;
}

void ModulePlayer::fire(std::uint32_t type, std::uint32_t data,
                        std::vector<FiredSync>& fired) const {
    // Syncs are queued in the order they were installed and not called here: a procedure that
    // added or removed one would change syncs_ under this loop.
    for (const Sync& sync : syncs_) {
        if (sync.type != type) continue;
        if (type == BASSMOD_SYNC_POS) {
            // A param of 0xffff0003 splits into order 3 and any row, so it matches data
            // 0x00100003, which is order 3, row 16.
            const std::uint32_t order = sync.param & 0xffff, row = sync.param >> 16;
            if (order != kAnyWord && order != (data & 0xffff)) continue;
            if (row != kAnyWord && row != (data >> 16)) continue;
        }
        fired.push_back({sync.handle, sync.proc, data, sync.user});
    }
}

void ModulePlayer::stop() {
    // Without the flag below, position and carry buffer stay as they are, and a later play
    // continues from the same sample.
    state_ = PlayState::Stopped;
    if (flags_ & BASSMOD_FLAG_POSRESET) startReplayer();
}

void ModulePlayer::reset() {
    // Saved first because startReplayer zeroes both. The tick within the row is not kept, so the
    // row begins again.
    const int order = order_, row = row_;
    if (!startReplayer()) {
        state_ = PlayState::Stopped;
        return;
    }
    if (order != 0 || row != 0) setPosition(order, row);
}

bool ModulePlayer::setPosition(int order, int row) {
    if (order < 0 || order >= orders_ || row < 0) return false;
    xmp_context ctx = xmp(ctx_);
    xmp_module_info info;
    xmp_get_module_info(ctx, &info);
    // An order entry may be a marker or name a pattern the module lacks; the checks below refuse
    // it before libxmp is moved.
    const int pattern = info.mod->xxo[order];
    if (pattern >= info.mod->pat || info.mod->xxp[pattern] == nullptr ||
        row >= info.mod->xxp[pattern]->rows)
        return false;
    // Order 0 answers -1, "restart the sequence", which is no error.
    const int moved = xmp_set_position(ctx, order);
    if (moved == -XMP_ERROR_INVALID || moved == -XMP_ERROR_STATE) return false;
    if (row > 0 && xmp_set_row(ctx, row) < 0) return false;
    order_ = order;
    row_ = row;
    // order_ and row_ already equal the target, so it is the tick test in nextTick that lets the
    // POS sync for this row fire.
    tick_ = 0;
    // Drops what is left of the old position's tick, so the jump is heard at once.
    carry_.clear();
    carryAt_ = 0;
    return true;
}

std::uint32_t ModulePlayer::position() const {
    // With row 10, scaler 64, speed 6 and tick 3, the share is 3 * 64 / 6 = 32 and the row word
    // 672. The cap at scaler_ - 1 keeps a tick count that reaches the speed from spilling into the
    // next row, and makes the share 0 at scaler 1.
    const int share = speed_ > 0 ? std::min(tick_ * scaler_ / speed_, scaler_ - 1) : 0;
    const std::uint32_t rowWord =
        std::min<std::uint32_t>(static_cast<std::uint32_t>(row_ * scaler_ + share), 0xffff);
    return static_cast<std::uint32_t>(order_) | rowWord << 16;
}

bool ModulePlayer::setPositionScaler(int scale) {
    // At 256, row 255 with the largest share gives 255 * 256 + 255 = 65535, just filling the row
    // word; position caps later rows there.
    if (scale < 1 || scale > 256) return false;
    scaler_ = scale;
    return true;
}

bool ModulePlayer::setAmplify(int amp) {
    if (amp < 0 || amp > 100) return false;
    amplify_ = amp;
    // One level maps to two libxmp parameters, so the split is worked out in that one place.
    applyPlayerSettings();
    return true;
}

bool ModulePlayer::setPanSeparation(int percent) {
    if (percent < 0 || percent > 100) return false;
    panSeparation_ = percent;
    xmp_set_player(xmp(ctx_), XMP_PLAYER_MIX, percent);
    return true;
}

bool ModulePlayer::setChannelMuted(int channel, bool muted) {
    if (channel < 0 || channel >= channels_) return false;
    // muted_ is empty until the first call; resizing adds unmuted entries and keeps those already
    // set.
    muted_.resize(static_cast<std::size_t>(channels_));
    muted_[static_cast<std::size_t>(channel)] = muted;
    xmp_channel_mute(xmp(ctx_), channel, muted ? 1 : 0);
    return true;
}

int ModulePlayer::playerParameter(int param) const {
    return xmp_get_player(xmp(ctx_), param);
}

BASSMOD_HSYNC ModulePlayer::addSync(std::uint32_t type, std::uint32_t param, BASSMOD_SYNCPROC proc,
                                    std::uint32_t user) {
    if (proc == nullptr) return 0;
    if (type == BASSMOD_SYNC_POS) {
        // Only the order is checked. A row beyond its pattern is accepted and simply does not
        // match.
        const std::uint32_t order = param & 0xffff;
        if (order != kAnyWord && order >= static_cast<std::uint32_t>(orders_)) return 0;
    } else if (type != BASSMOD_SYNC_END) {
        return 0;
    }
    BASSMOD_HSYNC handle = nextSyncHandle.fetch_add(1);
    if (handle == 0) handle = nextSyncHandle.fetch_add(1); // 0 means "no sync"
    syncs_.push_back({handle, type, param, proc, user});
    return handle;
}

bool ModulePlayer::removeSync(BASSMOD_HSYNC handle) {
    const auto it = std::find_if(syncs_.begin(), syncs_.end(),
                                 [handle](const Sync& s) { return s.handle == handle; });
    if (it == syncs_.end()) return false;
    syncs_.erase(it);
    return true;
}

// Lets a caller holding a queued FiredSync find out whether that sync is still installed.
bool ModulePlayer::hasSync(BASSMOD_HSYNC handle) const {
    return std::any_of(syncs_.begin(), syncs_.end(),
                       [handle](const Sync& s) { return s.handle == handle; });
}

// Only the target moves here; apply brings the gain itself to it, at once or by gliding.
void MasterGain::setVolume(int percent) {
    volume_ = std::clamp(percent, 0, 100);
    target_ = static_cast<float>(volume_) / 100.0f;
}

void MasterGain::apply(std::int16_t* out, int frames, bool ramp) {
    if (!ramp) current_ = target_;
    // Full volume leaves the samples untouched, but only once a glide has arrived there.
    if (current_ == target_ && target_ == 1.0f) return;
    // The step is per frame, so a change from 100 to 50 takes 128 frames. The min and max below
    // land exactly on the target, which lets the equality test above hold afterwards.
    const float step = 1.0f / kRampFrames;
    for (int i = 0; i < frames; ++i) {
        if (current_ < target_)
            current_ = std::min(current_ + step, target_);
        else if (current_ > target_)
            current_ = std::max(current_ - step, target_);
        // Both channels of a frame get the same gain, so a glide does not shift the stereo
        // balance.
        for (int c = 0; c < 2; ++c) {
            const float v = std::round(static_cast<float>(out[2 * i + c]) * current_);
            out[2 * i + c] = static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
        }
    }
}

} // namespace bassmod
