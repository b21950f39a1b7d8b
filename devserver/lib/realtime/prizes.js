'use strict';
// Prize split of a table: the entry fees of every seat less the house commission make the
// pot, which the paid places share in fixed proportions, in whole rupees.
//   1 paid place: 100 %   2 places: 70 / 30   3 places: 50 / 30 / 20
// Every place but the first is rounded down; the first place takes what is left, so the
// amounts always add up to the pot exactly.

const { isTableSize } = require('./fees');

const kSharesPercent = Object.freeze({ 1: [100], 2: [70, 30], 3: [50, 30, 20] });
const kMaxPaidPlaces = 3;

// Commission as a percentage with at most two decimals (12.5 is 1250 basis points).
function commissionBasisPoints(commissionPercent) {
    const points = Math.round(commissionPercent * 100);
    if (!Number.isFinite(points) || points < 0 || points >= 10000) {
        throw new RangeError('commission must be at least 0 and below 100 percent');
    }
    return points;
}

// Why a table of this size cannot pay this many places, or null when it can: at least one
// player must go unpaid, and at most three places are paid.
function paidPlacesProblem(players, winners) {
    if (!isTableSize(players)) return 'A table has 2 to 4 players';
    if (!Number.isInteger(winners) || winners < 1) return 'At least one place is paid';
    if (winners > kMaxPaidPlaces || winners >= players) {
        return `A table of ${players} players pays 1 to ${Math.min(kMaxPaidPlaces, players - 1)} places`;
    }
    return null;
}

// The pot in whole rupees: what the seats pay in, less the commission, rounded down.
function prizePot(players, feeRupees, commissionPercent) {
    const points = commissionBasisPoints(commissionPercent);
    return Math.floor((players * feeRupees * (10000 - points)) / 10000);
}

// [{ rank, amount }] for ranks 1..winners. The caller has checked the table with
// paidPlacesProblem(); a table it refuses throws here.
function prizeSplit({ players, winners, feeRupees, commissionPercent }) {
    const problem = paidPlacesProblem(players, winners);
    if (problem) throw new RangeError(problem);
    if (!Number.isInteger(feeRupees) || feeRupees < 0) throw new RangeError('fee must be whole rupees');
    const pot = prizePot(players, feeRupees, commissionPercent);
    const shares = kSharesPercent[winners];
    const amounts = shares.map((share) => Math.floor((pot * share) / 100));
    amounts[0] = pot - amounts.slice(1).reduce((sum, amount) => sum + amount, 0);
    return amounts.map((amount, i) => ({ rank: i + 1, amount }));
}

module.exports = { prizeSplit, prizePot, paidPlacesProblem, commissionBasisPoints, kSharesPercent };
