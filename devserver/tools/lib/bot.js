'use strict';
// A scripted player of the game server for the load and soak tools: it registers its session,
// sits at a public table, answers its prompts after a human-like pause with a legal move in
// the computer opponent's order of preference (capture, then leaving base, then the furthest
// token), checks every dice value against the seed revealed at the end, and reports the result.

const { performance } = require('node:perf_hooks');

const rules = require('../../lib/game/rules');
const { commitmentOf, diceValue } = require('../../lib/game/play');

const kAckTimeoutMs = 10000;

// A rules state in which `seat` must play one of `values` with the tokens as given.
function moveState(tokens, seat, values) {
    const state = rules.newGame({ seatCount: 4, finish: 'ranked', firstSeat: seat });
    return { ...state, tokens: tokens.map((row) => [...row]), phase: 'move', pending: [...values] };
}

// The move the computer opponent makes: the last capture found (tokens in order, values in
// roll order), else the last token found that leaves base, else the first value that any
// token can use, played by the token furthest along (the lowest token number among equals).
// `tokens[seat][token]` are path indices (-1 in base). Null when no value can be used.
function chooseMove(tokens, seat, values) {
    const state = moveState(tokens, seat, values);
    const legal = rules.legalMoves(state);
    if (legal.length === 0) return null;
    const inOrder = [];
    for (let token = 0; token < rules.TOKENS_PER_SEAT; token++) {
        for (const value of values) {
            if (legal.some((m) => m.token === token && m.value === value)) inOrder.push({ token, value });
        }
    }
    const captures = inOrder.filter((m) => rules.move(state, m.token, m.value).move.captured.length > 0);
    if (captures.length > 0) return captures[captures.length - 1];
    const leaving = inOrder.filter((m) => tokens[seat][m.token] === rules.IN_BASE);
    if (leaving.length > 0) return leaving[leaving.length - 1];
    const value = values.find((v) => legal.some((m) => m.value === v));
    const candidates = legal.filter((m) => m.value === value);
    candidates.sort((a, b) => b.from - a.from || a.token - b.token);
    return { token: candidates[0].token, value };
}

// Acknowledgement times per event, refusals by message and failures (no answer, cut
// connections) of every bot that shares it.
class Recorder {
    constructor() {
        this.times = new Map();
        this.refusals = new Map();
        this.errors = new Map();
    }

    // Emits `event` and resolves to its answer, or to null when none came.
    async emit(socket, event, payload) {
        const start = performance.now();
        let answer;
        try {
            answer = await socket.timeout(kAckTimeoutMs).emitWithAck(event, payload);
        } catch (err) {
            this.count(this.errors, `${event}: ${err.message}`);
            return null;
        }
        const list = this.times.get(event) ?? [];
        list.push(performance.now() - start);
        this.times.set(event, list);
        if (!answer || answer.status === 0) this.count(this.refusals, `${event}: ${answer?.message}`);
        return answer;
    }

    error(text) {
        this.count(this.errors, text);
    }

    count(map, key) {
        map.set(key, (map.get(key) ?? 0) + 1);
    }

    // The summary so far; the times start afresh (refusals and errors keep counting).
    split() {
        const soFar = this.summary();
        this.times = new Map();
        return soFar;
    }

    summary() {
        return summarize([this.raw()]);
    }

    // What was recorded, as plain data that can cross to another process: { times: { event:
    // [ms] }, refusals: { text: n }, errors: { text: n } }.
    raw() {
        return {
            times: Object.fromEntries(this.times),
            refusals: Object.fromEntries(this.refusals),
            errors: Object.fromEntries(this.errors),
        };
    }

    // raw(), with the times started afresh as split() does.
    takeRaw() {
        const soFar = this.raw();
        this.times = new Map();
        return soFar;
    }
}

// One summary, as Recorder.summary() gives it, of what several recorders took (their raw()):
// the times of one event are pooled before the percentiles are taken, and counts add up.
function summarize(parts) {
    const times = new Map();
    const refusals = {};
    const errors = {};
    const add = (into, counts) => {
        for (const [key, n] of Object.entries(counts)) into[key] = (into[key] ?? 0) + n;
    };
    for (const part of parts) {
        for (const [event, list] of Object.entries(part.times)) {
            if (!times.has(event)) times.set(event, []);
            const pooled = times.get(event);
            for (const ms of list) pooled.push(ms);
        }
        add(refusals, part.refusals);
        add(errors, part.errors);
    }
    const byEvent = {};
    for (const [event, list] of times) byEvent[event] = figures(list);
    return { acks: figures([...times.values()].flat()), byEvent, refusals, errors };
}

function percentile(sorted, p) {
    if (sorted.length === 0) return null;
    return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))];
}

// Count, median, p99 and max of a list of milliseconds.
function figures(list) {
    const sorted = [...list].sort((a, b) => a - b);
    const round = (v) => (v === null ? null : Math.round(v * 100) / 100);
    return {
        count: sorted.length,
        medianMs: round(percentile(sorted, 50)),
        p99Ms: round(percentile(sorted, 99)),
        maxMs: round(sorted.length ? sorted[sorted.length - 1] : null),
    };
}

