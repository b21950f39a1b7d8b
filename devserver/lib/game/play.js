'use strict';
// The game of a started table: the server draws every dice value, runs the rules, keeps the
// turn clock and pays the prizes at the end. The dice come from a secret seed made at the
// start; its SHA-256 hash goes out with "startGame" and the seed itself with "end_game", so
// every player can check afterwards that each value was fixed before the game began.
//   playing -> ending -> ended   (the rules say the match is over; prizes paid, table finished)
// Every step is applied in memory at once (a step never waits on another), then written to
// the database; the writes of one game are queued in order.

const crypto = require('node:crypto');

const ledger = require('../db/ledger');
const rules = require('./rules');
const { displayName } = require('./seating');
const { prizeSplit } = require('../realtime/prizes');

const kPrizeReason = 'table_prize';
const kTurnSeconds = 30;
// The client's own clock runs out after 30 s and then asks to skip; the server waits a little
// longer so that a slow skip is not overtaken by the server's own time out.
const kTurnGraceMs = 2000;
const kSeedBytes = 32;
// Bytes at or above this are skipped so that every face is equally likely (252 = 42 * 6).
const kFairByteLimit = 252;

function refuse(message) {
    return { status: 0, message };
}

// Value `n` (0, 1, ...) of the dice of the seed given as hex: the first byte below 252 of
// HMAC-SHA256(seed, "n:round"), for round 0, 1, ..., taken modulo 6, plus 1.
function diceValue(seedHex, n) {
    const seed = Buffer.from(seedHex, 'hex');
    for (let round = 0; ; round++) {
        const digest = crypto.createHmac('sha256', seed).update(`${n}:${round}`).digest();
        for (const byte of digest) {
            if (byte < kFairByteLimit) return (byte % 6) + 1;
        }
    }
}

function commitmentOf(seedHex) {
    return crypto.createHash('sha256').update(Buffer.from(seedHex, 'hex')).digest('hex');
}

// A rules state for the seats a table plays. The rules know two and four seats; a table of
// three plays seats 0 to 2 of a four-seat board, seat 3 never in turn.
function newState(table) {
    const seatCount = table.players === 2 ? 2 : 4;
    const state = rules.newGame({ seatCount, finish: 'ranked', firstSeat: table.firstTurn });
    if (table.players !== 3) return state;
    return { ...state, seats: [0, 1, 2], lives: state.lives.map((life, seat) => (seat === 3 ? 0 : life)) };
}

class Play {
    // `table` is a started table of lib/game/tables.js; `push(userIds, event, payload)` reaches
    // players; `onEnd(play)` is called once the table is finished and paid, or could not be.
    // `onLeave(userId)` frees the player of a removed seat.
    constructor({ db, clock, table, push, log = () => {}, commissionPercent, onEnd, onLeave, seedHex }) {
        this.db = db;
        this.clock = clock;
        this.table = table;
        this.push = push;
        this.log = log;
        this.commissionPercent = commissionPercent;
        this.onEnd = onEnd;
        this.onLeave = onLeave;
        this.seedHex = seedHex ?? crypto.randomBytes(kSeedBytes).toString('hex');
        this.commitment = commitmentOf(this.seedHex);
        this.rolls = 0;
        // Steps taken so far (emits applied and turns timed out).
        this.steps = 0;
        this.state = newState(table);
        // Seats removed for missed turns, in the order they left.
        this.removedOrder = [];
        this.deadline = null;
        this.timer = null;
        this.phase = 'playing';
        this.writes = Promise.resolve();
        this.closed = false;
    }

    // Account ids still seated (a removed seat's player is free).
    seatedIds() {
        return this.table.seats.flatMap((seat, position) =>
            seat && !this.state.removed[position] ? [seat.user.id] : [],
        );
    }

    othersThan(userId) {
        return this.seatedIds().filter((id) => id !== userId);
    }

    toAll(event, payload) {
        this.push(this.seatedIds(), event, payload);
    }

    seatOf(userId) {
        return this.table.seats.findIndex((seat) => seat && seat.user.id === String(userId));
    }

    tokenList() {
        return this.table.seats.map((seat, position) => ({
            user_id: seat ? String(seat.user.id) : '',
            tokens: [...this.state.tokens[position]],
        }));
    }

    begin() {
        this.promptRoll();
    }

    // ---- the turn ----------------------------------------------------------------------

    // The seat on turn must roll. The coming value is not told: "dice" is 0 and "dices_rolled"
    // holds the values already rolled in this turn.
    promptRoll() {
        this.armTurn();
        this.save();
        this.toAll('make_diceroll', {
            room: this.table.room,
            position: this.state.turn,
            dices_rolled: [...this.state.pending],
            dice: 0,
            tokens: this.tokenList(),
        });
    }

