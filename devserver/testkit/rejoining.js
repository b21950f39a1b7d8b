'use strict';
// A scripted player that outlives its connection. testkit/autoplay.js answers its prompts;
// when the connection drops (its process died, or stopped answering and the heartbeat gave
// up) it connects again to the address it is given, registers with "join", asks for its table
// with "join_previous", takes the board from that answer and plays on. It keeps what each of
// its connections saw: the "join" and "join_previous" answers and the dice values in the
// order they came (its own rolls and the others'), which assertDiceKept() checks against the
// seed a finished game reveals.
//
// A prompt that the table repeats after changing hands (the seat was prompted, its answer
// was lost with the old owner) is answered again; one that repeats the board the player has
// already acted on after a rejoin is not. While the player's own tokens are in doubt (a move
// went out and no answer came back) it takes the board from "join_previous" before it moves.
// What the table answers is checked as it comes: each roll is taken on the values it was
// asked from, and the tokens stand where the moves answered put them. A refusal of an action
// whose owner was lost meanwhile is kept, not counted as a fault; any other is one.

const assert = require('node:assert/strict');

const { io } = require('socket.io-client');

const { commitmentOf, diceValue } = require('../lib/game/play');
const rules = require('../lib/game/rules');
const { autoplay } = require('./autoplay');

const kConnectMs = 2000;
const kAskMs = 3000;
const kRejoinMs = 20000;
const kRetryMs = 200;
// Pushes of the table kept as they come.
const kTableEvents = ['life_deduct', 'playerLeft', 'token_killed', 'complete_turn'];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A websocket-only client connected to `url`, or a rejection after `ms`.
function connectSocket(url, ms) {
    const socket = io(url, { transports: ['websocket'], reconnection: false, forceNew: true, timeout: ms });
    return new Promise((resolve, reject) => {
        socket.once('connect', () => resolve(socket));
        socket.once('connect_error', (err) => {
            socket.disconnect();
            reject(err);
        });
    });
}

function promptKey(event, payload) {
    const tokens = event === 'make_diceroll' ? (payload.tokens ?? []).map((entry) => entry.tokens) : null;
    return JSON.stringify([event, payload.position, payload.dices_rolled, tokens]);
}

// The first value of `values` that one of `tokens` can use, with the lowest such token (the
// rule testkit/autoplay.js plays by), or null.
function firstMove(tokens, values) {
    for (const value of values) {
        const token = tokens.findIndex((index) => rules.destination(index, value) !== null);
        if (token >= 0) return { token, value };
    }
    return null;
}

class RejoiningPlayer {
    // `origin()` gives the address to connect to (again); `name` marks the player in faults.
    constructor({ name, token, origin, connectMs = kConnectMs, rejoinMs = kRejoinMs }) {
        this.name = name;
        this.token = token;
        this.origin = origin;
        this.connectMs = connectMs;
        this.rejoinMs = rejoinMs;
        this.seat = -1;
        this.room = null;
        // One entry per connection: { url, socket, joined, previous, dice, refusals, events,
        // reason }.
        this.connections = [];
        this.current = null;
        this.rolls = [];
        this.rolled = [];
        this.faults = [];
        this.closing = false;
        this.rejoining = null;
        // The action (roll or move) sent and not yet answered: { event, abandoned }.
        this.pending = null;
        // True while a move of the player's may or may not have been taken.
        this.boardInDoubt = false;
        // Where the player's own tokens may stand after the moves it was answered (more than
        // one board when a move's fate is unknown), or null before its first roll prompt.
        this.boards = null;
        // Between ownerLost() and ownerBack().
        this.ownerGone = false;
        // Actions in doubt whose answer has not come.
        this.doubtful = new Set();
        this.handlers = new Map();
        // A prompt held back by holdPrompt(): { heard } until it comes, then { held }.
        this.hold = null;
        this.startGame = new Promise((resolve) => (this.onStart = resolve));
        this.endGame = new Promise((resolve) => (this.onEnd = resolve));
        this.endSeen = null;
        // What autoplay sees as the player's socket: prompts come through prompt(), actions go
        // out on whatever connection is current.
        const relay = {
            on: (event, handler) => this.handlers.set(event, handler),
            off: (event) => this.handlers.delete(event),
            emit: (event, payload, answer) => this.act(event, payload, answer),
        };
        this.scripted = { socket: relay, seat: -1, rolls: this.rolls };
        this.stopScript = null;
    }

