'use strict';
// The game of a started table: the server draws every dice value, runs the rules, keeps the
// turn clock and pays the prizes at the end. The dice come from a secret seed made at the
// start; its SHA-256 hash goes out with "startGame" and the seed itself with "end_game", so
// every player can check afterwards that each value was fixed before the game began.
//   playing -> ending -> ended   (the rules say the match is over, or a timer table's time or
//                                 a counter table's turns are up; prizes paid, table finished)
// Bots (seats marked `bot`, played by the house account) take each step after a short random
// pause of server time and never lose a turn to the clock.
// Every step is applied in memory at once (a step never waits on another), then written to
// the database once, together with the deadline of the turn that follows it. The writes of one
// game take turns; steps taken while a write is out are written together by the next one,
// which takes the newest state. What follows a step goes out only once the database holds
// that step or a later one, so a restart never loses a step that players were told of.

const crypto = require('node:crypto');

const rules = require('./rules');
const { kCommissionReason, kPrizeReason, markOwed, payTable, settlementOf } = require('./settle');
const { displayName, tableRecord } = require('./seating');
const { prizeSplit } = require('../realtime/prizes');

const kTurnSeconds = 30;
// The client's own clock runs out after 30 s and then asks to skip; the server waits a little
// longer so that a slow skip is not overtaken by the server's own time out.
const kTurnGraceMs = 2000;
const kSeedBytes = 32;
// A bot's pause before each roll and each move, in milliseconds of server time.
const kBotMinPauseMs = 800;
const kBotMaxPauseMs = 2000;
// Bytes at or above this are skipped so that every face is equally likely (252 = 42 * 6).
const kFairByteLimit = 252;

// The answer to a step sent to a process that has just lost the table to another.
const kMovedMessage = 'The table is moving to another server. Please try again.';

