'use strict';
// Start-up recovery of the tables a stopped server left running. A started table whose game
// was written (rules state, dice seed and rolls, removal order, turn counts, clocks and when
// the row was written) is taken up again by this server: it claims the table with its own
// number, and the game goes on with its clocks moved on by the time the server was down. A
// table that cannot go on (charged before its first step was written, written before these
// records were kept, or whose record does not read back) gives its fees back to the balances
// they came from and is marked aborted; so do fees whose table is missing. A table that
// another running server plays is left to it. Safe to run again: only what is still owed is
// refunded. Run only at start-up, before this server opens any table.

const ledger = require('../db/ledger');
const rules = require('./rules');
const { kSeats } = require('./seating');

const kFeeReason = 'table_fee';
const kRefundReason = 'table_refund';
// Any fixed number: two servers starting on one database take turns here, so that a table is
// claimed by one of them only.
const kRecoveryLock = 7342002;
const kPhases = ['roll', 'move', 'over'];

const isCount = (value) => Number.isInteger(value) && value >= 0;
const isSeat = (value) => Number.isInteger(value) && value >= 0 && value < kSeats;
const numberOrNull = (value) => (value === null || value === undefined ? null : Number(value));

// Why the saved rules state cannot be played on by a table of `players`, or null.
function stateProblem(state, players) {
    if (!state || typeof state !== 'object' || Array.isArray(state)) return 'no rules state';
    if (state.seatCount !== (players === 2 ? 2 : 4)) return 'the board does not fit the table';
    if (!Array.isArray(state.seats) || state.seats.length === 0 || !state.seats.every(isSeat)) return 'bad seats';
    const row = (list, check) => Array.isArray(list) && list.length === kSeats && list.every(check);
    const isTokenRow = (tokens) =>
        Array.isArray(tokens) &&
        tokens.length === rules.TOKENS_PER_SEAT &&
        tokens.every((index) => Number.isInteger(index) && index >= rules.IN_BASE);
    if (!row(state.tokens, isTokenRow)) return 'bad tokens';
    if (!row(state.lives, isCount)) return 'bad lives';
    if (!row(state.removed, (removed) => typeof removed === 'boolean')) return 'bad removed seats';
    if (!Array.isArray(state.finished) || !state.finished.every(isSeat)) return 'bad finished seats';
    if (!state.seats.includes(state.turn)) return 'bad seat on turn';
    if (!kPhases.includes(state.phase)) return 'bad phase';
    if (!Array.isArray(state.pending) || !state.pending.every((v) => Number.isInteger(v) && v >= 1 && v <= 6)) {
        return 'bad pending values';
    }
    if (!isCount(state.sixes) || !isCount(state.bonus)) return 'bad turn counters';
    return null;
}

// The game of a started table's row and seats, ready for Tables.resume(), or { problem }.
function readSavedGame(row, seatRows, nowMs, timerMs) {
    if (row.saved_at_ms === null || row.saved_at_ms === undefined) return { problem: 'no game was written' };
    const players = Number(row.players);
    const state = row.game_state;
    const problem = stateProblem(state, players);
    if (problem) return { problem };
    if (typeof row.dice_seed !== 'string' || !/^[0-9a-f]{64}$/.test(row.dice_seed)) return { problem: 'bad dice seed' };
    const rolls = Number(row.dice_rolls);
    if (!isCount(rolls)) return { problem: 'bad dice count' };
    const removedOrder = row.removed_order;
    if (!Array.isArray(removedOrder) || !removedOrder.every((seat) => isSeat(seat) && state.removed[seat])) {
        return { problem: 'bad removal order' };
    }
    const turnsTaken = row.turns_taken;
    if (!Array.isArray(turnsTaken) || turnsTaken.length !== kSeats || !turnsTaken.every(isCount)) {
        return { problem: 'bad turn counts' };
    }
    const seats = new Array(kSeats).fill(null);
    for (const s of seatRows) {
        const user = { id: String(s.user_id), name: s.name, username: s.username, profilepic: s.profilepic };
        if (s.bot) Object.assign(user, { name: `Computer ${s.seat + 1}`, username: '', profilepic: '' });
        seats[s.seat] = { user, colour: numberOrNull(s.colour), ...(s.bot ? { bot: true } : {}) };
    }
    if (seatRows.length !== players || !state.seats.every((seat) => seats[seat] !== null)) {
        return { problem: 'the seats do not match the game' };
    }
    // Every clock moves on by the time between the last write and now, so that each keeps what
    // it had left at the last write. (A server on a scaled test clock starts its clock afresh:
    // the difference may then be negative, and the time left is still what it was.)
    // The later of the game's last write and its server's last word that it was alive.
    const aliveAt = row.alive_at_ms === null || row.alive_at_ms === undefined ? -Infinity : Number(row.alive_at_ms);
    const savedAt = Math.max(Number(row.saved_at_ms), aliveAt);
    const downtimeMs = nowMs - savedAt;
    const later = (ms) => (ms === null ? null : ms + downtimeMs);
    const startedAt = Number(row.started_at_ms);
    const endsAt = row.kind === 'timer' ? (numberOrNull(row.ends_at_ms) ?? startedAt + timerMs) : null;
    return {
        id: String(row.id),
        room: row.room,
        kind: row.kind,
        players,
        winners: Number(row.winners),
        feeRupees: Number(row.fee_paise) / 100,
        createdBy: row.created_by === null ? '' : String(row.created_by),
        createdAt: Number(row.created_at_ms),
        startedAt,
        firstTurn: numberOrNull(row.first_turn),
        seats,
        seedHex: row.dice_seed,
        downtimeMs,
        saved: {
            state,
            rolls,
            removedOrder,
            turnsTaken,
            endsAt: later(endsAt),
            deadline: later(numberOrNull(row.turn_deadline_ms)),
        },
    };
}

