#pragma once
// The calls of a session held in memory, compactly: for a reader that
// cannot read its input twice (a pipe) and must keep what it checked until
// it replays it. A few bytes a call where its line takes about twenty:
//
//   reset          0x00
//   spawn          0x01, the index of the effect among the reader's list in
//                  groups of 7 bits, the lowest first, every group but the
//                  last with 0x80 added; then X and Y, 4 bytes each
//   update         0x02 and DT, 4 bytes
//   the same step  0x03, an update of the DT of the update before it
//   start          0x04, the index of the effect as for a spawn, X and Y
//   move           0x05, the start's number in groups of 7 bits as the
//                  effect of a spawn, then X and Y
//   stop           0x06 and the start's number
//   remove         0x07 and the start's number
//
// The first byte of a call says its kind: the kinds 0x04 to 0x07 came with
// the calls on instances, and the bytes of calls without them are those of
// before, read as before.
//
// A float's 4 bytes are its bits, the lowest byte first, so that every
// float comes back as it went in, the sign of a zero and denormals
// included. A spawn takes 10 bytes up to 127 effects, 11 up to 16383, and
// so on; an update 5 bytes, or 1; a stop or a remove 2 bytes up to the
// 127th start.

#include <session/call.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace session {

class CompactCalls {
public:
    // The bytes add(call, effect) would add.
    std::size_t size_of(const Call& call, std::size_t effect) const noexcept;

    // Adds `call`; for a spawn or a start, `effect` is the index of its name
    // in the list that replay() is given, and the name itself is not kept.
    void add(const Call& call, std::size_t effect);

    // Makes room for `bytes` in all, so that adding up to them allocates
    // nothing.
    void reserve(std::size_t bytes) { bytes_.reserve(bytes); }

    // The bytes held, and the room there is for them.
    std::size_t size() const noexcept { return bytes_.size(); }
    std::size_t capacity() const noexcept { return bytes_.capacity(); }

    // Hands every call to `make`, in order, as reading its line makes it
    // (the fields of the other kinds at their defaults), a spawn's or a
    // start's name being names[effect].
    void replay(std::span<const std::string> names, const std::function<void(const Call&)>& make) const;

private:
    std::vector<unsigned char> bytes_;
    bool has_step_ = false;
    std::uint32_t step_ = 0;  // the bits of the last update's DT
};

}  // namespace session