    promptMove() {
        this.armTurn();
        this.save();
        this.toAll('make_move', { room: this.table.room, position: this.state.turn, dices_rolled: [...this.state.pending] });
    }

    // Why `userId` may not act at this table now, or null; `seat` is the seat it holds.
    turnProblem(userId, room, seat) {
        if (room !== this.table.room) return 'You are not seated at this table.';
        if (this.phase !== 'playing' || rules.isOver(this.state)) return 'The game is over.';
        if (seat < 0 || this.state.removed[seat]) return 'You are not seated at this table.';
        if (this.state.turn !== seat) return 'It is not your turn.';
        return null;
    }

    async roll(userId, { room }) {
        const seat = this.seatOf(userId);
        const problem = this.turnProblem(userId, room, seat);
        if (problem) return refuse(problem);
        if (this.state.phase !== 'roll') return refuse('It is not time to roll.');
        const value = diceValue(this.seedHex, this.rolls);
        const result = rules.roll(this.state, value);
        if (!result.ok) return refuse(result.error);
        this.rolls += 1;
        const rolled = [...this.state.pending, value];
        this.state = result.state;
        this.push(this.othersThan(String(userId)), 'dice_rolled', { room, position: seat, dice_value: value });
        await this.settle(() => {
            if (result.outcome === 'again') this.promptRoll();
            else if (result.next === null) this.promptMove();
            else this.afterTurn();
        });
        return { status: 1, message: 'Rolled', dice: value, dices_rolled: rolled };
    }

    async move(userId, { room, player_index: playerIndex, token_index: token, dice_value: value }) {
        const seat = this.seatOf(userId);
        const problem = this.turnProblem(userId, room, seat);
        if (problem) return refuse(problem);
        if (playerIndex !== seat) return refuse('This is not your seat.');
        if (this.state.phase !== 'move') return refuse('It is not time to move.');
        const result = rules.move(this.state, token, value);
        if (!result.ok) return refuse(result.error);
        this.state = result.state;
        this.push(this.othersThan(String(userId)), 'move_made', {
            room,
            player_index: seat,
            token_index: token,
            dice_value: value,
        });
        if (result.move.captured.length > 0) {
            this.toAll('token_killed', {
                room,
                dead_tokens: result.move.captured.map((dead) => ({ user: dead.seat, token: dead.token })),
            });
        }
        if (result.finished) {
            this.toAll('complete_turn', { room, player_position: result.finished.seat, rank: result.finished.rank });
        }
        await this.settle(() => {
            if (result.next === null && !rules.isOver(this.state)) this.promptMove();
            else this.afterTurn();
        });
        return { status: 1, message: 'Moved' };
    }

    // "skip_turn": the seat on turn gives the turn up at once, as if its time had run out.
    // The answer's status is 2 when that cost the seat its place at the table.
    async skip(userId, { room }) {
        const seat = this.seatOf(userId);
        const problem = this.turnProblem(userId, room, seat);
        if (problem) return refuse(problem);
        const removed = this.missTurn();
        await this.settle(() => this.afterTurn());
        return removed ? { status: 2, message: 'You have no lives left' } : { status: 1, message: 'Turn skipped' };
    }

    tokens(userId, { room }) {
        if (room !== this.table.room || this.seatOf(userId) < 0) return refuse('You are not seated at this table.');
        this.push([String(userId)], 'tokenList', { room, tokens: this.tokenList() });
        return { status: 1, message: 'Tokens sent' };
    }

    // The seat on turn missed it: a life goes ("life_deduct"), or with none left the seat is
    // removed ("playerLeft") and its player is free. Returns whether the seat was removed.
    missTurn() {
        const seat = this.state.turn;
        const result = rules.missTurn(this.state);
        if (!result.ok) return false;
        const told = this.seatedIds();
        this.state = result.state;
        if (result.removed) {
            this.removedOrder.push(seat);
            this.push(told, 'playerLeft', { room: this.table.room, position: seat });
            this.onLeave(this.table.seats[seat].user.id);
            return true;
        }
        this.push(told, 'life_deduct', { room: this.table.room, position: seat });
        return false;
    }

    // The turn passed or the match ended.
    afterTurn() {
        if (rules.isOver(this.state)) {
            this.finish();
            return;
        }
        this.promptRoll();
    }