    get socket() {
        return this.current?.socket ?? null;
    }

    // Connects and registers; resolves with the "join" answer.
    async connect(url = this.origin()) {
        const socket = await connectSocket(url, this.connectMs);
        const connection = this.attach(socket, url);
        const joined = await socket.timeout(kAskMs).emitWithAck('join', { token: this.token });
        connection.joined = joined;
        if (joined.status !== 1) throw new Error(`${this.name}: join refused: ${joined.message}`);
        return joined;
    }

    attach(socket, url) {
        const connection = {
            url,
            socket,
            joined: null,
            previous: null,
            dice: [],
            refusals: [],
            // The table's other pushes: [{ event, payload }].
            events: [],
            reason: null,
            sawOwnPrompt: false,
            acted: null,
        };
        this.connections.push(connection);
        this.current = connection;
        // What went out on a lost connection is answered nowhere.
        for (const sent of this.doubtful) if (sent.connection !== connection) this.doubtful.delete(sent);
        socket.on('make_diceroll', (payload) => this.prompt(connection, 'make_diceroll', payload));
        socket.on('make_move', (payload) => this.prompt(connection, 'make_move', payload));
        socket.on('dice_rolled', (payload) => {
            if (payload.room === this.room) connection.dice.push(payload.dice_value);
        });
        for (const event of kTableEvents) {
            socket.on(event, (payload) => {
                if (payload.room === this.room) connection.events.push({ event, payload });
            });
        }
        socket.on('token_killed', (payload) => {
            if (payload.room !== this.room || !this.boards) return;
            for (const dead of payload.dead_tokens) {
                if (dead.user === this.seat) for (const board of this.boards) board[dead.token] = -1;
            }
        });
        socket.on('startGame', (payload) => this.onStart(payload));
        socket.on('end_game', (payload) => {
            if (payload.room !== this.room || this.endSeen) return;
            this.endSeen = payload;
            this.onEnd(payload);
        });
        socket.on('disconnect', (reason) => {
            connection.reason = reason;
            if (reason === 'io client disconnect' || this.closing || this.endSeen) return;
            // A rejoin under way sees the drop of its own connection itself.
            if (connection !== this.current || this.rejoining) return;
            this.rejoining = this.rejoin().finally(() => (this.rejoining = null));
        });
        return connection;
    }

    // Asks for a public table; the script listens from before the answer (the first prompt
    // follows the start at once). Resolves with the answer.
    async sit(fields) {
        if (!this.stopScript) this.stopScript = autoplay(this.scripted, () => this.room, this.rolled, this.faults);
        const answer = await this.socket
            .timeout(kAskMs)
            .emitWithAck('joinPublicTabel', { token: this.token, ...fields });
        if (answer.status !== 1) throw new Error(`${this.name}: joinPublicTabel refused: ${answer.message}`);
        this.seat = answer.position;
        this.scripted.seat = answer.position;
        this.room = answer.table.room;
        return answer;
    }

    // A prompt of the table on `connection`.
    prompt(connection, event, payload) {
        if (connection !== this.current || payload.room !== this.room) return;
        const key = promptKey(event, payload);
        // The board this connection's rejoin acted on, prompted again by the new owner.
        const repeat = connection.acted === key;
        connection.acted = null;
        if (payload.position !== this.seat || repeat) return;
        if (this.pending) {
            // The table asks again before it answered: the answer is not coming.
            this.pending.abandoned = true;
            this.moveInDoubt(this.pending);
            this.pending = null;
        }
        connection.sawOwnPrompt = true;
        if (event === 'make_move' && this.boardInDoubt) {
            this.moveFromBoard(connection);
            return;
        }
        if (event === 'make_diceroll') {
            this.boardInDoubt = false;
            this.checkBoard(payload.tokens[this.seat].tokens, 'a roll prompt');
        }
        const deliver = () => this.handlers.get(event)?.(payload);
        if (this.hold) {
            const { heard } = this.hold;
            this.hold = { held: deliver };
            heard(payload);
        } else {
            deliver();
        }
    }

