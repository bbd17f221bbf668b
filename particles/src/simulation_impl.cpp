/*
 * Keeps the live instances of all effects and runs their frames. Each effect has a pool that holds
 * its instances; `order` and `serials` list the live ones in spawn order, by pool index and by
 * ascending serial, and must change together with the pools. update advances the pools, settles
 * the instances in spawn order from one random engine, or in chunks on the worker team by counted
 * draws, then removes the failed and the ended. Drawing reuses the frame plan the last update
 * left, and reading maps serials to ranks.
 */
#include "simulation_impl.h"

#include <particles/runtime/look_batch.h>
#include <particles/runtime/read_batch.h>
#include <particles/runtime/room_for_one.h>
#include <text/quote.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

namespace particles {

const std::vector<std::string_view>& ParticleSimulationImpl::system_names() const {
    return names;
}

// Returns the new instance's serial, its number since the last reset. Serials only grow, so
// appending keeps `serials` sorted, as live_index's binary search needs.
std::uint32_t ParticleSimulationImpl::add_instance(std::string_view name, float x, float y) {
    const auto entry = registry.find(name);
    if (entry == registry.end()) {
        throw std::invalid_argument("no such ParticleSystem");
    }
    if (spawned == std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("too many instances since the last reset");
    }
    // Made before the pool takes the instance: if memory runs out here, pool and lists still
    // agree.
    detail::room_for_one(order);
    detail::room_for_one(serials);
    const std::size_t pool = entry->second.pool;
    const std::uint32_t serial = spawned;
    pools[pool]->add(x, y, serial);
    order.push_back(static_cast<std::uint32_t>(pool));
    serials.push_back(serial);
    ++spawned;
    room_for_ranks();
    return serial;
}

void ParticleSimulationImpl::spawn(std::string_view name, float x, float y) {
    add_instance(name, x, y);
}

InstanceHandle ParticleSimulationImpl::spawn_instance(std::string_view name, float x, float y) {
    return handle_of(add_instance(name, x, y));
}

// Finds an instance's place in `order` and `serials`. A handle is handles_before + serial + 1:
// with handles_before 10 and spawned 4, the handles given so far are 1 to 14, and 13 is serial 2.
// Handles up to 10 date from before a reset and count as ended. Without ended_throws an ended
// instance gives order.size(); a handle never given throws either way.
std::size_t ParticleSimulationImpl::live_index(InstanceHandle instance, bool ended_throws) const {
    if (instance.id == 0 || instance.id > handles_before + spawned) {
        throw std::invalid_argument("no instance has the handle " + std::to_string(instance.id) +
                                    ": this simulation never gave it");
    }
    std::size_t index = order.size();
    if (instance.id > handles_before) {
        const auto serial = static_cast<std::uint32_t>(instance.id - handles_before - 1);
        const auto at = std::lower_bound(serials.begin(), serials.end(), serial);
        if (at != serials.end() && *at == serial) {
            index = static_cast<std::size_t>(at - serials.begin());
        }
    }
    if (index == order.size() && ended_throws) {
        throw std::invalid_argument("the instance of handle " + std::to_string(instance.id) + " has ended");
    }
    return index;
}

void ParticleSimulationImpl::move_instance(InstanceHandle instance, float x, float y) {
    const std::size_t k = live_index(instance);
    pools[order[k]]->move_to(serials[k], x, y);
}

void ParticleSimulationImpl::stop_instance(InstanceHandle instance) {
    const std::size_t k = live_index(instance);
    pools[order[k]]->stop(serials[k]);
}

// Sizes the serial-to-rank table when instances change, so that instance_ranks need not allocate.
// While every spawned instance is alive a serial is its own rank and no table is needed. Serials
// 3, 5 and 9 need 7 entries, from the first to the last. The contents are left unset; ranks_stale
// makes instance_ranks fill them.
void ParticleSimulationImpl::room_for_ranks() noexcept {
    ranks_stale = true;
    if (serials.size() == spawned || serials.empty()) {
        return;
    }
    const std::size_t needed = std::size_t{serials.back()} + 1 - serials.front();
    if (needed > rank_room) {
        try {
            const std::size_t room = std::max(needed, 2 * rank_room);
            ranks = std::make_unique_for_overwrite<std::uint32_t[]>(room);
            rank_room = room;
        } catch (const std::bad_alloc&) {
            // Not an error: with rank_room 0, instance_ranks hands out the serials themselves
            // instead.
            ranks.reset();
            rank_room = 0;
        }
    }
}

void ParticleSimulationImpl::remove_instance(InstanceHandle instance) {
    const std::size_t k = live_index(instance);
    const std::uint32_t serial = serials[k];
    pools[order[k]]->remove(std::span<const std::uint32_t>(&serial, 1));
    order.erase(order.begin() + static_cast<std::ptrdiff_t>(k));
    serials.erase(serials.begin() + static_cast<std::ptrdiff_t>(k));
    room_for_ranks();
}

bool ParticleSimulationImpl::instance_alive(InstanceHandle instance) const {
    return live_index(instance, false) != order.size();
}

// Drops the serials in `gone`, which must be sorted ascending for the binary search. Both lists
// are compacted in place, so the survivors keep spawn order, and resize only shrinks, so nothing
// allocates.
void ParticleSimulationImpl::forget(std::span<const std::uint32_t> gone) noexcept {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < serials.size(); ++k) {
        if (!std::binary_search(gone.begin(), gone.end(), serials[k])) {
            order[kept] = order[k];
            serials[kept] = serials[k];
            ++kept;
        }
    }
    order.resize(kept);
    serials.resize(kept);
}

