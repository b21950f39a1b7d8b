'use strict';
// Entry fees in whole rupees: the public, counter and timer tables offer the first list,
// private rooms the second.

const kTableFees = Object.freeze([10, 20, 50, 100, 150, 200, 300, 500, 1000, 1500, 2000, 3000]);
const kPrivateRoomFees = Object.freeze([20, 50, 100, 150, 200, 300, 500, 1000, 1500, 2000, 3000]);

const kMinPlayers = 2;
const kMaxPlayers = 4;

function isTableSize(players) {
    return Number.isInteger(players) && players >= kMinPlayers && players <= kMaxPlayers;
}

module.exports = { kTableFees, kPrivateRoomFees, kMinPlayers, kMaxPlayers, isTableSize };