// One player on one socket. `table` is { players, winners, fee } as sent, with `kind`
// 'counter' or 'timer' for those tables (a public table otherwise); `pace` is
// { minMs, maxMs }, the pause before each answer. After a lost connection rejoin() takes the
// seat up again on a new socket. `onGame(result)` hears each finished game:
// { room, rank, amount, dice } with dice "verified" or what was wrong; `onAbort(room)` a table
// called off before it started. `onPush(event, payload)` sees every table event as it arrives;
// `onLost(reason)`, when given, hears a connection that went away instead of the recorder
// counting it as an error (a run that kills processes on purpose).
class Bot {
    constructor({
        socket,
        token,
        userId,
        table,
        pace,
        recorder,
        onGame = () => {},
        onAbort = () => {},
        onPush = () => {},
        onLost = null,
    }) {
        this.socket = socket;
        this.token = token;
        this.userId = String(userId);
        this.table = table;
        this.pace = pace;
        this.recorder = recorder;
        this.onGame = onGame;
        this.onAbort = onAbort;
        this.onPush = onPush;
        this.onLost = onLost;
        this.room = null;
        this.seat = -1;
        this.tokens = null;
        this.timer = null;
        this.stopped = false;
        this.diceHash = null;
        this.rolled = [];
        this.rollsSeen = true;
        this.dropped = false;
        // While held, prompts are heard but not answered (see hold()).
        this.holding = false;
        // When the server last prompted this bot's seat (ms since 1970), or null.
        this.promptedAt = null;
        this.asking = false;
        this.early = [];
        // Steps the server acknowledged since the last rejoin.
        this.acted = 0;
        this.refusal = null;
        this.listen();
    }

    // Table events that arrive while a seat is being asked for wait for its answer: the answer
    // and the table's start can come in one read, and the answer's promise settles only after
    // every event of that read has been handled.
    listen() {
        const s = this.socket;
        const table = (event, handle) =>
            s.on(event, (payload) => {
                this.onPush(event, payload);
                if (this.asking) this.early.push(() => handle(payload));
                else handle(payload);
            });
        table('startGame', (p) => this.started(p));
        table('make_diceroll', (p) => this.promptRoll(p));
        table('make_move', (p) => this.promptMove(p));
        table('dice_rolled', (p) => this.othersRoll(p));
        table('end_game', (p) => this.ended(p));
        table('startGameAbort', (p) => this.aborted(p));
        table('playerLeft', (p) => this.left(p));
        s.on('disconnect', (reason) => {
            if (this.stopped || this.dropped) return;
            if (this.onLost) this.onLost(reason);
            else this.recorder.error(`disconnect: ${reason}`);
        });
    }

    // Answers no more prompts until rejoin(): the table waits on this seat, so a test can be
    // sure that a game is still running when it stops the server.
    hold() {
        this.holding = true;
        if (this.timer) clearTimeout(this.timer);
        this.timer = null;
    }

    // The connection is gone (the server went away): nothing is sent until rejoin().
    drop() {
        this.dropped = true;
        if (this.timer) clearTimeout(this.timer);
        this.timer = null;
        this.socket.removeAllListeners();
        this.socket.disconnect();
    }

    // A new connection: registers again and asks for the table. A bot still seated takes its
    // seat, tokens and the values rolled this turn from the answer, and plays on when its seat
    // is on turn. Resolves to the "join" and "join_previous" answers. May be asked again on the
    // same socket (when the table was not to be had yet).
    async rejoin(socket) {
        if (this.timer) clearTimeout(this.timer);
        this.timer = null;
        this.dropped = false;
        this.holding = false;
        this.acted = 0;
        // Values rolled while the bot was away were not seen: from here on the order of the
        // values is not known, and only those seen before are checked against the seed.
        this.rollsSeen = false;
        if (socket !== this.socket) {
            this.socket = socket;
            this.listen();
        }
        this.asking = true;
        const joined = await this.recorder.emit(socket, 'join', { token: this.token });
        const seated = joined?.status === 1 && joined.joined > 0;
        const previous = seated ? await this.recorder.emit(socket, 'join_previous', {}) : null;
        this.asking = false;
        if (previous?.status === 1 && previous.game_started) {
            this.room = String(previous.table.room);
            this.seat = previous.position;
            this.tokens = previous.table.users.map((user) => [...user.tokens]);
            this.diceHash = this.diceHash ?? previous.dice_hash ?? null;
            if (previous.table.current_turn === this.seat) {
                const values = previous.dices_rolled;
                if (previous.current_turn_type === 'move') this.later(() => this.move(values));
                else this.later(() => this.roll());
            }
        }
        const early = this.early;
        this.early = [];
        for (const handle of early) handle();
        return { joined, previous };
    }

    async register() {
        const answer = await this.recorder.emit(this.socket, 'join', { token: this.token });
        return answer?.status === 1;
    }