// The row of the table belongs to another server or a later lease.
class NotPlayedHere extends Error {
    constructor() {
        super('another server plays the table');
    }
}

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
    // `onLeave(userId)` frees the player of a removed seat. A timer table ends `timerMs` after
    // its start, a counter table once every seat still playing has had `counterTurns` turns.
    constructor({
        db,
        clock,
        table,
        push,
        log = () => {},
        commissionPercent,
        commissionAccount,
        onEnd,
        onLeave,
        onStepDown = () => {},
        seedHex,
        timerMs = null,
        counterTurns = null,
        botPauseMs = () => crypto.randomInt(kBotMinPauseMs, kBotMaxPauseMs + 1),
        serverKey = null,
        saved = null,
    }) {
        this.db = db;
        this.clock = clock;
        this.table = table;
        this.push = push;
        this.log = log;
        this.commissionPercent = commissionPercent;
        this.commissionAccount = commissionAccount;
        // What the seats paid to sit down: at the end the prizes and the commission share it.
        this.feesPaise = table.seats.filter(Boolean).length * table.feeRupees * 100;
        this.onEnd = onEnd;
        this.onLeave = onLeave;
        // Called when this process may no longer play the table (one process of several): its
        // lease ended, or a later owner wrote the row.
        this.onStepDown = onStepDown;
        this.seedHex = seedHex ?? crypto.randomBytes(kSeedBytes).toString('hex');
        this.commitment = commitmentOf(this.seedHex);
        this.rolls = 0;
        // Steps taken so far (emits applied, turns timed out, bot steps).
        this.steps = 0;
        this.state = newState(table);
        // Seats removed (missed turns, left), in the order they left.
        this.removedOrder = [];
        // Turns each seat has finished; a bonus turn belongs to the turn that earned it.
        this.turnsTaken = [0, 0, 0, 0];
        this.counterTurns = table.kind === 'counter' ? counterTurns : null;
        this.endsAt = table.kind === 'timer' && timerMs !== null ? table.startedAt + timerMs : null;
        this.botPauseMs = botPauseMs;
        this.deadline = null;
        this.timer = null;
        this.botDue = null;
        this.botTimer = null;
        this.endTimer = null;
        this.phase = 'playing';
        // The deadline (or null, for a bot) of the prompt that follows the step being settled:
        // written with the step, so that the prompt need not write again. Undefined when none.
        this.plannedDeadline = undefined;
        // The tail of the writes, and the write that is queued but has not begun (null when
        // none): it takes the newest state when it begins.
        this.writes = Promise.resolve();
        this.queued = null;
        // Whether a write of the row went through (then a restart takes the game up).
        this.written = false;
        this.closed = false;
        // The number of the server playing the table: its rows are written only by it.
        this.serverKey = serverKey;
        // The deadline of the turn on at a restart, until resume() gives it back to the turn.
        this.savedDeadline = null;
        if (saved) this.restore(saved);
    }

    // A game as a restart read it from its row (lib/game/recovery.js): the clocks have already
    // moved on by the time the server was down.
    restore({ state, rolls, removedOrder, turnsTaken, endsAt, deadline }) {
        this.state = state;
        this.rolls = rolls;
        this.removedOrder = [...removedOrder];
        this.turnsTaken = [...turnsTaken];
        if (this.endsAt !== null) this.endsAt = endsAt;
        this.savedDeadline = deadline;
    }

    // Takes a restored game up again: the seat on turn keeps the time it had left (a seat
    // without a saved clock gets a full one), a bot pauses and plays on, and a game that its
    // last step ended is finished and paid. The row is written with the moved clocks.
    resume() {
        if (this.endsAt !== null) this.scheduleEnd();
        if (rules.isOver(this.state) || this.turnsUp() || !this.humanPlaying()) {
            this.afterTurn();
            return;
        }
        if (!this.isBot(this.state.turn) && this.savedDeadline !== null) this.plannedDeadline = this.savedDeadline;
        this.savedDeadline = null;
        if (this.state.phase === 'move') this.promptMove();
        else this.promptRoll();
        this.save();
    }

    // Whether this process has stopped playing the table, or lost it to another: from then on it
    // takes no step.
    leaseLost() {
        // A closed game (the server stops) takes no step either: the next owner will.
        if (this.closed) return true;
        const lease = this.table.lease;
        if (!lease || lease.isValid()) return false;
        this.onStepDown('its lease ended');
        return true;
    }

    isBot(seat) {
        return Boolean(this.table.seats[seat] && this.table.seats[seat].bot);
    }

    // Account ids of the people still seated (a removed seat's player is free; bots are not told).
    seatedIds() {
        return this.table.seats.flatMap((seat, position) =>
            seat && !seat.bot && !this.state.removed[position] ? [seat.user.id] : [],
        );
    }

    // Those seated, but for the player of `seat`.
    othersThan(seat) {
        return this.table.seats.flatMap((entry, position) =>
            entry && !entry.bot && position !== seat && !this.state.removed[position] ? [entry.user.id] : [],
        );
    }

    toAll(event, payload) {
        this.push(this.seatedIds(), event, payload);
    }

    // The seat of a person (never a bot's), or -1.
    seatOf(userId) {
        return this.table.seats.findIndex((seat) => seat && !seat.bot && seat.user.id === String(userId));
    }

    tokenList() {
        return this.table.seats.map((seat, position) => ({
            user_id: seat ? String(seat.user.id) : '',
            tokens: [...this.state.tokens[position]],
        }));
    }

    // The table as it stands, for the player of `seat` coming back: every seat's tokens and
    // lives, the seat on turn, whether it must roll or move, the values rolled in this turn and
    // the whole seconds left on its clock (a bot's turn shows a full clock).
    rejoinAnswer(seat) {
        const record = tableRecord(this.table);
        const ranks = rules.ranks(this.state);
        record.users = record.users.map((user, position) => ({
            ...user,
            tokens: [...this.state.tokens[position]],
            life: this.state.lives[position],
            is_left: Boolean(this.state.removed[position]),
            is_done: this.state.finished.includes(position),
            rank: ranks.indexOf(position) + 1,
        }));
        record.current_turn = this.state.turn;
        record.players_done = this.state.finished.length;
        record.players_won = Math.min(this.state.finished.length, this.table.winners);
        const pending = [...this.state.pending];
        return {
            status: 1,
            message: 'Back at the table',
            table: record,
            position: seat,
            timerStart: 0,
            turn_start_at: this.turnSecondsLeft(),
            game_started: true,
            game_started_at: String(Math.floor(this.table.startedAt)),
            dice: pending.length > 0 ? pending[pending.length - 1] : 0,
            dices_rolled: pending,
            current_turn_type: this.state.phase === 'move' ? 'move' : 'roll',
            dice_hash: this.commitment,
            // Values rolled so far: a player coming back checks the ones that follow from here.
            dice_rolls: this.rolls,
        };
    }

    // Whole seconds left of the turn clock as the client counts it (the server's grace is not
    // shown).
    turnSecondsLeft() {
        if (this.deadline === null) return kTurnSeconds;
        const leftMs = this.deadline - kTurnGraceMs - this.clock.now();
        return Math.min(kTurnSeconds, Math.max(0, Math.ceil(leftMs / 1000)));
    }

    begin() {
        if (this.endsAt !== null) this.scheduleEnd();
        this.promptRoll();
    }

    // ---- the turn ----------------------------------------------------------------------

    // The seat on turn must roll. The coming value is not told: "dice" is 0 and "dices_rolled"
    // holds the values already rolled in this turn.
    promptRoll() {
        if (!this.armTurn()) this.save();
        this.toAll('make_diceroll', {
            room: this.table.room,
            position: this.state.turn,
            dices_rolled: [...this.state.pending],
            dice: 0,
            tokens: this.tokenList(),
            // Values rolled so far: a roll this table's last process wrote and died before
            // telling is then known to have been made.
            dice_rolls: this.rolls,
        });
    }

    promptMove() {
        if (!this.armTurn()) this.save();
        this.toAll('make_move', {
            room: this.table.room,
            position: this.state.turn,
            dices_rolled: [...this.state.pending],
            dice_rolls: this.rolls,
        });
    }

    // Why the player of `seat` may not act at this table now, or null.
    turnProblem(room, seat) {
        if (room !== this.table.room) return 'You are not seated at this table.';
        if (this.phase !== 'playing' || rules.isOver(this.state)) return 'The game is over.';
        if (seat < 0 || this.state.removed[seat]) return 'You are not seated at this table.';
        if (this.state.turn !== seat) return 'It is not your turn.';
        return null;
    }

    async roll(userId, { room }) {
        if (this.leaseLost()) return refuse(kMovedMessage);
        const seat = this.seatOf(userId);
        const problem = this.turnProblem(room, seat);
        if (problem) return refuse(problem);
        return this.rollAt(seat);
    }

    async rollAt(seat) {
        if (this.state.phase !== 'roll') return refuse('It is not time to roll.');
        const value = diceValue(this.seedHex, this.rolls);
        const result = rules.roll(this.state, value);
        if (!result.ok) return refuse(result.error);
        this.rolls += 1;
        const rolled = [...this.state.pending, value];
        this.state = result.state;
        this.countTurn(seat, result.next);
        const others = this.othersThan(seat);
        const told = () => this.push(others, 'dice_rolled', { room: this.table.room, position: seat, dice_value: value });
        await this.settle(() => {
            if (result.outcome === 'again') this.promptRoll();
            else if (result.next === null) this.promptMove();
            else this.afterTurn();
        }, told);
        return { status: 1, message: 'Rolled', dice: value, dices_rolled: rolled };
    }

    async move(userId, { room, player_index: playerIndex, token_index: token, dice_value: value }) {
        if (this.leaseLost()) return refuse(kMovedMessage);
        const seat = this.seatOf(userId);
        const problem = this.turnProblem(room, seat);
        if (problem) return refuse(problem);
        if (playerIndex !== seat) return refuse('This is not your seat.');
        return this.moveAt(seat, token, value);
    }

    async moveAt(seat, token, value) {
        if (this.state.phase !== 'move') return refuse('It is not time to move.');
        const result = rules.move(this.state, token, value);
        if (!result.ok) return refuse(result.error);
        this.state = result.state;
        this.countTurn(seat, result.next);
        const room = this.table.room;
        const others = this.othersThan(seat);
        const everyone = this.seatedIds();
        const told = () => {
            this.push(others, 'move_made', { room, player_index: seat, token_index: token, dice_value: value });
            if (result.move.captured.length > 0) {
                this.push(everyone, 'token_killed', {
                    room,
                    dead_tokens: result.move.captured.map((dead) => ({ user: dead.seat, token: dead.token })),
                });
            }
            if (result.finished) {
                this.push(everyone, 'complete_turn', { room, player_position: result.finished.seat, rank: result.finished.rank });
            }
        };
        await this.settle(() => {
            if (result.next === null && !rules.isOver(this.state)) this.promptMove();
            else this.afterTurn();
        }, told);
        return { status: 1, message: 'Moved' };
    }

    // "skip_turn": the seat on turn gives the turn up at once, as if its time had run out.
    // The answer's status is 2 when that cost the seat its place at the table.
    async skip(userId, { room }) {
        if (this.leaseLost()) return refuse(kMovedMessage);
        const seat = this.seatOf(userId);
        const problem = this.turnProblem(room, seat);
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

    // "leaveTable" during the game: the seat is removed at once, as if it had lost its last
    // life; its fee stays in the pot. A seat on turn passes the turn; any other seat's turn
    // runs on undisturbed.
    async leave(userId, { room }) {
        if (this.leaseLost()) return refuse(kMovedMessage);
        const seat = this.seatOf(userId);
        if (room !== this.table.room || seat < 0 || this.state.removed[seat]) {
            return refuse('You are not seated at this table.');
        }
        if (this.phase !== 'playing' || rules.isOver(this.state)) return refuse('The game is over.');
        const result = rules.removeSeat(this.state, seat);
        if (!result.ok) return refuse(result.error);
        const onTurn = this.state.turn === seat;
        const told = this.othersThan(seat);
        this.state = result.state;
        this.removedOrder.push(seat);
        this.push(told, 'playerLeft', { room, position: seat });
        this.onLeave(String(userId));
        if (onTurn || rules.isOver(this.state) || !this.humanPlaying()) {
            await this.settle(() => this.afterTurn());
        } else {
            await this.save();
        }
        return { status: 1, message: 'Left the table' };
    }

    // The seat on turn missed it: a life goes ("life_deduct"), or with none left the seat is
    // removed ("playerLeft") and its player is free. Returns whether the seat was removed.
    missTurn() {
        const seat = this.state.turn;
        const result = rules.missTurn(this.state);
        if (!result.ok) return false;
        const told = this.seatedIds();
        this.state = result.state;
        this.countTurn(seat, result.next);
        if (result.removed) {
            this.removedOrder.push(seat);
            this.push(told, 'playerLeft', { room: this.table.room, position: seat });
            this.onLeave(this.table.seats[seat].user.id);
            return true;
        }
        this.push(told, 'life_deduct', { room: this.table.room, position: seat });
        return false;
    }

    // A step of `seat` ended its turn when the turn passed on (`next` names the seat now on
    // turn); a bonus turn of the same seat is not a new turn.
    countTurn(seat, next) {
        if (next && !next.bonus) this.turnsTaken[seat] += 1;
    }

    humanPlaying() {
        return this.state.seats.some(
            (seat) => !this.isBot(seat) && !this.state.removed[seat] && !this.state.finished.includes(seat),
        );
    }

    turnsUp() {
        if (this.counterTurns === null) return false;
        const playing = this.state.seats.filter((seat) => !this.state.removed[seat] && !this.state.finished.includes(seat));
        return playing.every((seat) => this.turnsTaken[seat] >= this.counterTurns);
    }

    // The turn passed or the match ended. A counter table whose turns are up, or a table where
    // only bots are left playing, ends on the scores.
    afterTurn() {
        if (!rules.isOver(this.state) && (this.turnsUp() || !this.humanPlaying())) {
            this.state = rules.endByScore(this.state).state;
        }
        if (rules.isOver(this.state)) {
            this.finish();
            return;
        }
        this.promptRoll();
    }

    // Writes the step, then runs what follows it after the answer to the emit is out (the
    // follow-up events are sent on the next turn of the event loop, behind the answer). A step
    // taken while this one was being written has its own follow-up, made from the later state,
    // so this one's is dropped: a seat is never told twice to roll. The write carries the
    // deadline of the turn the follow-up prompts, so that the prompt does not write again.
    // `told()` tells the other seats of the step once it is written: nobody hears of a step that
    // a crash could take back.
    async settle(then, told = null) {
        const step = ++this.steps;
        this.disarm();
        this.plannedDeadline = this.turnDeadline();
        await this.save();
        if (told && !this.halted) told();
        setImmediate(() => {
            if (!this.closed && step === this.steps) then();
        });
    }

    // ---- the turn clock and the bots -------------------------------------------------------

    // The deadline of a turn given now to the seat on turn; null for a bot, which has no clock.
    turnDeadline() {
        return this.isBot(this.state.turn) ? null : this.clock.now() + kTurnSeconds * 1000 + kTurnGraceMs;
    }

    // A person on turn gets the turn clock; a bot gets its pause instead, and no clock. The
    // deadline is the one written with the step just settled, if any; returns whether it was
    // (the database then holds this turn already).
    armTurn() {
        const planned = this.plannedDeadline;
        this.disarm();
        if (this.isBot(this.state.turn)) {
            this.botDue = this.clock.now() + this.botPauseMs();
            this.scheduleBot();
            return planned === null;
        }
        this.deadline = planned ?? this.turnDeadline();
        this.scheduleTimer();
        return planned !== undefined && planned !== null;
    }

    scheduleTimer() {
        const leftMs = this.deadline - this.clock.now();
        this.timer = setTimeout(() => this.onTimer(), Math.max(1, this.clock.realMs(leftMs)));
        this.timer.unref();
    }

    scheduleBot() {
        const leftMs = this.botDue - this.clock.now();
        this.botTimer = setTimeout(() => this.onBotTimer(), Math.max(1, this.clock.realMs(leftMs)));
        this.botTimer.unref();
    }

    scheduleEnd() {
        const leftMs = this.endsAt - this.clock.now();
        this.endTimer = setTimeout(() => this.onEndTimer(), Math.max(1, this.clock.realMs(leftMs)));
        this.endTimer.unref();
    }

    disarm() {
        this.plannedDeadline = undefined;
        if (this.timer) clearTimeout(this.timer);
        if (this.botTimer) clearTimeout(this.botTimer);
        this.timer = null;
        this.botTimer = null;
        this.deadline = null;
        this.botDue = null;
    }

    onTimer() {
        this.timer = null;
        if (this.phase !== 'playing' || this.deadline === null || this.leaseLost()) return;
        if (this.clock.now() < this.deadline) {
            this.scheduleTimer();
            return;
        }
        this.expireTurn();
    }

    onBotTimer() {
        this.botTimer = null;
        if (this.phase !== 'playing' || this.botDue === null || this.leaseLost()) return;
        if (this.clock.now() < this.botDue) {
            this.scheduleBot();
            return;
        }
        this.botStep();
    }

    onEndTimer() {
        this.endTimer = null;
        if (this.phase !== 'playing' || this.leaseLost()) return;
        if (this.clock.now() < this.endsAt) {
            this.scheduleEnd();
            return;
        }
        this.timeUp();
    }

    // Takes whatever is due on the server clock: the end of a timer table, the end of a turn
    // whose time is over, a bot's step. Returns whether anything was.
    expireDue() {
        if (this.phase !== 'playing' || this.closed || this.leaseLost()) return false;
        const now = this.clock.now();
        if (this.endsAt !== null && now >= this.endsAt) {
            this.timeUp();
            return true;
        }
        if (this.deadline !== null && now >= this.deadline) {
            this.expireTurn();
            return true;
        }
        if (this.botDue !== null && now >= this.botDue) {
            this.botStep();
            return true;
        }
        return false;
    }

    expireTurn() {
        this.steps += 1;
        this.disarm();
        this.missTurn();
        this.save();
        this.afterTurn();
    }

    // A timer table's time is up: the game ends on the scores as it stands.
    timeUp() {
        if (this.phase !== 'playing' || rules.isOver(this.state)) return;
        this.steps += 1;
        this.disarm();
        this.state = rules.endByScore(this.state).state;
        this.finish();
    }

    // The bot on turn rolls, or plays the move its rule picks.
    botStep() {
        const seat = this.state.turn;
        this.botDue = null;
        if (!this.isBot(seat)) return;
        const step =
            this.state.phase === 'roll'
                ? this.rollAt(seat)
                : this.moveAt(seat, ...botMove(this.state));
        step.then(
            (answer) => {
                if (answer.status !== 1) this.log(`play: bot at ${this.table.room} refused: ${answer.message}`);
            },
            (err) => this.log(`play: bot at ${this.table.room} failed: ${err.stack || err}`),
        );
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
        if (this.endTimer) clearTimeout(this.endTimer);
        this.endTimer = null;
        const gameData = this.results();
        const told = this.seatedIds();
        this.queued = null;
        const people = gameData.filter((entry) => !this.isBot(entry.player_index));
        let settlement;
        try {
            settlement = settlementOf({
                gameData,
                feesPaise: this.feesPaise,
                commissionUserId: this.commissionAccount.id,
                people: people.map((entry) => ({ userId: entry.numeric_id, place: entry.rank })),
                players: this.table.players,
                gameState: this.state,
                rolls: this.rolls,
            });
        } catch (err) {
            // Nothing is paid and the row stays started: the next start takes the game up.
            this.phase = 'ended';
            this.log(`play: table ${this.table.room} (${this.table.id}) cannot be settled: ${err.message}`);
            this.onEnd(this);
            return;
        }
        const done = this.writes.then(() =>
            this.db.transaction(async (tx) => {
                // A table pays once: one that is finished already, or that another server now
                // plays, is left as it is.
                const held = await tx.query(
                    'SELECT state, server_key, lease_token FROM game_tables WHERE id = $1 FOR UPDATE',
                    [this.table.id],
                );
                const row = held.rows[0];
                if (row && row.state === 'started' && !this.ownsRow(row)) throw new NotPlayedHere();
                if (!row || row.state !== 'started' || !this.ownsRow(row)) {
                    throw new Error(`the table is ${row ? row.state : 'missing'}, not playing here`);
                }
                await payTable(tx, this.table.id, settlement, this.clock.now());
            }),
        );
        this.writes = done.catch(() => {});
        done.then(
            () => {
                this.phase = 'ended';
                // The final token list goes with the ranking, so that a game ended on the scores
                // can be checked against the board it ended on.
                this.push(told, 'end_game', {
                    room: this.table.room,
                    game_data: gameData,
                    dice_seed: this.seedHex,
                    tokens: this.tokenList(),
                });
                this.onEnd(this);
            },
            (err) => {
                this.phase = 'ended';
                // Another process plays the table now, and it pays the prizes.
                if (err instanceof NotPlayedHere) {
                    this.onStepDown('a later owner has the table');
                    return;
                }
                this.log(`play: paying table ${this.table.room} (${this.table.id}) failed: ${err.stack || err}`);
                this.oweTable(settlement, told, gameData);
            },
        );
    }

    // The end could not be paid: the row keeps what it owes, to be paid once by the next start
    // or tools/owed-tables.js. Should even that write fail, the row stays started and the next
    // start takes the game up from its last written step.
    oweTable(settlement, told, gameData) {
        const owed = markOwed(this.db, this.table.id, settlement, (row) => this.ownsRow(row));
        this.writes = owed.catch(() => {});
        owed.then(
            (marked) => {
                if (!marked) {
                    this.log(`play: table ${this.table.room} (${this.table.id}) is no longer played here; it is not marked owed`);
                } else {
                    this.log(`play: table ${this.table.room} (${this.table.id}) is owed its prizes`);
                    this.push(told, 'end_game', {
                        room: this.table.room,
                        game_data: gameData,
                        dice_seed: this.seedHex,
                        tokens: this.tokenList(),
                    });
                }
                this.onEnd(this);
            },
            (err) => {
                this.log(`play: marking table ${this.table.room} (${this.table.id}) owed failed: ${err.stack || err}`);
                this.onEnd(this);
            },
        );
    }

    // ---- the record ------------------------------------------------------------------------

    // Asks for a write of the game; resolves once the database holds the game as it is now or
    // later (or the write has failed and been logged: a failed write is made good by the next
    // one). While a write is out, later asks share the one queued behind it, which writes the
    // newest state when it begins.
    save() {
        if (this.queued) return this.queued;
        const queued = this.writes.then(() => {
            this.queued = null;
            return this.writeRow();
        });
        this.queued = queued;
        this.writes = queued;
        return queued;
    }

    // The lease token of this process's hold on the table (one process of several), or null.
    leaseToken() {
        return this.table.lease ? this.table.lease.token : null;
    }

    ownsRow(row) {
        const token = this.leaseToken();
        if (token !== null && Number(row.lease_token) !== token) return false;
        const key = row.server_key === null || row.server_key === undefined ? null : Number(row.server_key);
        return this.serverKey === null || key === this.serverKey;
    }

    async writeRow() {
        if (this.halted) return;
        const deadline = this.plannedDeadline === undefined ? this.deadline : this.plannedDeadline;
        const row = [
            this.table.id,
            JSON.stringify(this.state),
            this.seedHex,
            this.rolls,
            deadline,
            this.clock.now(),
            JSON.stringify(this.removedOrder),
            JSON.stringify(this.turnsTaken),
            this.endsAt,
            this.serverKey,
            this.leaseToken(),
        ];
        try {
            const written = await this.db.query(
                `UPDATE game_tables SET game_state = $2, dice_seed = $3, dice_rolls = $4, turn_deadline_ms = $5,
                        saved_at_ms = $6, removed_order = $7, turns_taken = $8, ends_at_ms = $9
                  WHERE id = $1 AND state = 'started' AND ($10::int IS NULL OR server_key = $10::int)
                    AND ($11::bigint IS NULL OR lease_token = $11::bigint)
                  RETURNING id`,
                row,
            );
            // A later owner has the row: this process stops at once.
            if (written.rows.length === 0 && row[10] !== null && !this.closed) {
                this.onStepDown('a later owner has written the table');
            }
            // From its first write on, a crash no longer refunds the game but takes it up again.
            if (written.rows.length > 0 && !this.written) {
                this.written = true;
                this.log(`play: table ${this.table.id} (${this.table.room}) written, a restart takes it up`);
            }
        } catch (err) {
            this.log(`play: saving table ${this.table.room} failed: ${err.message}`);
        }
    }

    // Stops everything at once and writes nothing more: another process plays the table now.
    halt() {
        this.halted = true;
        this.closed = true;
        this.phase = 'ended';
        this.queued = null;
        if (this.timer) clearTimeout(this.timer);
        if (this.botTimer) clearTimeout(this.botTimer);
        if (this.endTimer) clearTimeout(this.endTimer);
        this.timer = null;
        this.botTimer = null;
        this.endTimer = null;
    }

    // Stops the clocks and the bots; resolves once the database holds the game as it stands
    // (or its end, when the prizes were being paid).
    close() {
        this.closed = true;
        // The turn's deadline stays: it is written with the state, for the next start.
        if (this.timer) clearTimeout(this.timer);
        if (this.botTimer) clearTimeout(this.botTimer);
        this.timer = null;
        this.botTimer = null;
        if (this.endTimer) clearTimeout(this.endTimer);
        this.endTimer = null;
        if (this.phase === 'playing') this.save();
        return this.writes;
    }
}