void ParticleSimulationImpl::reset() {
    for (const auto& pool : pools) {
        pool->clear();
    }
    order.clear();
    serials.clear();
    ranks_stale = true;
    // Moves the handle range past every one given so far, so that serials can restart at 0 without
    // an old handle naming a new instance.
    handles_before += spawned;
    spawned = 0;
    plan = {};
}

std::size_t ParticleSimulationImpl::stored() const noexcept {
    std::size_t records = 0;
    for (const auto& pool : pools) {
        records += pool->stored();
    }
    return records;
}

// An effect has the same index in `pools`, `names` and `cursors`, and `order` stores that index.
// `names` holds views, so the name's characters must outlive the simulation. Room is made before
// the registry learns the name, so running out of memory there leaves no entry without a pool.
void ParticleSimulationImpl::register_pool(std::string_view name, const void* definition,
                                           std::unique_ptr<detail::EffectPoolBase> pool) {
    detail::room_for_one(names);
    detail::room_for_one(pools);
    detail::room_for_one(cursors);
    registry.try_emplace(name, Descr{definition, pools.size()});
    names.push_back(name);
    pools.push_back(std::move(pool));
    cursors.push_back(0);
}

void ParticleSimulationImpl::register_entry(const detail::EffectEntry& entry) {
    const std::string_view name = entry.name;
    if (name.empty()) {
        throw std::invalid_argument("an effect name must not be empty");
    }
    for (const char c : name) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, are not taken for values below
        // 0x20 where char is signed.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            throw std::invalid_argument("the effect name " + text::quoted(name, '"') + " holds a control byte");
        }
    }
    // The catalogue is registered first and so holds the pool indices below catalogue_size, which
    // tells a clash with it from a name given twice. A refused entry never reaches make_pool.
    if (const auto taken = registry.find(name); taken != registry.end()) {
        throw std::invalid_argument(
            "duplicate effect name " + text::quoted(name, '"') +
            (taken->second.pool < catalogue_size ? ": the catalogue has an effect of that name" : ": given twice"));
    }
    register_pool(name, entry.definition, entry.make_pool(entry.definition));
}