    // Asks for a seat; resolves to whether one was given (`refusal` holds the message when not).
    async sit() {
        this.room = null;
        this.seat = -1;
        this.diceHash = null;
        this.rolled = [];
        this.rollsSeen = true;
        this.asking = true;
        const request = {
            token: this.token,
            no_of_players: String(this.table.players),
            no_of_winners: String(this.table.winners),
            room_fee: String(this.table.fee),
        };
        const kind = this.table.kind ?? 'public';
        const answer =
            kind === 'public'
                ? await this.recorder.emit(this.socket, 'joinPublicTabel', request)
                : await this.recorder.emit(this.socket, 'joinCounterTable', {
                      ...request,
                      IsTimerMode: kind === 'timer' ? 'True' : 'False',
                  });
        this.asking = false;
        this.refusal = answer?.status === 1 ? null : (answer?.message ?? 'no answer');
        if (answer?.status === 1) {
            this.room = String(answer.table?.room ?? '');
            this.seat = answer.position;
        }
        const early = this.early;
        this.early = [];
        for (const handle of early) handle();
        return answer?.status === 1;
    }

    mine(payload) {
        return payload && this.room !== null && String(payload.room) === this.room;
    }

    started(payload) {
        if (!this.mine(payload)) return;
        this.diceHash = payload.dice_hash ?? null;
    }

    later(action) {
        if (this.timer) clearTimeout(this.timer);
        this.timer = null;
        if (this.holding) return;
        const { minMs, maxMs } = this.pace;
        const wait = minMs + Math.random() * Math.max(0, maxMs - minMs);
        this.timer = setTimeout(() => {
            this.timer = null;
            if (!this.stopped) action();
        }, wait);
    }

    promptRoll(payload) {
        if (!this.mine(payload)) return;
        if (Array.isArray(payload.tokens)) this.tokens = payload.tokens.map((entry) => [...entry.tokens]);
        if (payload.position !== this.seat) return;
        this.promptedAt = Date.now();
        this.later(() => this.roll());
    }

    async roll() {
        const answer = await this.recorder.emit(this.socket, 'dice_rolled', { room: this.room });
        if (answer?.status === 1) {
            if (this.rollsSeen) this.rolled.push(answer.dice);
            this.acted += 1;
        }
    }

    othersRoll(payload) {
        if (!this.mine(payload)) return;
        if (this.rollsSeen) this.rolled.push(payload.dice_value);
    }

    promptMove(payload) {
        if (!this.mine(payload) || payload.position !== this.seat) return;
        this.promptedAt = Date.now();
        const values = payload.dices_rolled;
        this.later(() => this.move(values));
    }

    async move(values) {
        const choice = this.tokens ? chooseMove(this.tokens, this.seat, values) : null;
        if (!choice) {
            this.recorder.error('make_move: no legal move in the tokens known');
            await this.recorder.emit(this.socket, 'skip_turn', { room: this.room });
            return;
        }
        // The seat keeps moving within its turn without a new token list: play the move here.
        const played = rules.move(moveState(this.tokens, this.seat, values), choice.token, choice.value);
        if (played.ok) this.tokens = played.state.tokens;
        const answer = await this.recorder.emit(this.socket, 'move_made', {
            room: this.room,
            player_index: String(this.seat),
            token_index: String(choice.token),
            dice_value: String(choice.value),
        });
        if (answer?.status === 1) this.acted += 1;
    }

    left(payload) {
        if (!this.mine(payload) || payload.position !== this.seat) return;
        this.recorder.error('playerLeft: this bot lost its seat');
    }

    aborted(payload) {
        const room = String(payload?.table?.room ?? '');
        if (room !== this.room) return;
        this.room = null;
        this.onAbort(room);
    }

    ended(payload) {
        if (!this.mine(payload)) return;
        if (this.timer) clearTimeout(this.timer);
        this.timer = null;
        const room = this.room;
        const entry = (payload.game_data ?? []).find((row) => row.player_index === this.seat);
        const dice = this.checkDice(payload.dice_seed);
        this.room = null;
        this.onGame({ room, rank: entry?.rank ?? 0, amount: entry?.amount ?? 0, dice });
    }

    // "verified" when the seed matches the hash given at the start and produced every value
    // this bot saw rolled at its table, in order (up to a rejoin).
    checkDice(seed) {
        if (typeof seed !== 'string' || !/^[0-9a-f]+$/.test(seed)) return 'no seed';
        if (this.diceHash === null) return 'no hash';
        if (commitmentOf(seed) !== this.diceHash) return 'seed does not match the hash';
        for (let n = 0; n < this.rolled.length; n++) {
            if (diceValue(seed, n) !== this.rolled[n]) return `value ${n} does not match the seed`;
        }
        return 'verified';
    }

    stop() {
        this.stopped = true;
        if (this.timer) clearTimeout(this.timer);
        this.timer = null;
        this.socket.disconnect();
    }
}

// A connected socket.io client over websocket only; rejects when the connection fails.
function connect(io, url) {
    return new Promise((resolve, reject) => {
        const socket = io(url, { transports: ['websocket'], reconnection: false, forceNew: true });
        socket.once('connect_error', (err) => {
            socket.close();
            reject(err);
        });
        socket.once('connect', () => resolve(socket));
    });
}

module.exports = { Bot, Recorder, chooseMove, connect, figures, summarize };
