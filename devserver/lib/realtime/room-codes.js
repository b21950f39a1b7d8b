'use strict';
// Private room codes: nine random digits (the first not zero) and a check digit (Damm's), ten
// digits in all. A mistyped digit or two neighbours swapped always fail the check, so a typing
// slip is told at once and never lands in another room; and a code is one of 900 million, too
// many to guess within the limit of wrong codes. Public and tournament table codes have seven
// digits, so the two kinds never meet.

const crypto = require('node:crypto');

const kRoomCodeDigits = 10;
// The answer to a code of no room, of a room whose game has started, and of a table that is
// not a private room alike: it tells a guesser nothing.
const kNoRoomMessage = 'No room with this code. Please check the code.';

// The quasigroup of order 10 of Damm's check digit: a wrong digit or an adjacent swap changes
// the interim digit.
const kDamm = [
    [0, 3, 1, 7, 5, 9, 8, 6, 4, 2],
    [7, 0, 9, 2, 1, 5, 4, 8, 6, 3],
    [4, 2, 0, 6, 8, 7, 1, 3, 5, 9],
    [1, 7, 5, 0, 9, 8, 3, 4, 2, 6],
    [6, 1, 2, 3, 0, 4, 5, 9, 7, 8],
    [3, 6, 7, 4, 2, 0, 9, 5, 8, 1],
    [5, 8, 6, 9, 7, 2, 0, 1, 3, 4],
    [8, 9, 4, 5, 3, 6, 2, 0, 1, 7],
    [9, 4, 3, 8, 6, 1, 7, 2, 0, 5],
    [2, 5, 8, 1, 4, 3, 6, 7, 9, 0],
];

function checkDigit(digits) {
    let interim = 0;
    for (const c of digits) interim = kDamm[interim][c.charCodeAt(0) - 48];
    return String(interim);
}

function randomRoomCode() {
    const body = String(crypto.randomInt(100000000, 1000000000));
    return body + checkDigit(body);
}

// Whether `text` has the form of a private room code: ten digits, no leading zero, the check
// digit right.
function isRoomCode(text) {
    return (
        typeof text === 'string' &&
        /^[1-9][0-9]{9}$/.test(text) &&
        checkDigit(text.slice(0, kRoomCodeDigits - 1)) === text[kRoomCodeDigits - 1]
    );
}

module.exports = { randomRoomCode, isRoomCode, checkDigit, kRoomCodeDigits, kNoRoomMessage };