    // Holds the player's next prompt unanswered until release(); resolves with it once it came.
    holdPrompt() {
        return new Promise((heard) => (this.hold = { heard }));
    }

    release() {
        const held = this.hold?.held;
        this.hold = null;
        if (held) held();
    }

    // An action of the player on the current connection; the answer goes to `answer` unless a
    // later prompt made it moot. A value rolled is kept whatever became of the prompt. A
    // refusal of an action whose fate is in doubt (see ownerLost()) is kept, not answered.
    act(event, payload, answer) {
        const connection = this.current;
        const move =
            event === 'move_made' ? { token: Number(payload.token_index), value: Number(payload.dice_value) } : null;
        // While an action in doubt is unanswered, it may yet be taken ahead of this one.
        const inDoubt = this.ownerGone || this.doubtful.size > 0;
        const sent = { event, move, abandoned: false, inDoubt, counted: false, connection };
        if (inDoubt) this.doubtful.add(sent);
        this.pending = sent;
        connection.socket.emit(event, payload, (reply) => {
            if (this.pending === sent) this.pending = null;
            this.doubtful.delete(sent);
            if (reply.status === 1 && event === 'dice_rolled') {
                connection.dice.push(reply.dice);
                this.checkRoll(payload, reply);
            }
            if (reply.status === 1 && move && !sent.counted) {
                sent.counted = true;
                this.applyMove(move, { certain: true });
            }
            if (reply.status !== 1) {
                const { abandoned: late, inDoubt } = sent;
                connection.refusals.push({ event, message: reply.message, late, inDoubt });
            }
            if (sent.abandoned || connection !== this.current) return;
            if (reply.status !== 1 && sent.inDoubt) {
                this.moveInDoubt(sent);
                return;
            }
            answer(reply);
        });
    }

    // The process that plays the table has just been killed or paused: the action under way,
    // if any, and those sent until ownerBack() may have been taken or not, or taken by the next
    // owner after it prompted again (and so may one sent while such an action is unanswered,
    // behind which it may land); a refusal of one is no fault. Taking one twice is.
    ownerLost() {
        this.ownerGone = true;
        if (this.pending) {
            this.pending.inDoubt = true;
            this.doubtful.add(this.pending);
        }
    }

    // Another process plays the table now.
    ownerBack() {
        this.ownerGone = false;
    }

    // A move sent whose fate is unknown (no answer is coming, or a refusal that may follow its
    // being taken): the boards with and without it.
    moveInDoubt(sent) {
        if (!sent.move || sent.counted) return;
        sent.counted = true;
        this.boardInDoubt = true;
        this.applyMove(sent.move, { certain: false });
    }

    applyMove({ token, value }, { certain }) {
        if (!this.boards) return;
        const moved = this.boards.flatMap((board) => {
            const to = rules.destination(board[token], value);
            return to === null ? [] : [board.map((at, i) => (i === token ? to : at))];
        });
        const boards = certain ? moved : [...this.boards, ...moved];
        this.boards = [...new Map(boards.map((board) => [JSON.stringify(board), board])).values()];
    }

    // The player's tokens as the table shows them against where its own answered moves put
    // them (a token may have been captured since). Tokens further on than that were moved by
    // a request taken twice, or by none of the player's.
    checkBoard(tokens, where) {
        if (this.boards && !this.boards.some((board) => board.every((at, i) => tokens[i] === at || tokens[i] === -1))) {
            this.faults.push(
                `${this.name}: ${where} shows the tokens at ${JSON.stringify(tokens)}, the moves answered put ` +
                    `them at ${JSON.stringify(this.boards)}: a move was taken that was not asked for once`,
            );
        }
        this.boards = [[...tokens]];
    }