// One frame: advance, settle, remove the failed, sweep out the ended. An instance that throws
// while settling does not stop the others; the first failure in spawn order is thrown at the very
// end, when the lists match the pools again and the next update can run.
void ParticleSimulationImpl::update(Seconds dt) {
    const float step = dt.count();
    // A step that is not a number would leave every instance's time NaN, and
    // an infinite one its time infinite: either stops every emitter for good.
    if (!std::isfinite(step)) {
        throw std::invalid_argument("time step must be a finite number of seconds");
    }

    plan = detail::FramePlan::of(stored(), workers ? static_cast<std::size_t>(thread_count) : 1, split_min_records);
    const std::size_t chunks = std::min(order.size(), plan.parts * chunks_per_part);
    // The tests run left to right, so room for the settling is only asked for when the rest allows
    // it. If one fails, the instances are settled one after another on this thread.
    const bool parallel = plan.split() && chunks != 0 && settle_countable() && room_for_settle(chunks);
    for (const auto& pool : pools) {
        pool->count_draws(parallel || check_settle);
        pool->begin_advance(plan);
    }
    const auto advance = [&](std::size_t part) {
        for (const auto& pool : pools) {
            pool->advance(part, step);
        }
        if (parallel) {
            count_segment(part);
        }
    };
    if (plan.split()) {
        workers->run(plan.parts, advance);
    } else {
        advance(0);
    }
    for (const auto& pool : pools) {
        pool->close();
    }
    std::fill(cursors.begin(), cursors.end(), 0);
    failed.clear();
    std::string failure;
    std::size_t first_failed = 0;
    // The settling runs outside the try, in settle_from, so that only its
    // one call per frame (and one per failure) is made where an exception
    // is caught: in a build whose exceptions are not free where none is
    // thrown (WebAssembly's, whose calls in a try go through the host), the
    // instances' calls cost what they cost elsewhere.
    std::size_t next = 0;
    if (parallel) {
        settle_parallel(chunks, failure, first_failed);
        next = order.size();
    }
    // settle_from moves `next` by reference, so after a throw it names the failed instance. That
    // instance's pool cursor was moved on before the call, so stepping `next` is enough for the
    // loop to resume with the following instance.
    while (next < order.size()) {
        try {
            if (check_settle) {
                settle_checked_from(next);
            } else {
                settle_from(next);
            }
        } catch (const std::exception& error) {
            if (failed.empty()) {
                failure = error.what();
                first_failed = next;
            }
            failed.push_back(serials[next++]);
        } catch (...) {
            if (failed.empty()) {
                failure = "an exception that is not a std::exception";
                first_failed = next;
            }
            failed.push_back(serials[next++]);
        }
    }
    std::string_view failed_effect;
    if (!failed.empty()) {
        // Looked up now, because first_failed is an index into `order`, which forget compacts.
        failed_effect = names[order[first_failed]];
        for (const auto& pool : pools) {
            pool->remove(failed);
        }
        forget(failed);
    }
    ended.clear();
    for (const auto& pool : pools) {
        pool->sweep(ended);
    }
    if (!ended.empty()) {
        // Each pool appended its own ended serials in turn, so the list as a whole may be out of
        // order, and forget needs it sorted.
        std::sort(ended.begin(), ended.end());
        forget(ended);
    }
    if (!failed.empty() || !ended.empty()) {
        room_for_ranks();
    }
    if (!failed.empty()) {
        throw InstanceFailure(failed_effect, handle_of(failed.front()), failure, failed.size());
    }
}

// Spawn order across the pools fixes which instance gets which random outputs. Each pool's cursor
// counts its instances met so far: an `order` of 0, 1, 0 settles instance 0 of pool 0, instance 0
// of pool 1, then instance 1 of pool 0.
void ParticleSimulationImpl::settle_from(std::size_t& next) {
    for (; next < order.size(); ++next) {
        const std::uint32_t pool = order[next];
        pools[pool]->settle(cursors[pool]++, engine);
    }
}

// As settle_from, but compares where the engine ends with where the pool's count said it would; a
// difference is counted in settle_mismatches and the frame goes on.
void ParticleSimulationImpl::settle_checked_from(std::size_t& next) {
    for (; next < order.size(); ++next) {
        const std::uint32_t p = order[next];
        detail::EffectPoolBase& pool = *pools[p];
        const std::size_t k = cursors[p]++;
        if (!pool.countable()) {
            pool.settle(k, engine);
            continue;
        }
        // Draws the instance's own values first, as its settle would, so
        // that what the rest draws is known.
        pool.prepare_counted(k, engine);
        detail::Engine expected = engine;
        expected.discard(pool.draws()[k]);
        pool.settle(k, engine);
        if (!(engine == expected)) {
            ++settle_mismatches;
        }
    }
}

