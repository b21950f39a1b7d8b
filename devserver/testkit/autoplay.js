'use strict';
// A scripted player for the game tests: it answers the server's prompts of its own seat, over
// any socket.io connection (the in-process realtime server or a server process).

const assert = require('node:assert/strict');

const { kMovedMessage } = require('../lib/game/play');
const rules = require('../lib/game/rules');

// A step refused because its table changed hands is no fault: the new owner prompts again.
const isFault = (answer) => answer.status !== 1 && answer.message !== kMovedMessage;

// Answers every "make_diceroll" and "make_move" of the player's own seat with a roll or the
// first legal move (first value, lowest token). The dice are the server's. `rolled` collects
// the values the server answered, in order (and `p.rolls`, when the player has it, its own); `faults` whatever went wrong. The answers are read
// in their callbacks: the next event may be in the same frame batch as the answer.
// `room` may be a function giving the room, for a script that listens before it is seated.
function autoplay(p, room, rolled = [], faults = []) {
    const roomOf = typeof room === 'function' ? room : () => room;
    let tokens = [-1, -1, -1, -1];
    const onRoll = (payload) => {
        if (payload.position !== p.seat) return;
        tokens = [...payload.tokens[p.seat].tokens];
        p.socket.emit('dice_rolled', { room: roomOf(), pending_dices: JSON.stringify(payload.dices_rolled) }, (answer) => {
            if (isFault(answer)) faults.push(`roll refused: ${answer.message}`);
            else if (answer.status === 1) {
                rolled.push(answer.dice);
                p.rolls?.push(answer.dice);
            }
        });
    };
    const onMove = (payload) => {
        if (payload.position !== p.seat) return;
        for (const value of payload.dices_rolled) {
            const token = tokens.findIndex((index) => rules.destination(index, value) !== null);
            if (token < 0) continue;
            const fields = {
                room: roomOf(),
                player_index: String(p.seat),
                token_index: String(token),
                dice_value: String(value),
                pending_dices: JSON.stringify(payload.dices_rolled),
            };
            p.socket.emit('move_made', fields, (answer) => {
                if (isFault(answer)) faults.push(`move refused: ${answer.message}`);
                else if (answer.status === 1) tokens[token] = rules.destination(tokens[token], value);
            });
            return;
        }
        faults.push(`make_move for seat ${p.seat} with no legal move: ${JSON.stringify({ payload, tokens })}`);
    };
    p.socket.on('make_diceroll', onRoll);
    p.socket.on('make_move', onMove);
    return () => {
        p.socket.off('make_diceroll', onRoll);
        p.socket.off('make_move', onMove);
        assert.deepEqual(faults, [], 'the scripted player was never refused');
    };
}

function nextWhere(socket, event, accept, ms = 20000) {
    return new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
            socket.off(event, handler);
            reject(new Error(`no matching "${event}" within ${ms} ms`));
        }, ms);
        // Only a guard: a wait nobody still needs keeps no test process alive.
        timer.unref();
        function handler(payload) {
            if (!accept(payload)) return;
            clearTimeout(timer);
            socket.off(event, handler);
            resolve(payload);
        }
        socket.on(event, handler);
    });
}

module.exports = { autoplay, nextWhere };