    // A roll is taken on the values of the turn the player asked it from: the answer lists
    // those and the new one. Any other values mean the roll was taken on a board the player
    // never saw: a request kept back (forwarded to an owner that died or stopped) and taken
    // after the table had moved on, or taken twice.
    checkRoll(payload, reply) {
        const from = JSON.parse(payload.pending_dices ?? '[]');
        const expected = [...from, reply.dice];
        if (JSON.stringify(reply.dices_rolled) !== JSON.stringify(expected)) {
            this.faults.push(
                `${this.name}: a roll asked from ${payload.pending_dices} was taken on ` +
                    `${JSON.stringify(reply.dices_rolled.slice(0, -1))} ` +
                    `(answered ${JSON.stringify(reply.dices_rolled)}): taken on a board the player did not ask it from`,
            );
        }
    }

    // The player's own move from the board as the table holds it.
    async moveFromBoard(connection) {
        let previous;
        try {
            previous = await connection.socket.timeout(kAskMs).emitWithAck('join_previous', {});
        } catch (err) {
            this.faults.push(`${this.name}: no board to move from: ${err.message}`);
            return;
        }
        if (connection !== this.current) return;
        if (previous.status !== 1) {
            this.faults.push(`${this.name}: join_previous refused: ${previous.message}`);
            return;
        }
        this.playFrom(connection, previous);
    }

    // Acts on a "join_previous" answer when the turn is the player's.
    playFrom(connection, previous) {
        this.checkBoard(previous.table.users[this.seat].tokens, 'join_previous');
        if (previous.table.current_turn !== this.seat) return;
        const pending = previous.dices_rolled;
        const tokenList = previous.table.users.map((user) => ({ user_id: user.id, tokens: [...user.tokens] }));
        if (previous.current_turn_type === 'roll') {
            const payload = { room: this.room, position: this.seat, dices_rolled: pending, dice: 0, tokens: tokenList };
            connection.acted = promptKey('make_diceroll', payload);
            this.boardInDoubt = false;
            this.handlers.get('make_diceroll')?.(payload);
            return;
        }
        connection.acted = promptKey('make_move', { position: this.seat, dices_rolled: pending });
        const tokens = previous.table.users[this.seat].tokens;
        const chosen = firstMove(tokens, pending);
        if (!chosen) {
            this.faults.push(`${this.name}: no legal move on the board ${JSON.stringify(previous)}`);
            return;
        }
        const fields = {
            room: this.room,
            player_index: String(this.seat),
            token_index: String(chosen.token),
            dice_value: String(chosen.value),
            pending_dices: JSON.stringify(pending),
        };
        // Until the next roll prompt hands the tokens back to the script, moves come from the
        // board the table reports.
        this.boardInDoubt = true;
        this.act('move_made', fields, (reply) => {
            if (reply.status !== 1) this.faults.push(`${this.name}: move refused: ${reply.message}`);
        });
    }

    // Connects again until the table answers "join_previous" on a connection that holds, then
    // plays on.
    async rejoin() {
        const until = Date.now() + this.rejoinMs;
        let last = 'no attempt';
        if (this.pending) this.moveInDoubt(this.pending);
        this.pending = null;
        while (!this.closing && !this.endSeen && Date.now() < until) {
            let socket = null;
            try {
                const url = this.origin();
                socket = await connectSocket(url, this.connectMs);
                if (this.closing) {
                    socket.disconnect();
                    return;
                }
                const connection = this.attach(socket, url);
                connection.joined = await socket.timeout(kAskMs).emitWithAck('join', { token: this.token });
                if (connection.joined.status !== 1) throw new Error(`join refused: ${connection.joined.message}`);
                for (;;) {
                    if (!socket.connected) throw new Error('the new connection dropped');
                    if (this.closing || this.endSeen || Date.now() >= until) return;
                    const previous = await socket.timeout(kAskMs).emitWithAck('join_previous', {});
                    if (previous.status === 1) {
                        connection.previous = previous;
                        // A prompt that came in the meantime was answered already.
                        if (!connection.sawOwnPrompt) this.playFrom(connection, previous);
                        break;
                    }
                    connection.refusals.push({ event: 'join_previous', message: previous.message });
                    await sleep(kRetryMs);
                }
                if (!socket.connected) throw new Error('the new connection dropped');
                return;
            } catch (err) {
                last = err.message;
                if (socket) socket.disconnect();
                await sleep(kRetryMs);
            }
        }
        if (!this.closing && !this.endSeen) {
            this.faults.push(`${this.name}: could not rejoin within ${this.rejoinMs} ms: ${last}`);
        }
    }

