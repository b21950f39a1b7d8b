'use strict';
// Where players sit and how a table travels to the client: the seats each table size plays,
// the seat a chosen colour asks for, and the table and user records in the JSON types the
// client reads (numbers as numbers, ids and codes as text, flags as booleans).

// A two-player table plays opposite corners.
const kPlayingSeats = Object.freeze({ 2: [0, 2], 3: [0, 1, 2], 4: [0, 1, 2, 3] });
const kSeats = 4;
const kLives = 3;
const kTokensInYard = Object.freeze([-1, -1, -1, -1]);

function playingSeats(players) {
    return kPlayingSeats[players];
}

// The seat for a player who chose `colour` (0 to 3), or -1 when the table is full. A colour is
// drawn on the seat of the same number, so the colour's own seat is given when it plays at this
// table and is free; otherwise the next free playing seat after it, round the board. A taken
// colour is therefore never refused while a seat is free.
function seatForColour(players, taken, colour) {
    const seats = playingSeats(players);
    for (let step = 0; step < kSeats; step++) {
        const seat = (colour + step) % kSeats;
        if (seats.includes(seat) && !taken[seat]) return seat;
    }
    return -1;
}

// The first free playing seat, or -1 when the table is full.
function firstFreeSeat(players, taken) {
    return playingSeats(players).find((seat) => !taken[seat]) ?? -1;
}

function displayName(user) {
    return String(user.name || user.username || `Player ${user.id}`);
}

// One entry of "users": a taken seat with its player, or an empty seat.
function userRecord(seat, index) {
    if (!seat) {
        return {
            name: '',
            id: '',
            numeric_id: '',
            profile_pic: '',
            position: index,
            is_active: false,
            is_done: false,
            is_left: false,
            six_rolled: 0,
            rank: 0,
            tokens: [...kTokensInYard],
            life: kLives,
        };
    }
    return {
        name: displayName(seat.user),
        id: String(seat.user.id),
        numeric_id: String(seat.user.id),
        profile_pic: String(seat.user.profilepic ?? ''),
        position: index,
        is_active: true,
        is_done: false,
        is_left: false,
        six_rolled: 0,
        rank: 0,
        tokens: [...kTokensInYard],
        life: kLives,
    };
}

function tableRecord(table) {
    return {
        room: table.room,
        created_by: String(table.createdBy ?? ''),
        room_fee: table.feeRupees,
        no_of_players: table.players,
        no_of_Winners: table.winners,
        users: table.seats.map(userRecord),
        current_turn: table.firstTurn ?? 0,
        players_done: 0,
        players_won: 0,
        room_type: table.kind === 'private' ? 'PVT' : 'PUB',
        turn_start_at: '',
        IsTimerMode: table.kind === 'timer',
    };
}

module.exports = { playingSeats, seatForColour, firstFreeSeat, displayName, userRecord, tableRecord, kSeats };
