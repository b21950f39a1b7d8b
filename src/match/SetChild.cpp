/*
 * Places the tokens of one square, either from the template for their count or, from five up, in
 * one column per seat. The main overload writes into the caller's span; the other allocates a
 * vector and forwards to it.
 */
#include "match/SetChild.h"

#include <cassert>

namespace vexo::match {

void SetChild::SetGridChild(std::span<const int> player_ids, std::span<std::optional<SlotRect>> out) const {
    assert(out.size() == player_ids.size() && "one place per token");
    const std::size_t count = player_ids.size();
    // A reused span may hold places from an earlier call, and a leftover would move a token that
    // should stay.
    for (auto& place : out) {
        place.reset();
    }
    if (count == 0) {
        return;
    }
    if (count <= 4) {
        const std::array<const std::vector<SlotRect>*, 4> templates{&OnePlayer, &TwoPlayer, &ThreePlayer,
                                                                    &FourPlayer};
        const std::vector<SlotRect>& slots = *templates[count - 1];
        // A template shorter than the count leaves the remaining tokens without a new place.
        for (std::size_t k = 0; k < count && k < slots.size(); ++k) {
            out[k] = slots[k];
        }
        return;
    }
    // Five or more: stacked by seat, seats 0 and 1 upwards from 21, seats 2 and 3
    // from -21, the last child taking its seat's first offset.
    std::array<float, 4> offsets{kStackStart, kStackStart, -kStackStart, -kStackStart};
    // Walks from the last child to the first, and the step is added for all seats. Seats {0, 0, 1,
    // 2, 2} get y 26, 21, 21, -16, -21.
    for (std::size_t k = count; k-- > 0;) {
        const int seat = player_ids[k];
        if (seat < 0 || seat > 3 || static_cast<std::size_t>(seat) >= FourPlayer.size()) {
            continue;
        }
        const SlotRect& column = FourPlayer[static_cast<std::size_t>(seat)];
        out[k] = SlotRect{column.x, offsets[seat], column.z, column.width, column.height};
        offsets[seat] += kStackStep;
    }
}

std::vector<std::optional<SlotRect>> SetChild::SetGridChild(std::span<const int> player_ids) const {
    std::vector<std::optional<SlotRect>> out(player_ids.size());
    SetGridChild(player_ids, out);
    return out;
}

} // namespace vexo::match