    // What the player went through, for a failure's message.
    summary() {
        const connections = this.connections.map((c) => ({
            url: c.url,
            joined: c.joined?.joined,
            previous: c.previous && {
                turn: c.previous.table.current_turn,
                type: c.previous.current_turn_type,
                dices_rolled: c.previous.dices_rolled,
            },
            dice: c.dice.length,
            refusals: c.refusals,
            events: c.events.map((e) => e.event).filter((e) => e !== 'token_killed'),
            reason: c.reason,
        }));
        const state = { seat: this.seat, rolls: this.rolls.length, pending: this.pending?.event ?? null };
        const faults = JSON.stringify(this.faults);
        return `${this.name} ${JSON.stringify(state)} faults ${faults} connections ${JSON.stringify(connections)}`;
    }

    // Closes every connection.
    close() {
        this.closing = true;
        for (const connection of this.connections) connection.socket.disconnect();
    }

    // Closes every connection; throws when the script was refused or the player went wrong.
    stop() {
        this.close();
        const stopScript = this.stopScript;
        this.stopScript = null;
        if (stopScript) stopScript();
    }
}

// ---- checks of what the players saw ---------------------------------------------------------

// Whether `seen` (the values one connection saw, in order) is a run of `dice` from `from`
// on (any start when `from` is null), ending at the last value when `toEnd`. Two slips are
// allowed, `slips` times each: a value seen twice in a row (a roll told to the others by an
// owner that died before writing it is rolled again, to the same value, by the next owner),
// and a value missed (the answer to a roll of this player's was lost with the owner that made
// and wrote it).
function runOfDice(seen, dice, { from = null, toEnd = false, slips = 1 } = {}) {
    const starts = from === null ? dice.map((_, i) => i).concat(dice.length) : [from];
    for (const start of starts) {
        // Every (next index, repeats, misses) the values so far can end at.
        let states = new Set([`${start}:0:0`]);
        for (const value of seen) {
            const next = new Set();
            for (const state of states) {
                const [j, repeats, misses] = state.split(':').map(Number);
                if (j < dice.length && dice[j] === value) next.add(`${j + 1}:${repeats}:${misses}`);
                if (j > 0 && repeats < slips && dice[j - 1] === value) next.add(`${j}:${repeats + 1}:${misses}`);
                if (j + 1 < dice.length && misses < slips && dice[j + 1] === value) {
                    next.add(`${j + 2}:${repeats}:${misses + 1}`);
                }
            }
            states = next;
            if (states.size === 0) break;
        }
        for (const state of states) {
            const j = Number(state.split(':')[0]);
            if (!toEnd || j === dice.length) return true;
        }
    }
    return false;
}

// The dice of a finished game against its commitment: the seed hashes to the "startGame"
// hash, and every connection of every player saw the values the seed gives, in order: the
// first from the first roll, the last up to the last roll, none out of order or made up.
// `rolls` is the number of rolls the table's row holds.
function assertDiceKept({ players, startGame, endGame, rolls }) {
    const seed = endGame.dice_seed;
    assert.match(seed, /^[0-9a-f]{64}$/);
    assert.equal(commitmentOf(seed), startGame.dice_hash, 'the revealed seed hashes to the committed one');
    const dice = Array.from({ length: rolls }, (_, n) => diceValue(seed, n));
    for (const player of players) {
        const last = player.connections.length - 1;
        player.connections.forEach((connection, i) => {
            if (connection.previous) {
                assert.equal(connection.previous.dice_hash, startGame.dice_hash, `${player.name}: hash after a rejoin`);
            }
            const ok = runOfDice(connection.dice, dice, { from: i === 0 ? 0 : null, toEnd: i === last });
            assert.ok(
                ok,
                `${player.name}, connection ${i + 1}: ${JSON.stringify(connection.dice)} ` +
                    `is not a run of ${JSON.stringify(dice)}`,
            );
        });
    }
    return dice;
}

module.exports = { RejoiningPlayer, connectSocket, runOfDice, assertDiceKept };