bool ParticleSimulationImpl::settle_countable() const noexcept {
    return std::all_of(pools.begin(), pools.end(),
                       [](const auto& pool) { return pool->instances() == 0 || pool->countable(); });
}

// Sizes what count_segment and settle_parallel write into, before the team starts. Returning false
// for lack of memory only sends update back to settling in sequence.
bool ParticleSimulationImpl::room_for_settle(std::size_t chunks) noexcept {
    try {
        const std::size_t n = order.size();
        settle_index.resize(n);
        settle_begin.resize(n);
        settle_end.resize(n);
        chunk_bounds.resize(chunks + 1);
        chunk_ended.resize(chunks);
        if (chunk_engines.size() < chunks) {
            chunk_engines.resize(chunks);
        }
        if (chunk_starts.size() < chunks) {
            chunk_starts.resize(chunks);
        }
        if (chunk_failures.size() < chunks) {
            chunk_failures.resize(chunks);
        }
        for (std::size_t c = 0; c < chunks; ++c) {
            chunk_failures[c] = ChunkFailures{};
        }
        // New flags start at 0 and settle_parallel puts back to 0 each one it finds set, so none
        // needs clearing here.
        settle_failed.resize(n);
        walk_counts.resize(plan.parts * walk_row());
        walk_outputs.resize(plan.parts);
        walk_unknown.resize(plan.parts);
        pool_draws.resize(pools.size());
        for (const auto& pool : pools) {
            if (pool->instances() != 0) {
                pool->begin_staging(chunks);
            }
        }
        staging_failed.clear();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

namespace {

// The message of a failure, as update reports it.
std::string message_of(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "an exception that is not a std::exception";
    }
}

}  // namespace

// Counts the instances of each pool in segment s of `order`, into that segment's own row, so the
// parts can count at the same time. walk_on_team turns the counts into starting places.
void ParticleSimulationImpl::count_segment(std::size_t s) noexcept {
    const std::size_t n = order.size();
    std::size_t* const own = walk_counts.data() + s * walk_row();
    std::fill_n(own, pools.size(), 0);
    const std::size_t end = detail::share_begin(n, s + 1, plan.parts);
    for (std::size_t i = detail::share_begin(n, s, plan.parts); i < end; ++i) {
        ++own[order[i]];
    }
}

std::size_t ParticleSimulationImpl::segment_of(std::size_t i) const noexcept {
    // share_begin's segments: the first n % segments of them one longer.
    const std::size_t n = order.size();
    // With 10 instances in 4 segments q and r are both 2: the segments hold 3, 3, 2 and 2, and i =
    // 7 gives 2 + (7 - 6) / 2 = 2. With fewer instances than segments q is 0, but `longer` is then
    // n, so an i below n never reaches the division by q. An i of n must not be passed.
    const std::size_t q = n / walk_segments;
    const std::size_t r = n % walk_segments;
    const std::size_t longer = r * (q + 1);
    return i < longer ? i / (q + 1) : r + (i - longer) / q;
}

// Gives each instance its index in its pool and its range of engine outputs, counted from its
// segment's start. Returns false, with `total` untouched, if some instance's count is not known
// yet; settle_parallel then walks again in sequence and overwrites these ranges.
bool ParticleSimulationImpl::walk_on_team(std::uint64_t& total) {
    const std::size_t n = order.size();
    const std::size_t segments = plan.parts;
    const std::size_t pool_count = pools.size();
    const std::size_t row = walk_row();
    std::size_t* const counts = walk_counts.data();
    // Where each segment (whose instances of each pool the advance
    // counted) starts in each pool.
    for (std::size_t p = 0; p < pool_count; ++p) {
        std::size_t before = 0;
        // Turns counts into starts: 3, 1 and 2 instances of a pool in three segments become 0, 3
        // and 4.
        for (std::size_t s = 0; s < segments; ++s) {
            const std::size_t here = counts[s * row + p];
            counts[s * row + p] = before;
            before += here;
        }
    }
    // Each segment's outputs from its start, then from the frame's.
    workers->run(segments, [&](std::size_t s) {
        std::size_t* const cursor = counts + s * row;
        std::uint64_t outputs = 0;
        bool unknown = false;
        const std::size_t end = detail::share_begin(n, s + 1, segments);
        for (std::size_t i = detail::share_begin(n, s, segments); i < end; ++i) {
            const std::uint32_t p = order[i];
            const std::size_t k = cursor[p]++;
            settle_index[i] = static_cast<std::uint32_t>(k);
            std::uint64_t draws = pool_draws[p][k];
            if (draws == detail::unknown_draws) {
                unknown = true;
                draws = 0;
            }
            settle_begin[i] = outputs;
            outputs = detail::draws_plus(outputs, draws);
            settle_end[i] = outputs;
        }
        walk_outputs[s] = outputs;
        walk_unknown[s] = unknown ? 1 : 0;
    });
    if (std::any_of(walk_unknown.begin(), walk_unknown.begin() + static_cast<std::ptrdiff_t>(segments),
                    [](unsigned char unknown) { return unknown != 0; })) {
        return false;
    }
    // The same running sum over the segments' outputs: from a `total` of 0, outputs of 10, 4 and 7
    // become starts of 0, 10 and 14, and `total` ends at 21.
    for (std::size_t s = 0; s < segments; ++s) {
        const std::uint64_t here = walk_outputs[s];
        walk_outputs[s] = total;
        total = detail::draws_plus(total, here);
    }
    walk_segments = segments;
    return true;
}

// Settles the frame on the team in four steps: a walk that places each instance's outputs, the
// chunks, each with its own copy of the engine, the copying of staged records, and the gathering
// of failures. Expects room_for_settle to have succeeded and the cursors to be 0.
void ParticleSimulationImpl::settle_parallel(std::size_t chunks, std::string& failure, std::size_t& first_failed) {
    const std::size_t n = order.size();
    for (std::size_t p = 0; p < pools.size(); ++p) {
        pool_draws[p] = pools[p]->draws();
    }
    // The walk: each instance's first output and its last, in spawn order,
    // on the team while every instance's count is known. Otherwise, one
    // after another: an instance not prepared yet draws its own values now,
    // from the walker at its place; its settle then draws them no more.
    std::uint64_t total = 0;
    std::uint64_t walked = 0;  // the walker's place, once it is made
    bool walking = false;
    const bool walked_on_team = walk_on_team(total);
    if (!walked_on_team) {
        walk_segments = 1;  // settle_begin and settle_end from the frame's start
        walk_outputs[0] = 0;
    }
    for (std::size_t i = walked_on_team ? n : 0; i < n; ++i) {
        const std::uint32_t p = order[i];
        const std::size_t k = cursors[p]++;
        settle_index[i] = static_cast<std::uint32_t>(k);
        std::uint64_t draws = pool_draws[p][k];
        if (draws == detail::unknown_draws) {
            if (!walking) {
                walker = engine;
                walking = true;
            }
            // With `total` at 40 and the walker left at 25, this skips 15. The own values drawn
            // next lie ahead of settle_begin, so the chunk's engine has to skip them later.
            walker.discard(total - walked);
            total = detail::draws_plus(total, pools[p]->prepare_counted(k, walker));
            walked = total;
            draws = pool_draws[p][k];
        }
        settle_begin[i] = total;
        total = detail::draws_plus(total, draws);
        settle_end[i] = total;
    }
    // Chunks of about equal work: instance i's work before it is its first
    // output plus instance_work for each instance before it.
    const auto work_before = [&](std::size_t i) { return outputs_before(i) + instance_work * i; };
    const std::uint64_t work = total + instance_work * n;
    chunk_bounds[0] = 0;
    for (std::size_t c = 1; c < chunks; ++c) {
        // Equals work * c / chunks without forming that product, which could overflow: for work
        // 103, 4 chunks and c = 3 it is 25 * 3 + 3 * 3 / 4 = 77.
        const std::uint64_t share = work / chunks * c + work % chunks * c / chunks;
        // Searches for the first instance whose work before it reaches the share. Starting from
        // the previous bound keeps the bounds ascending; an instance larger than a share can leave
        // chunks empty.
        std::size_t lo = chunk_bounds[c - 1];
        std::size_t hi = n;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (work_before(mid) < share) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        chunk_bounds[c] = lo;
    }
    chunk_bounds[chunks] = n;
    // Each chunk's engine, at its first instance's first output; the
    // caller's ends at the frame's last.
    const auto chunk_first = [&](std::size_t c) {
        return chunk_bounds[c] < n ? outputs_before(chunk_bounds[c]) : total;
    };
#ifdef NDEBUG
    const bool check = check_settle;
#else
    const bool check = true;
#endif
    std::uint64_t place = 0;
    for (std::size_t c = 0; c < chunks; ++c) {
        engine.discard(chunk_first(c) - place);
        place = chunk_first(c);
        chunk_engines[c] = engine;
        if (check) {
            chunk_starts[c] = engine;
        }
    }
    // The next frame goes on from here, past every output counted for this one, whatever the
    // chunks' own engines do.
    engine.discard(total - place);

    workers->run(chunks, [&](std::size_t c) {
        detail::Engine& chunk_engine = chunk_engines[c];
        ChunkFailures& failures = chunk_failures[c];
        std::uint64_t at = chunk_first(c);
        // The segment of the walk instance i is in, and the output its
        // counts start from.
        std::size_t segment = chunk_bounds[c] < n ? segment_of(chunk_bounds[c]) : 0;
        std::size_t segment_end = detail::share_begin(n, segment + 1, walk_segments);
        std::uint64_t base = walk_outputs[segment];
        for (std::size_t i = chunk_bounds[c]; i < chunk_bounds[c + 1]; ++i) {
            while (i >= segment_end) {
                ++segment;
                segment_end = detail::share_begin(n, segment + 1, walk_segments);
                base = walk_outputs[segment];
            }
            // Skips the outputs between the previous instance's range and this one's, which the
            // walker already drew as own values. Without the skip they would be used twice.
            chunk_engine.discard(settle_begin[i] + base - at);
            try {
                pools[order[i]]->settle_staged(settle_index[i], chunk_engine, c);
            } catch (...) {
                // The exception is kept here and the chunk goes on with its next instance. Only
                // the first is stored, since only the frame's first failure is reported by its
                // message.
                if (failures.count++ == 0) {
                    failures.first = std::current_exception();
                }
                settle_failed[i] = 1;
            }
            at = settle_end[i] + base;
        }
        chunk_ended[c] = at;
    });
    ++parallel_settles;
    if (check) {
        for (std::size_t c = 0; c < chunks; ++c) {
            // A settle that threw may have stopped short of its count, so such a chunk's engine
            // proves nothing.
            if (chunk_failures[c].count != 0) {
                continue;
            }
            detail::Engine& ended_at = chunk_engines[c];
            const std::uint64_t next = c + 1 < chunks ? chunk_first(c + 1) : total;
            ended_at.discard(next - chunk_ended[c]);
            if (!(c + 1 < chunks ? ended_at == chunk_starts[c + 1] : ended_at == engine)) {
                ++settle_mismatches;
            }
            assert(settle_mismatches == 0 && "a chunk's settle drew other than it was counted for");
        }
    }
    // The staged records go to the stores: room made here, each chunk's
    // copies on the team, from where that chunk's thread left them.
    std::exception_ptr staging_error;
    for (const auto& pool : pools) {
        if (pool->instances() != 0) {
            pool->room_for_staged(chunks, staging_failed, staging_error);
        }
    }
    workers->run(chunks, [&](std::size_t c) {
        for (const auto& pool : pools) {
            if (pool->instances() != 0) {
                pool->place_staged(c);
            }
        }
    });

    // The failures in spawn order: those of the chunks, then those whose
    // records there was no memory to keep.
    for (std::size_t c = 0; c < chunks; ++c) {
        if (chunk_failures[c].count == 0) {
            continue;
        }
        // Chunks, and the instances in them, are visited in spawn order, so `failed` comes out
        // ascending, and the first flag found in a chunk belongs to the exception that chunk kept.
        for (std::size_t i = chunk_bounds[c]; i < chunk_bounds[c + 1]; ++i) {
            if (settle_failed[i] != 0) {
                if (failed.empty()) {
                    failure = message_of(chunk_failures[c].first);
                    first_failed = i;
                }
                failed.push_back(serials[i]);
                settle_failed[i] = 0;
            }
        }
    }
    if (!staging_failed.empty()) {
        std::sort(staging_failed.begin(), staging_failed.end());
        // A staging failure earlier in spawn order takes over the reported message. An instance
        // may be in both lists, hence the merge below: {4, 9} and {2, 9} become {2, 4, 9}, sorted
        // as forget needs it.
        const auto first = std::lower_bound(serials.begin(), serials.end(), staging_failed.front());
        const auto index = static_cast<std::size_t>(first - serials.begin());
        if (failed.empty() || index < first_failed) {
            failure = message_of(staging_error);
            first_failed = index;
        }
        failed.insert(failed.end(), staging_failed.begin(), staging_failed.end());
        std::sort(failed.begin(), failed.end());
        failed.erase(std::unique(failed.begin(), failed.end()), failed.end());
    }
}

void ParticleSimulationImpl::draw(fw::Surface& surface) const {
    const detail::Plotter plotter(surface, plan.split());
    if (!plotter.active()) {
        return;
    }
    // Painted records blend with what is below them, so their pixels depend
    // on the order of the writes: the team then shares the surface by bands
    // of rows, and each part draws every record in order into its own band.
    if (plan.split() && std::any_of(pools.begin(), pools.end(), [](const auto& pool) { return pool->paints(); })) {
        const auto height = static_cast<std::size_t>(surface.height());
        workers->run(plan.parts, [&](std::size_t part) {
            const detail::Plotter band(surface, static_cast<int>(detail::share_begin(height, part, plan.parts)),
                                       static_cast<int>(detail::share_begin(height, part + 1, plan.parts)));
            for (const auto& pool : pools) {
                pool->draw(0, 1, band);
            }
        });
        return;
    }
    if (plan.split() && stored() >= marked_min_records && room_for_marks(surface)) {
        marked_draw(surface);
    } else if (plan.split()) {
        workers->run(plan.parts, [&](std::size_t part) {
            for (const auto& pool : pools) {
                pool->draw(part, plan.parts, plotter);
            }
        });
    } else {
        for (const auto& pool : pools) {
            pool->draw(0, 1, plotter);
        }
    }
}

// Keeps one plane of marks per part between draws. The pixel count must match exactly, since
// marked_draw uses it as the distance between planes; spare planes do no harm. New planes start at
// 0 and marked_draw clears what it merges, so a kept buffer needs no clearing. On false, draw
// plots on the surface directly.
bool ParticleSimulationImpl::room_for_marks(const fw::Surface& surface) const noexcept {
    const auto pixels = static_cast<std::size_t>(surface.width()) * static_cast<std::size_t>(surface.height());
    if (pixels > marked_max_pixels) {
        return false;
    }
    if (pixels != marks_pixels || plan.parts > marks_parts) {
        try {
            marks = std::make_unique<fw::Color[]>(pixels * plan.parts);
            marks_pixels = pixels;
            marks_parts = plan.parts;
        } catch (const std::bad_alloc&) {
            marks.reset();
            marks_pixels = 0;
            marks_parts = 0;
            return false;
        }
    }
    return true;
}

void ParticleSimulationImpl::marked_draw(fw::Surface& surface) const {
    // Each part plots its share of the records in white into its own marks,
    // which are 0 elsewhere; then each part takes a band of the surface's
    // pixels and ORs every part's marks into it, clearing them: a pixel some
    // part marked becomes white, as the shared store would have made it, and
    // the others keep their colour.
    const std::size_t pixels = marks_pixels;
    workers->run(plan.parts, [&](std::size_t part) {
        const detail::Plotter own(marks.get() + part * pixels, surface.width(), surface.height());
        for (const auto& pool : pools) {
            pool->draw(part, plan.parts, own);
        }
    });
    workers->run(plan.parts, [&](std::size_t part) {
        // Bands of whole cache lines, so that no two parts write one line.
        constexpr std::size_t line = 16;
        const std::size_t lines = (pixels + line - 1) / line;
        const std::size_t begin = std::min(pixels, detail::share_begin(lines, part, plan.parts) * line);
        const std::size_t end = std::min(pixels, detail::share_begin(lines, part + 1, plan.parts) * line);
        fw::Color* const out = surface.data();
        for (std::size_t p = 0; p < plan.parts; ++p) {
            fw::Color* const in = marks.get() + p * pixels;
            for (std::size_t i = begin; i < end; ++i) {
                out[i] = fw::Color(out[i].packed() | in[i].packed());
                in[i] = fw::Color();
            }
        }
    });
}

// Describes how to turn a serial into a rank, its place among the live instances. Nothing is set
// when the two are equal or nothing is alive; otherwise it gives the table if that has room, or
// else the serials themselves.
detail::InstanceRanks ParticleSimulationImpl::instance_ranks() const {
    detail::InstanceRanks mapping;
    if (serials.size() != spawned && !serials.empty()) {
        if (rank_room > std::size_t{serials.back()} - serials.front()) {
            // Filled at the first read after a change, then reused. Serials 3, 5 and 9 give base 3
            // and ranks[0] = 0, ranks[2] = 1, ranks[6] = 2; the entries between belong to
            // instances that are gone and are not written.
            if (ranks_stale) {
                rank_base = serials.front();
                for (std::size_t k = 0; k < serials.size(); ++k) {
                    ranks[serials[k] - rank_base] = static_cast<std::uint32_t>(k);
                }
                ranks_stale = false;
            }
            mapping.ranks = ranks.get();
            mapping.base = rank_base;
        } else {
            mapping.serials = serials;
        }
    }
    return mapping;
}

// Particles come pool by pool, not in spawn order; the effect number is the pool's index, which is
// also its place in system_names.
void ParticleSimulationImpl::read_particles(ParticleReader& reader) const {
    detail::ReadBatch batch(reader);
    batch.set_ranks(instance_ranks());
    for (std::size_t p = 0; p < pools.size(); ++p) {
        batch.set_effect(static_cast<std::uint32_t>(p));
        pools[p]->read(batch);
    }
    batch.flush();
}

void ParticleSimulationImpl::read_particle_looks(ParticleLookReader& reader) const {
    detail::LookBatch batch(reader);
    batch.set_ranks(instance_ranks());
    for (std::size_t p = 0; p < pools.size(); ++p) {
        batch.set_effect(static_cast<std::uint32_t>(p));
        pools[p]->read_looks(batch);
    }
    batch.flush();
}

void ParticleSimulationImpl::set_thread_count(int count) {
    if (count < 1 || count > max_threads) {
        throw std::out_of_range("thread count must be between 1 and 256");
    }
    if (count == thread_count) {
        return;
    }
    // The new team is made before the old one goes, so a failure to make it leaves the simulation
    // as it was. One thread needs no team.
    std::unique_ptr<detail::Workers> team = count > 1 ? std::make_unique<detail::Workers>(count) : nullptr;
    workers = std::move(team);
    thread_count = count;
    // The old plan was made for the old team; draw would otherwise run it on the new one, or on
    // none.
    plan = {};
}

int parse_thread_count(std::string_view text) noexcept {
    if (text.empty()) {
        return 0;
    }
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return 0;
        }
        value = value * 10 + (c - '0');
        // Checked after each digit, so a long text cannot overflow value: "257" goes 2, 25, 257
        // and is refused. Leading zeros pass, so "008" is 8, while "0" gives 0, the same as a
        // refusal.
        if (value > ParticleSimulationImpl::max_threads) {
            return 0;
        }
    }
    return value;
}

int thread_count_from_environment() {
    const char* text = std::getenv("EMBERFX_THREADS");  // NOLINT(concurrency-mt-unsafe): read once, at creation
    if (text == nullptr) {
        return 1;
    }
    // A variable that is set but empty is an error too; only leaving it unset falls back to one
    // thread.
    const int count = parse_thread_count(text);
    if (count == 0) {
        throw std::invalid_argument("EMBERFX_THREADS must be a whole number from 1 to 256");
    }
    return count;
}

}  // namespace particles