    // Writes the step, then runs what follows it after the answer to the emit is out (the
    // follow-up events are sent on the next turn of the event loop, behind the answer). A step
    // taken while this one was being written has its own follow-up, made from the later state,
    // so this one's is dropped: a seat is never told twice to roll.
    async settle(then) {
        const step = ++this.steps;
        this.disarm();
        await this.save();
        setImmediate(() => {
            if (!this.closed && step === this.steps) then();
        });
    }

    // ---- the turn clock ------------------------------------------------------------------

    armTurn() {
        this.disarm();
        this.deadline = this.clock.now() + kTurnSeconds * 1000 + kTurnGraceMs;
        this.scheduleTimer();
    }

    scheduleTimer() {
        const leftMs = this.deadline - this.clock.now();
        this.timer = setTimeout(() => this.onTimer(), Math.max(1, this.clock.realMs(leftMs)));
        this.timer.unref();
    }

    disarm() {
        if (this.timer) clearTimeout(this.timer);
        this.timer = null;
        this.deadline = null;
    }

    onTimer() {
        this.timer = null;
        if (this.phase !== 'playing' || this.deadline === null) return;
        if (this.clock.now() < this.deadline) {
            this.scheduleTimer();
            return;
        }
        this.expireTurn();
    }

    // Ends the turn whose time is over; returns whether one was.
    expireDue() {
        if (this.phase !== 'playing' || this.deadline === null || this.clock.now() < this.deadline) return false;
        this.expireTurn();
        return true;
    }

    expireTurn() {
        this.steps += 1;
        this.disarm();
        this.missTurn();
        this.save();
        this.afterTurn();
    }

    // ---- the end ---------------------------------------------------------------------------

    // Finishing order: the rules' ranks, then the removed seats, the last to leave first.
    order() {
        return [...rules.ranks(this.state), ...[...this.removedOrder].reverse()];
    }

    results() {
        const table = this.table;
        const split = prizeSplit({
            players: table.players,
            winners: table.winners,
            feeRupees: table.feeRupees,
            commissionPercent: this.commissionPercent,
        });
        return this.order().map((seat, i) => {
            const { user } = table.seats[seat];
            return {
                player_index: seat,
                rank: i + 1,
                amount: i < split.length ? split[i].amount : 0,
                name: displayName(user),
                numeric_id: Number(user.id),
            };
        });
    }

    finish() {
        if (this.phase !== 'playing') return;
        this.phase = 'ending';
        this.disarm();
        const gameData = this.results();
        const told = this.seatedIds();
        const done = this.writes.then(() =>
            this.db.transaction(async (tx) => {
                for (const entry of gameData) {
                    if (entry.amount <= 0) continue;
                    await ledger.credit(tx, {
                        userId: String(entry.numeric_id),
                        balance: 'winnings',
                        amountPaise: entry.amount * 100,
                        reason: kPrizeReason,
                        ref: this.table.id,
                    });
                }
                await tx.query(
                    `UPDATE game_tables SET state = 'finished', game_state = $2, dice_rolls = $3,
                            turn_deadline_ms = NULL, finished_at_ms = $4 WHERE id = $1`,
                    [this.table.id, JSON.stringify(this.state), this.rolls, this.clock.now()],
                );
            }),
        );
        this.writes = done.catch(() => {});
        done.then(
            () => {
                this.phase = 'ended';
                this.push(told, 'end_game', { room: this.table.room, game_data: gameData, dice_seed: this.seedHex });
                this.onEnd(this);
            },
            (err) => {
                // The prizes stay unpaid and the table "started": it is looked into by hand.
                this.phase = 'ended';
                this.log(`play: paying table ${this.table.room} (${this.table.id}) failed: ${err.stack || err}`);
                this.onEnd(this);
            },
        );
    }

    // ---- the record ------------------------------------------------------------------------

    // Queues a write of the game as it is now; resolves once it is written (or has failed and
    // been logged: a failed write is made good by the next one).
    save() {
        const row = [this.table.id, JSON.stringify(this.state), this.seedHex, this.rolls, this.deadline];
        this.writes = this.writes
            .then(() =>
                this.db.query(
                    `UPDATE game_tables SET game_state = $2, dice_seed = $3, dice_rolls = $4, turn_deadline_ms = $5
                      WHERE id = $1 AND state = 'started'`,
                    row,
                ),
            )
            .catch((err) => this.log(`play: saving table ${this.table.room} failed: ${err.message}`));
        return this.writes;
    }

    close() {
        this.closed = true;
        this.disarm();
    }
}

module.exports = { Play, diceValue, commitmentOf, kPrizeReason, kTurnSeconds, kTurnGraceMs };
