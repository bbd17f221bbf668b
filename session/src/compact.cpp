/*
 * Packs calls into one growing byte array and unpacks them again in the same order. add() writes a
 * tag and then the call's values, and replay() walks the bytes from the start, reading for each
 * tag exactly what add() wrote. An update may lean on an earlier one for its step, so the bytes
 * make sense only when read from the beginning. The three methods have to agree on the layout: a
 * change to one kind needs the same change in size_of(), add() and replay().
 */
#include <session/compact.h>

#include <bit>
#include <cassert>

namespace session {

namespace {

// The position of a name is its byte value, so a new tag belongs at the end, where it shifts none
// of the others.
enum Tag : unsigned char {
    reset_tag,
    spawn_tag,
    update_tag,
    same_update_tag,
    start_tag,
    move_tag,
    stop_tag,
    remove_tag
};

// Zero still takes one byte. 16384 leaves 128 after the first shift and 1 after the second, hence
// 3 bytes.
std::size_t number_size(std::uint64_t value) {
    std::size_t size = 1;
    for (std::uint64_t rest = value >> 7; rest != 0; rest >>= 7) {
        ++size;
    }
    return size;
}

// 300 becomes 0xac 0x02: its low 7 bits, 0x2c, with 0x80 added, then the remaining 2.
void put_number(std::vector<unsigned char>& bytes, std::uint64_t value) {
    for (std::uint64_t rest = value;; rest >>= 7) {
        if (rest < 0x80) {
            bytes.push_back(static_cast<unsigned char>(rest));
            break;
        }
        bytes.push_back(static_cast<unsigned char>(0x80 | (rest & 0x7f)));
    }
}

// Moves `at` past the number. There is no end check: the bytes must come from put_number, whose
// last group is below 0x80.
std::uint64_t get_number(const unsigned char*& at) {
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        const unsigned char byte = *at++;
        // Widened before the shift, because groups after the fourth go beyond 32 bits.
        value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        if (byte < 0x80) {
            return value;
        }
    }
}

void put_float(std::vector<unsigned char>& bytes, float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<unsigned char>(bits >> shift));
    }
}

float get_float(const unsigned char*& at) {
    std::uint32_t bits = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        bits |= static_cast<std::uint32_t>(*at++) << shift;
    }
    return std::bit_cast<float>(bits);
}

}  // namespace

std::size_t CompactCalls::size_of(const Call& call, std::size_t effect) const noexcept {
    switch (call.kind) {
    case Call::Kind::reset:
        return 1;
    case Call::Kind::spawn:
    case Call::Kind::start:
        return 1 + number_size(effect) + 8;
    case Call::Kind::move:
        return 1 + number_size(call.instance) + 8;
    case Call::Kind::stop:
    case Call::Kind::remove:
        return 1 + number_size(call.instance);
    case Call::Kind::update:
        break;
    }
    // Compares bits, not values, so that 0 and -0 stay distinct and a NaN matches itself. The
    // answer holds for the state before add(): a new DT costs 5 bytes, and 1 if asked again after
    // adding it.
    return has_step_ && std::bit_cast<std::uint32_t>(call.dt) == step_ ? 1 : 5;
}

void CompactCalls::add(const Call& call, std::size_t effect) {
    switch (call.kind) {
    case Call::Kind::reset:
        bytes_.push_back(reset_tag);
        break;
    case Call::Kind::spawn:
    case Call::Kind::start:
        bytes_.push_back(call.kind == Call::Kind::spawn ? spawn_tag : start_tag);
        put_number(bytes_, effect);
        put_float(bytes_, call.x);
        put_float(bytes_, call.y);
        break;
    case Call::Kind::move:
        bytes_.push_back(move_tag);
        put_number(bytes_, call.instance);
        put_float(bytes_, call.x);
        put_float(bytes_, call.y);
        break;
    case Call::Kind::stop:
    case Call::Kind::remove:
        bytes_.push_back(call.kind == Call::Kind::stop ? stop_tag : remove_tag);
        put_number(bytes_, call.instance);
        break;
    case Call::Kind::update:
        // Calls of other kinds in between do not clear the step: an update, a spawn and an update
        // of the same DT still end in a single byte.
        if (has_step_ && std::bit_cast<std::uint32_t>(call.dt) == step_) {
            bytes_.push_back(same_update_tag);
        } else {
            bytes_.push_back(update_tag);
            put_float(bytes_, call.dt);
            has_step_ = true;
            step_ = std::bit_cast<std::uint32_t>(call.dt);
        }
        break;
    }
}

void CompactCalls::replay(std::span<const std::string> names, const std::function<void(const Call&)>& make) const {
    Call call;
    float step = 0.0f;
    const unsigned char* at = bytes_.data();
    const unsigned char* const end = at + bytes_.size();
    while (at != end) {
        // One Call serves the whole replay, so leftovers of the call before are cleared. `make`
        // gets a reference to it and must copy what it wants to keep.
        call.name.clear();
        call.x = 0.0f;
        call.y = 0.0f;
        call.dt = 0.0f;
        call.instance = 0;
        const unsigned char tag = *at++;
        switch (tag) {
        case reset_tag:
            call.kind = Call::Kind::reset;
            break;
        case spawn_tag:
        case start_tag: {
            const auto effect = static_cast<std::size_t>(get_number(at));
            // Checked only in builds with assertions on; the caller must pass a list that covers
            // each index given to add().
            assert(effect < names.size());
            call.kind = tag == spawn_tag ? Call::Kind::spawn : Call::Kind::start;
            call.name = names[effect];
            call.x = get_float(at);
            call.y = get_float(at);
            break;
        }
        case move_tag:
            call.kind = Call::Kind::move;
            call.instance = get_number(at);
            call.x = get_float(at);
            call.y = get_float(at);
            break;
        case stop_tag:
        case remove_tag:
            call.kind = tag == stop_tag ? Call::Kind::stop : Call::Kind::remove;
            call.instance = get_number(at);
            break;
        case update_tag:
            step = get_float(at);
            [[fallthrough]];
        // Reached by same_update_tag, with the step of an earlier update, and by update_tag, which
        // has just read a new one.
        default:
            call.kind = Call::Kind::update;
            call.dt = step;
            break;
        }
        make(call);
    }
}

}  // namespace session