// The move a bot makes, as [token, value], by the computer opponent's rule: the last (token,
// value) pair that captures, searching token by token and each token's values in roll order;
// else the last such pair that leaves base; else the first value any token can use, played by
// the furthest token that can (the lower token number among equals).
function botMove(state) {
    const seat = state.turn;
    const values = [...new Set(state.pending)];
    let capture = null;
    let leave = null;
    for (let token = 0; token < rules.TOKENS_PER_SEAT; token++) {
        for (const value of values) {
            const result = rules.move(state, token, value);
            if (!result.ok) continue;
            if (result.move.captured.length > 0) capture = [token, value];
            if (result.move.leftBase) leave = [token, value];
        }
    }
    if (capture) return capture;
    if (leave) return leave;
    for (const value of values) {
        let best = -1;
        for (let token = 0; token < rules.TOKENS_PER_SEAT; token++) {
            if (rules.destination(state.tokens[seat][token], value) === null) continue;
            if (best < 0 || state.tokens[seat][token] > state.tokens[seat][best]) best = token;
        }
        if (best >= 0) return [best, value];
    }
    // Not reached: the rules pass the turn when no value can be used.
    return [0, values[0]];
}

module.exports = {
    Play,
    diceValue,
    commitmentOf,
    botMove,
    kPrizeReason,
    kCommissionReason,
    kTurnSeconds,
    kTurnGraceMs,
    kMovedMessage,
};