// Claims the started tables nobody plays that can go on, refunds what the others still hold.
// `serverKey` is this server's number. Returns { games, refunds: [{ userId, balance, ref,
// amountPaise }] }.
async function recoverTables(db, { serverKey, nowMs, timerMs = 300 * 1000, log = () => {} }) {
    return db.transaction(async (tx) => {
        await tx.query('SELECT pg_advisory_xact_lock($1)', [kRecoveryLock]);
        const live = typeof db.liveServers === 'function' ? await db.liveServers(tx) : [];
        const others = live.filter((key) => key !== serverKey);
        const open = await tx.query(
            `SELECT t.*, m.alive_at_ms FROM game_tables t LEFT JOIN server_marks m ON m.server_key = t.server_key
              WHERE t.state = 'started' AND NOT COALESCE(t.server_key = ANY($1::int[]), false)
              ORDER BY t.id`,
            [others],
        );
        const games = [];
        if (open.rows.length > 0) {
            const seatRows = await tx.query(
                `SELECT s.table_id::text AS table_id, s.seat, s.user_id::text AS user_id, s.colour, s.bot,
                        u.name, u.username, u.profilepic
                   FROM table_seats s JOIN users u ON u.id = s.user_id
                  WHERE s.table_id = ANY($1::bigint[]) ORDER BY s.table_id, s.seat`,
                [open.rows.map((row) => String(row.id))],
            );
            for (const row of open.rows) {
                const id = String(row.id);
                const game = readSavedGame(row, seatRows.rows.filter((s) => s.table_id === id), nowMs, timerMs);
                if (game.problem) {
                    log(`tables: table ${id} cannot go on (${game.problem}): its fees are refunded`);
                    continue;
                }
                await tx.query('UPDATE game_tables SET server_key = $2 WHERE id = $1', [id, serverKey]);
                games.push(game);
            }
        }
        const kept = [...others, ...(serverKey === null ? [] : [serverKey])];
        const refunds = await refundHeld(tx, kept, games.map((game) => game.id));
        return { games, refunds };
    });
}

// Refunds what unfinished tables still hold, but for those that go on: `kept` are the numbers
// of the servers that play tables (this one's included), `resumed` the ids this one took up.
async function refundHeld(tx, kept, resumed) {
    const playing =
        "t.state = 'started' AND COALESCE(t.server_key = ANY($3::int[]) OR t.id::text = ANY($4::text[]), false)";
    const owed = await tx.query(
        `SELECT l.user_id::text AS user_id, l.balance, l.ref, SUM(l.amount_paise)::text AS net
           FROM ledger l
          WHERE l.reason IN ($1, $2)
            AND NOT EXISTS (SELECT 1 FROM game_tables t
                             WHERE t.id::text = l.ref AND (t.state IN ('owed', 'finished', 'disposed') OR (${playing})))
          GROUP BY l.user_id, l.balance, l.ref
         HAVING SUM(l.amount_paise) < 0
          ORDER BY l.ref, l.user_id, l.balance`,
        [kFeeReason, kRefundReason, kept, resumed],
    );
    const refunds = [];
    for (const row of owed.rows) {
        const amountPaise = -Number(row.net);
        await ledger.credit(tx, {
            userId: row.user_id,
            balance: row.balance,
            amountPaise,
            reason: kRefundReason,
            ref: row.ref,
        });
        refunds.push({ userId: row.user_id, balance: row.balance, ref: row.ref, amountPaise });
    }
    await tx.query(
        `UPDATE game_tables t SET state = 'aborted', turn_deadline_ms = NULL
          WHERE t.state IN ('charged', 'started') AND NOT (${playing.replace(/\$3/g, '$1').replace(/\$4/g, '$2')})`,
        [kept, resumed],
    );
    return refunds;
}

// Gives back what the table `id` still holds of its players' fees and marks it aborted: a table
// that one process of several found unable to go on. Returns the refunds, as recoverTables does.
async function refundTable(tx, id) {
    const owed = await tx.query(
        `SELECT user_id::text AS user_id, balance, SUM(amount_paise)::text AS net FROM ledger
          WHERE reason IN ($1, $2) AND ref = $3
          GROUP BY user_id, balance HAVING SUM(amount_paise) < 0 ORDER BY user_id, balance`,
        [kFeeReason, kRefundReason, String(id)],
    );
    const refunds = [];
    for (const row of owed.rows) {
        const amountPaise = -Number(row.net);
        await ledger.credit(tx, { userId: row.user_id, balance: row.balance, amountPaise, reason: kRefundReason, ref: String(id) });
        refunds.push({ userId: row.user_id, balance: row.balance, ref: String(id), amountPaise });
    }
    await tx.query("UPDATE game_tables SET state = 'aborted', turn_deadline_ms = NULL WHERE id = $1", [id]);
    return refunds;
}

// Refunds every unfinished table that no running server plays, taking none up.
async function refundUnstartedTables(db) {
    return db.transaction(async (tx) => {
        await tx.query('SELECT pg_advisory_xact_lock($1)', [kRecoveryLock]);
        const live = typeof db.liveServers === 'function' ? await db.liveServers(tx) : [];
        return refundHeld(tx, live, []);
    });
}

module.exports = { recoverTables, refundUnstartedTables, refundTable, readSavedGame, kFeeReason, kRefundReason };
